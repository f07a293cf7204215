/*
 * Copies one stored withholding record into the certificate handed over with SetComp, which is
 * written in place and not owned here. FillFromDoc drives everything: it reads the record and the
 * place of issue, then either numbers and dates the certificate or goes on to the recipient,
 * period, totals, withheld taxes and complements. SetTransaction has to come first, since it gives
 * the queries their transaction and database. The queries are prepared once in the constructor and
 * reused, each opened for a short block and closed by a guard. Errors are raised as exceptions,
 * and what was written to the certificate before one stays there.
 */
#include "cfdi/fillers/CfdiConstRetFiller.h"

#include <stdexcept>

#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/LoaderInfoContribuyenteLcoDBBrl.h"
#include "cfdi/fillers/ComplSatDividendosFillerBrl.h"
#include "cfdi/fillers/ComplSatPagosExtranjerosFillerBrl.h"
#include "cfdi/fillers/ConstRetFuncsBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/DAStoredProcBrl.h"
#include "common/DatosEmpresaBrl.h"
#include "common/UtilBrl.h"

namespace brl {

namespace {

constexpr const char* kPrellenado = "@Prellenado";
// FillFromDoc compares the certificate's FolioInt with this text to choose the final pass; any
// other value leads to the full fill.
constexpr const char* kLlenadoFinal = "@LlenadoFinal";

// Swallows the errors of Close so that it can run in destructors and while another exception is on
// its way up, where a second one would end the program.
template <class T>
void CierraSinError(T& q) {
    try {
        q.Close();
    } catch (const std::exception&) {
    }
}

// Closes the query when its block is left, by return or by exception. It holds a reference, so the
// query must outlive the guard.
template <class T>
struct CierraAlSalir {
    T& q;
    ~CierraAlSalir() { CierraSinError(q); }
};

// Pads to two digits: 7 gives "07", while 12 stays "12".
std::string Dos(int n) { return n < 10 ? "0" + std::to_string(n) : std::to_string(n); }

// The record's values the two passes use.
struct TRegistro {
    int ProveedorId = 0;
    std::string Tipo;
    TDateTime FechaInicial, FechaFinal, FechaExp, Hora;
    int LugarExpedicionId = 0;
    double BaseGravable = 0, IvaRetenido = 0, IsrRetenido = 0;
    std::string Descripcion;
};

// Pairs the letter in TIPO_CONSTANCIA with the certificate's withholding key, so 'D' gives "14". A
// letter without an entry here leaves the key as it was.
const struct {
    char Tipo;
    const char* Clave;
} kClavesRetencion[] = {{'A', "05"}, {'S', "01"}, {'D', "14"}, {'E', "08"},
                        {'Q', "11"}, {'R', "15"}, {'P', "18"}, {'O', "25"}};

}  // namespace

TbrlCfdiConstRetFiller::TbrlCfdiConstRetFiller()
    : FdtstConstanciaRet(std::make_unique<TbrlDADataset>()),
      FdtstProveedor(std::make_unique<TbrlDADataset>()),
      FspGenCfdiConstRetId(std::make_unique<TbrlDAStoredProc>()),
      FdtstLugarExpedicion(std::make_unique<TbrlDADataset>()),
      FLoaderInfoContribuyenteLcoDB(std::make_unique<TbrlLoaderInfoContribuyenteLcoDB>()) {
    FdtstConstanciaRet->SelectSQL() << "SELECT * "
                                    << "FROM CONSTANCIAS_RET "
                                    << "WHERE CONSTANCIA_RET_ID = :CONSTANCIA_RET_ID";
    FdtstProveedor->SelectSQL() << "SELECT * "
                                << "FROM PROVEEDORES "
                                << "WHERE PROVEEDOR_ID = :PROVEEDOR_ID";
    FdtstLugarExpedicion->SelectSQL() << "SELECT * "
                                      << "FROM LUGARES_EXPEDICION "
                                      << "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID";
    FspGenCfdiConstRetId->SetStoredProcName("GEN_CFDI_CONST_RET_ID");
}

TbrlCfdiConstRetFiller::~TbrlCfdiConstRetFiller() {
    // Runs in the destructor's body because the query objects are still alive here; the members
    // are destroyed after it.
    Cierra();
    FTransaction = nullptr;
}

void TbrlCfdiConstRetFiller::Cierra() {
    CierraSinError(*FdtstConstanciaRet);
    CierraSinError(*FdtstProveedor);
    CierraSinError(*FdtstLugarExpedicion);
    CierraSinError(*FspGenCfdiConstRetId);
}

// The same pointer returns at once and keeps open queries open. A different one closes them first,
// before they are moved to the new transaction.
void TbrlCfdiConstRetFiller::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    Cierra();
    FTransaction = Value;
    for (TbrlDADataset* d : {FdtstConstanciaRet.get(), FdtstProveedor.get(), FdtstLugarExpedicion.get()})
        d->SetTransaction(Value);
    FspGenCfdiConstRetId->SetTransaction(Value);
    FLoaderInfoContribuyenteLcoDB->SetTransaccion(Value);
    // Null unbinds the queries and the loader, and there is no database to look up.
    if (!Value) return;
    TbrlDADatabase* db = Value->DefaultDatabase();
    if (!db)
        throw std::runtime_error(
            "Error: La base de datos no se ha asignado a la transacción del objeto de CfdConstRetFiller.");
    for (TbrlDADataset* d : {FdtstConstanciaRet.get(), FdtstProveedor.get(), FdtstLugarExpedicion.get()})
        d->SetDatabase(db);
    FspGenCfdiConstRetId->SetDatabase(db);
}

// The milliseconds are decoded but left out, without rounding: 9:07:03.900 on 5 March 2024 gives
// "2024-03-05T09:07:03".
std::string TbrlCfdiConstRetFiller::TextoFechaHora(TDateTime Valor) {
    int a, m, d, h, n, s, ms;
    Valor.DecodeDate(a, m, d);
    Valor.DecodeTime(h, n, s, ms);
    return std::to_string(a) + "-" + Dos(m) + "-" + Dos(d) + "T" + Dos(h) + ":" + Dos(n) + ":" + Dos(s);
}

// "A000123" loses its letter, is read as 123 and stored as "123", so leading zeros disappear too.
void TbrlCfdiConstRetFiller::AsignaFolio(const std::string& Texto) {
    std::string resto;
    for (char c : Texto)
        if (c < 'A' || c > 'Z') resto.push_back(c);
    size_t usados = 0;
    long long n = 0;
    try {
        n = std::stoll(resto, &usados);
    } catch (const std::exception&) {
        // stoll throws for a text without digits and for a number out of range; a count of zero
        // sends both to the error below.
        usados = 0;
    }
    // stoll stops quietly at the first character that is no digit, so "12-3" would pass as 12 if
    // the count of characters read were not compared with the length. It also skips leading
    // blanks, hence the separate test for one.
    if (usados == 0 || usados != resto.size() || resto[0] == ' ')
        throw std::runtime_error("'" + resto + "' is not a valid integer value");
    FComp->SetFolioInt(std::to_string(n));
}

// GetFechaHoraComp receives the three dates in the reverse order of this method's parameters; keep
// that in mind when changing either call.
void TbrlCfdiConstRetFiller::AsignaFechaComp(TDateTime Modificacion, TDateTime Creacion, TDateTime FechaDocto) {
    FComp->SetFechaExp(TextoFechaHora(TbrlCompSatFuncs::GetFechaHoraComp(FechaDocto, Creacion, Modificacion)));
}

void TbrlCfdiConstRetFiller::AsignaFecha(TDateTime Fecha, TDateTime Hora) {
    // Both parts are cut out before adding, so a time of day in Fecha cannot shift the result: 5
    // March 18:00 with an Hora of 09:30 gives 5 March 09:30.
    FComp->SetFechaExp(TextoFechaHora(TDateTime(Fecha.DatePart().Serial() + Hora.TimePart().Serial())));
}

void TbrlCfdiConstRetFiller::AsignaReceptor(int ProveedorId) {
    TbrlDADataset& q = *FdtstProveedor;
    CierraAlSalir<TbrlDADataset> cierra{q};
    q.Close();
    q.ParamByName("PROVEEDOR_ID").SetAsInteger(ProveedorId);
    q.Open();
    if (q.Eof()) throw std::runtime_error("Error en TbrlCfdFiller: No existe la dirección del cliente.");
    TbrlReceptorConstRetSat& r = FComp->Receptor();
    // Whatever differs from "N", an empty text included, counts as foreign. That branch returns
    // early, so neither the RFC nor the postal code is checked for it.
    if (q.FieldByName("EXTRANJERO").AsString() != "N") {
        r.SetNacionalidad("Extranjero");
        r.Extranjero().SetNumRegIdTrib(q.FieldByName("TAX_ID").AsString());
        r.Extranjero().SetNomDenRazSocR(
            TbrlCompSatFuncs::EditaString(q.FieldByName("NOMBRE").AsString(), "nombre del proveedor"));
        return;
    }
    r.SetNacionalidad("Nacional");
    std::string rfc = q.FieldByName("RFC_CURP").AsString();
    FValidadorRfc.SetRfc(rfc);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en TbrlCfdConstRetFiller, RFC del proveedor incorrecto: " + rfc);
    // The standardized form is stored, and it is this form that decides below where the name and
    // postal code come from.
    r.Nacional().SetRfcRecep(FValidadorRfc.RfcEstandarizado());
    // A generic RFC identifies no particular taxpayer, so name and postal code come from the
    // supplier's row; for another RFC they come from the taxpayer loader.
    if (!EsRfcGenericoConstRet(r.Nacional().RfcRecep())) {
        AsignaDatosFiscalesReceptor(r.Nacional().RfcRecep());
    } else {
        r.Nacional().SetNomDenRazSocR(
            TbrlCompSatFuncs::EditaString(q.FieldByName("NOMBRE").AsString(), "nombre del cliente"));
        r.Nacional().SetDomicilioFiscalR(q.FieldByName("CODIGO_POSTAL").AsString());
    }
    // Catches a generic RFC whose supplier row has no postal code; the loader's branch has already
    // refused an empty one.
    if (r.Nacional().DomicilioFiscalR().empty())
        throw std::runtime_error("El código postal del proveedor no ha sido indicado.");
}

// Name and fiscal address are both required before either is written, so a failed lookup leaves
// these two fields untouched. The loader's description is appended to the error text.
void TbrlCfdiConstRetFiller::AsignaDatosFiscalesReceptor(const std::string& Rfc) {
    bool error = false;
    std::string desc, excepcion;
    TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB->Cargar(Rfc, error, desc, excepcion);
    if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
        throw std::runtime_error("Los datos fiscales del receptor deben ser indicados. " + desc);
    TbrlNacionalConstRetSat& n = FComp->Receptor().Nacional();
    n.SetNomDenRazSocR(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre del cliente"));
    n.SetDomicilioFiscalR(info.DomicilioFiscal());
}

void TbrlCfdiConstRetFiller::AsignaPeriodo(TDateTime FechaInicial, TDateTime FechaFinal) {
    FComp->Periodo().SetMesIni(TbrlCompSatFuncs::ObtieneNumMesCad(FechaInicial));
    FComp->Periodo().SetMesFin(TbrlCompSatFuncs::ObtieneNumMesCad(FechaFinal));
    // The year is taken from the final date alone: December 2023 to January 2024 gives "2024".
    FComp->Periodo().SetEjerc(std::to_string(FechaFinal.Year()));
}

// Each call appends another entry to the certificate's list and fills it through the returned
// reference; entries already there are not looked for or merged.
void TbrlCfdiConstRetFiller::AgregaRetencion(const std::string& Impuesto, const std::string& TipoPago, double Base,
                                             double Monto) {
    TbrlImpRetConstRetSat& i = FComp->Totales().ImpRetenidos().Add();
    i.SetBaseRet(TextoImporte(Base, 0.01));
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "tipo de la retención"));
    i.SetMontoRet(TextoImporte(Monto, 0.01));
    i.SetTipoPagoRet(TbrlCompSatFuncs::EditaString(TipoPago, "tipo de pago de la retención"));
}

// The 2.0 schema takes amounts with two decimals at most; 1.0 takes six.
std::string TbrlCfdiConstRetFiller::TextoImporte(double Valor, double Paso) {
    // The null test comes first because a certificate may not be assigned yet; six decimals apply
    // then.
    return TextoImporteConstRet(Valor, Paso, FComp && FComp->Version() == "2.0" ? 2 : 6, 2);
}

std::string TbrlCfdiConstRetFiller::TextoCantidad(double Valor, double Paso) {
    return TextoImporteConstRet(Valor, Paso, 5, 0);
}

void TbrlCfdiConstRetFiller::FillFromDoc(int DoctoId) {
    if (!FComp) throw std::runtime_error("Error en TbrlCfdiConstRetFiller: no se ha asignado el comprobante.");
    // The values are copied out so that the record's query can be closed before the other queries
    // and the complement fillers run.
    TRegistro reg;
    {
        TbrlDADataset& q = *FdtstConstanciaRet;
        CierraAlSalir<TbrlDADataset> cierra{q};
        q.Close();
        q.ParamByName("CONSTANCIA_RET_ID").SetAsInteger(DoctoId);
        q.Open();
        if (q.Eof())
            throw std::runtime_error(
                "Error en TbrlCfdiConstRetFiller: No existe el documento de la constancia de retenciones.");
        reg.ProveedorId = q.FieldByName("PROVEEDOR_ID").AsInteger();
        reg.Tipo = q.FieldByName("TIPO_CONSTANCIA").AsString();
        reg.FechaInicial = q.FieldByName("FECHA_INICIAL").AsDateTime();
        reg.FechaFinal = q.FieldByName("FECHA_FINAL").AsDateTime();
        db::Field& modif = q.FieldByName("FECHA_HORA_ULT_MODIF");
        // A record that was never modified has a null here and takes its creation date instead.
        reg.FechaExp = modif.IsNull() ? q.FieldByName("FECHA_HORA_CREACION").AsDateTime() : modif.AsDateTime();
        reg.Hora = q.FieldByName("HORA").AsDateTime();
        reg.LugarExpedicionId = q.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
        reg.BaseGravable = q.FieldByName("BASE_GRAVABLE").AsFloat();
        reg.IvaRetenido = q.FieldByName("IVA_RETENIDO").AsFloat();
        reg.IsrRetenido = q.FieldByName("ISR_RETENIDO").AsFloat();
        reg.Descripcion = q.FieldByName("DESCRIPCION").AsString();
    }
    {
        TbrlDADataset& q = *FdtstLugarExpedicion;
        CierraAlSalir<TbrlDADataset> cierra{q};
        q.Close();
        q.ParamByName("LUGAR_EXPEDICION_ID").SetAsInteger(reg.LugarExpedicionId);
        q.Open();
        std::string cp;
        // A place marked "N" uses its own postal code. The principal place, or an id with no row,
        // falls back to the company's; with no company assigned the code stays empty.
        if (!q.Eof() && q.FieldByName("ES_PPAL").AsString() == "N")
            cp = q.FieldByName("CODIGO_POSTAL").AsString();
        else if (FDatosEmpresa)
            cp = FDatosEmpresa->CodigoPostal();
        FComp->SetLugarExpRetenc(
            TbrlCompSatFuncs::EditaString(cp, "código postal del domicilio del lugar de expedición"));
    }
    // The final pass trusts that the first one has filled the rest. A missing record has raised
    // before this point, so the folio procedure is not run for it.
    if (FComp->FolioInt() == kLlenadoFinal) {
        TbrlDAStoredProc& sp = *FspGenCfdiConstRetId;
        CierraAlSalir<TbrlDAStoredProc> cierra{sp};
        sp.ExecProc();
        // Overwrites the marker in FolioInt, so calling again with the same certificate would take
        // the full fill below.
        AsignaFolio(sp.ParamByName("FOLIO").AsString());
        AsignaFecha(reg.FechaExp, reg.Hora);
        return;
    }
    AsignaFecha(reg.FechaExp, reg.Hora);
    // The type must be exactly one character long to match; an empty or longer text leaves the key
    // unset by this loop.
    for (const auto& c : kClavesRetencion)
        if (reg.Tipo.size() == 1 && reg.Tipo[0] == c.Tipo) {
            FComp->SetCveRetenc(c.Clave);
            break;
        }
    FComp->SetDescRetenc(reg.Descripcion);
    AsignaReceptor(reg.ProveedorId);
    AsignaPeriodo(reg.FechaInicial, reg.FechaFinal);
    FComp->Totales().SetMontoTotGrav(TextoImporte(reg.BaseGravable, 0.01));
    // The exempt amount is fixed at zero, which makes the operation total equal to the taxable
    // base.
    FComp->Totales().SetMontoTotExent(TextoImporte(0, 0.01));
    FComp->Totales().SetMontoTotOperacion(TextoImporte(reg.BaseGravable + 0, 0.01));
    // The sum is rounded once, after adding: 106.67 of IVA and 100.00 of ISR give 206.67.
    FComp->Totales().SetMontoTotRet(TextoImporte(reg.IvaRetenido + reg.IsrRetenido, 0.01));
    // A tax of zero or less gets no entry. Both entries share the same taxable base.
    if (reg.IvaRetenido > 0) AgregaRetencion("002", "01", reg.BaseGravable, reg.IvaRetenido);
    // The payment type depends on the record: "P" gives "03", the others "04".
    if (reg.IsrRetenido > 0) AgregaRetencion("001", reg.Tipo == "P" ? "03" : "04", reg.BaseGravable, reg.IsrRetenido);
    // Types "D" and "R" share one complement filler, created on first need and kept for later
    // calls.
    if (reg.Tipo == "D" || reg.Tipo == "R") {
        if (!FComplSatDividendos) {
            FComplSatDividendos = std::make_unique<TbrlComplSatDividendosFiller>();
            FComplSatDividendos->SetTransaction(FTransaction);
        }
        FComplSatDividendos->AgregaComplemento(*FComp, DoctoId);
    }
    if (reg.Tipo == "P") {
        if (!FComplSatPagosExtranjeros) {
            FComplSatPagosExtranjeros = std::make_unique<TbrlComplSatPagosExtranjerosFiller>();
            FComplSatPagosExtranjeros->SetTransaction(FTransaction);
        }
        FComplSatPagosExtranjeros->AgregaComplemento(*FComp, DoctoId);
    }
}

}  // namespace brl
