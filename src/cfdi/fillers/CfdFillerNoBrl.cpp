/*
 * Fills payroll CFDI documents from a stored payroll payment or travel expense record, with the
 * same classes serving versions 3.2, 3.3 and 4.0 through two version flags. Each FillFromDoc first
 * settles the place of issue; in the final pass that step also sets series, folio, date and time,
 * and the filling ends there. In the other pass the issuer, totals, receiver, single concept and
 * payroll complement are written to the document. The shared steps read the employee from one
 * common dataset, which has to be open on the right row before the receiver is written. The
 * transaction must be set before filling, since the record lookups run in it.
 */
#include "cfdi/fillers/CfdFillerNoBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ConfRetenCfdiPagosNoBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

}  // namespace

// Only prepares the query texts; the queries are opened later, by the steps that need them.
TbrlCfdFillerNoBase::TbrlCfdFillerNoBase()
    : FdtstEmpleados(std::make_unique<TbrlDADataset>()),
      FspGenCfdiNoId(std::make_unique<TbrlDAQuery>()),
      FqryGetLugarExpedicion(std::make_unique<TbrlDAQuery>()),
      FqryGetLugarExpedicionPpal(std::make_unique<TbrlDAQuery>()),
      FComplSatNominaFiller(std::make_unique<TbrlComplSatNominaFiller>()) {
    FdtstEmpleados->SelectSQL() << "SELECT *"
                                << "FROM EMPLEADOS"
                                << "WHERE EMPLEADO_ID = :EMPLEADO_ID";
    FspGenCfdiNoId->SQL() << "SELECT FOLIO FROM GEN_CFDI_NO_ID";
    FqryGetLugarExpedicion->SQL() << "SELECT *"
                                  << "FROM LUGARES_EXPEDICION"
                                  << "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID";
    // Used when the preferences name no place of issue. Only its time zone is read, as the postal
    // code then comes from the company data.
    FqryGetLugarExpedicionPpal->SQL() << "SELECT FIRST 1 *"
                                      << "FROM LUGARES_EXPEDICION"
                                      << "WHERE ES_PPAL = 'S'";
}

TbrlCfdFillerNoBase::~TbrlCfdFillerNoBase() {
    for (db::Query* q : {static_cast<db::Query*>(FdtstEmpleados.get()), static_cast<db::Query*>(FspGenCfdiNoId.get()),
                         static_cast<db::Query*>(FqryGetLugarExpedicion.get()),
                         static_cast<db::Query*>(FqryGetLugarExpedicionPpal.get())}) {
        // The try sits inside the loop so that one failing Close does not keep the remaining
        // queries from being closed, and no exception leaves the destructor, which would end the
        // program.
        try {
            q->Close();
        } catch (...) {
        }
    }
}

// Each class level makes this same test before calling its parent, then links its own datasets. A
// dataset added to a class must join that class's list or it stays without the transaction.
void TbrlCfdFillerNoBase::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    // The parent goes first because Enlaza receives only the dataset, not the new transaction.
    TbrlCfdFiller::SetTransaction(Value);
    for (TbrlDADataset* d : {FdtstEmpleados.get(), static_cast<TbrlDADataset*>(FspGenCfdiNoId.get()),
                             static_cast<TbrlDADataset*>(FqryGetLugarExpedicion.get()),
                             static_cast<TbrlDADataset*>(FqryGetLugarExpedicionPpal.get())})
        Enlaza(*d);
    FComplSatNominaFiller->SetTransaction(Value);
}

// Accepts exactly five ASCII digits. The length is counted on trimmed text but the digit loop runs
// over the raw text, so "06600" passes while "06600 " with a trailing blank is refused.
bool TbrlCfdFillerNoBase::CodigoPostalValido(const std::string& Texto) {
    if (os::Utf8ToUtf16(os::Trim(Texto)).size() != 5) return false;
    for (char c : Texto)
        if (c < '0' || c > '9') return false;
    return true;
}

// Returns true when the final pass is done and the caller must stop. In both passes it leaves
// FCodigoPostal and FCodigoPostalEmpresa set, which AsignaLugarExpedicionNo depends on, so it has
// to run before that method.
bool TbrlCfdFillerNoBase::LugarYPasoFinal() {
    TbrlDatosEmpresa& empresa = FContexto.DatosEmpresa();
    const int lugarId = FContexto.PreferNO().FieldByName("LUGAR_EXPEDICION_ID")->GetAsInteger();
    std::string zona;
    {
        // The inner block limits the life of the guards; what later steps need is copied to zona
        // and the two members before it ends.
        TbrlCierraAlSalir c1{*FqryGetLugarExpedicion}, c2{*FqryGetLugarExpedicionPpal};
        // Zero means that the preferences assign no place, which leads to the main one. An
        // assigned place that no longer exists is an error and does not fall back to the main one.
        if (lugarId != 0) {
            TbrlDAQuery& q = *FqryGetLugarExpedicion;
            q.Close();
            q.ParamByName("LUGAR_EXPEDICION_ID").SetAsInteger(lugarId);
            q.Open();
            if (q.Eof())
                throw std::runtime_error("El lugar de expedición asignado en las preferencias de la empresa ya no existe.");
            zona = q.FieldByName("ZONA_HORARIA").AsString();
            // For the main place the company's own postal code wins over the one stored in the
            // row. The flag is kept because it also decides which error text the user sees if the
            // code turns out invalid.
            FCodigoPostalEmpresa = q.FieldByName("ES_PPAL").AsString() == "S";
            FCodigoPostal = FCodigoPostalEmpresa ? empresa.CodigoPostal() : q.FieldByName("CODIGO_POSTAL").AsString();
        } else {
            TbrlDAQuery& q = *FqryGetLugarExpedicionPpal;
            q.Close();
            q.Open();
            // Having no main place is accepted here and just leaves the zone empty.
            zona = q.Eof() ? std::string() : q.FieldByName("ZONA_HORARIA").AsString();
            FCodigoPostalEmpresa = true;
            FCodigoPostal = empresa.CodigoPostal();
        }
    }
    // The folio number is read only past this point, so the other pass does not touch the folio
    // source.
    if (Comp().Folio() != "@LlenadoFinal") return false;

    std::string folio;
    {
        TbrlDAQuery& q = *FspGenCfdiNoId;
        TbrlCierraAlSalir c{q};
        q.Close();
        q.Open();
        folio = q.FieldByName("FOLIO").AsString();
    }
    AsignaSerieFolio(folio);
    Comp().SetSerie("NOM");
    TbrlFechaServidor& fs = FContexto.FechaServidor();
    // Both zones are passed because the place of issue may lie in another time zone than the
    // company; date and time must use the same pair to stay consistent.
    TDateTime fecha = fs.GetFechaLocal(TDateTime(0), empresa.ZonaHoraria(), zona);
    TDateTime hora = fs.GetHoraLocal(TDateTime(0), empresa.ZonaHoraria(), zona);
    AsignaFechaHora(fecha, hora);
    return true;
}

void TbrlCfdFillerNoBase::AsignaEmisor() {
    TbrlEmisorCompSat& e = Comp().Emisor();
    // The regime list is emptied before the push_back below, so filling the same document twice
    // still leaves one regime and not two.
    e.DomicilioFiscal().Clear();
    e.RegimenFiscal().clear();
    const std::string regimen = FContexto.DatosEmpresa().ClaveRegimenFiscal();
    if (os::Trim(regimen).empty())
        throw std::runtime_error(
            "El régimen fiscal de la empresa no ha sido indicado.\r\nIndíquelo en la administración del sistema.");
    e.RegimenFiscal().push_back(regimen);
}

// Total is perceptions less deductions: 10000 and 1500.50 give a subtotal of 10000, a discount of
// 1500.50 and a total of 8499.50.
void TbrlCfdFillerNoBase::AsignaTotales(double Percepciones, double Deducciones) {
    // Rounding to millionths first keeps floating-point noise such as 0.0000000001 from counting
    // as a discount. With nothing to deduct, Descuento is not written at all.
    if (ComparaReales(Redondea(Deducciones, 0.000001L), 0, 0.000001) > 0)
        Comp().SetDescuento(ImporteATexto(2, 0.01, Deducciones));
    Comp().SetSubTotal(ImporteATexto(2, 0.01, Percepciones));
    Comp().SetTotal(ImporteATexto(2, 0.01, Percepciones - Deducciones));
}

// Covers 3.3 and 4.0 only; the 3.2 paths set their own header values in AsignaTotales32 and
// LlenaReceptorYConcepto32.
void TbrlCfdFillerNoBase::AsignaEncabezado() {
    TbrlCompSat& c = Comp();
    c.SetTipoDeComprobante("N");
    if (FVersion33) {
        c.SetFormaDePago("99");
        c.SetMetodoDePago("PUE");
        c.SetMoneda("MXN");
        return;
    }
    // Exportacion does not exist before version 4.0, so it is set only after the 3.3 branch has
    // returned. Here the payment form and exchange rate are blanked, where 3.3 writes "99" as the
    // form.
    c.SetExportacion("01");
    c.SetFormaDePago("");
    c.SetMetodoDePago("PUE");
    c.SetMoneda("MXN");
    c.SetTipoCambio("");
}

void TbrlCfdFillerNoBase::AsignaLugarExpedicionNo() {
    // The check waits until here, so a bad postal code does not stop the final pass, which ends
    // before this step.
    if (!CodigoPostalEsValido(FCodigoPostal))
        throw std::runtime_error(FCodigoPostalEmpresa
                                     ? "El código postal de los datos de la empresa debe ser de cinco dígitos."
                                     : "El código postal del lugar de expedición debe ser de cinco dígitos.");
    Comp().SetLugarExpedicion(FCodigoPostal);
}

// Writes the header, the receiver and one concept of quantity 1 whose unit value is the gross
// amount. The caller passes the same figures it gave to AsignaTotales, so that concept and totals
// agree.
void TbrlCfdFillerNoBase::LlenaEmpleadoYConcepto(int EmpleadoId, double ValorUnitario, double Descuento) {
    AsignaEncabezado();
    AsignaLugarExpedicionNo();
    TbrlDADataset& e = *FdtstEmpleados;
    // The employee row must stay open through AsignaReceptor, which takes the RFC and the names
    // from it.
    TbrlCierraAlSalir ce{e};
    e.Close();
    e.ParamByName("EMPLEADO_ID").SetAsInteger(EmpleadoId);
    e.Open();
    // The receiver's fiscal regime is a 4.0 attribute, and the CFDI use code also differs by
    // version.
    if (!FVersion33) Comp().Receptor().SetRegimenFiscal("605");
    AsignaReceptor(EmpleadoId, FVersion33 ? "P01" : "CN01");
    TbrlConceptoCompSat& c = AgregaConcepto("84111505", "", Descuento, ValorUnitario, "Pago de nómina", "", "ACT", 1);
    // ObjetoImp belongs to 4.0, so a 3.3 concept must end up without it.
    if (FVersion33) c.SetObjetoImp("");
}

// Needs FdtstEmpleados already open. A missing employee row is not reported as such: name and RFC
// become empty texts and the validity check decides.
std::string TbrlCfdFillerNoBase::RfcEmpleado() {
    TbrlDADataset& e = *FdtstEmpleados;
    const std::string nombre = e.Eof() ? std::string() : e.FieldByName("NOMBRE_COMPLETO").AsString();
    FValidadorRfc.SetRfc(e.Eof() ? std::string() : e.FieldByName("RFC").AsString());
    if (!FValidadorRfc.RfcValido()) throw std::runtime_error("El RFC del empleado " + nombre + " no es válido.");
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    // Measured on the standardized form, not on the stored text. An RFC of 12 characters belongs
    // to a legal entity, so it is refused here even when it is valid.
    if (rfc.size() != 13)
        throw std::runtime_error("El RFC del empleado " + nombre +
                                 " debe de ser de 13 caracteres (RFC de persona física).");
    return rfc;
}

// The id is not used, because the receiver comes from the row that the caller has already opened.
void TbrlCfdFillerNoBase::AsignaReceptor(int /*EmpleadoId*/, const std::string& UsoCfdi) {
    TbrlDADataset& e = *FdtstEmpleados;
    const std::string rfc = RfcEmpleado();
    Comp().Receptor().SetRfc(rfc);
    if (FVersion33) {
        // TrimRight removes the blank left by an empty second surname: "ANA", "RUIZ" and "" join
        // as "ANA RUIZ " and end as "ANA RUIZ".
        std::string n = os::TrimRight(e.FieldByName("NOMBRES").AsString() + " " + e.FieldByName("APELLIDO_PATERNO").AsString() +
                                      " " + e.FieldByName("APELLIDO_MATERNO").AsString());
        Comp().Receptor().SetNombre(TbrlCompSatFuncs::EditaString(n, "nombre del cliente"));
    } else {
        AsignaDatosFiscalesReceptor(rfc);
    }
    Comp().Receptor().SetUsoCFDI(UsoCfdi);
}

void TbrlCfdFillerNoBase::AgregaSustitucion(int DoctoId, const std::string& NomTabla, const std::string& TipoReg) {
    CargaSustitucion(DoctoId, NomTabla, TipoReg);
    if (!FVersion33) {
        AgregaCfdiRelacionados("04");
        return;
    }
    // One relation node in 3.3: each UUID once, and the type "04" once it holds any.
    TbrlNodoCfdiRelacionadosCompSat& nodos = Comp().CfdiRelacionados();
    for (const std::string& uuid : FLstCfdiRelacionados) {
        // The node is created only when there is a UUID to hold, so an empty list adds no relation
        // node. A list of A, B, A gives one node with two entries.
        if (nodos.Empty()) nodos.Add();
        TbrlCfdiRelacionadosCompSat& nodo = nodos.Get(0);
        bool esta = false;
        for (const TbrlCfdiRelacionadoCompSat& r : nodo) esta = esta || r.UUID() == uuid;
        if (!esta) nodo.Add().SetUUID(uuid);
    }
    if (!nodos.Empty() && nodos.Get(0).Count() > 0) nodos.Get(0).SetTipoRelacion("04");
}

// Version 3.3 takes the digits of every script in the table below, while the other versions take
// ASCII digits only.
bool TbrlCfdFillerNoBase::CodigoPostalEsValido(const std::string& Texto) const {
    if (!FVersion33) return CodigoPostalValido(Texto);
    // Counting UTF-16 units works as counting digits, since each digit in the table fits in one
    // unit.
    if (os::Utf8ToUtf16(os::Trim(Texto)).size() != 5) return false;
    // Decimal digits of any script (the zero of each block of ten).
    static const char32_t kCeros[] = {0x30,   0x660,  0x6F0,  0x7C0,  0x966,  0x9E6,  0xA66,  0xAE6,  0xB66,
                                      0xBE6,  0xC66,  0xCE6,  0xD66,  0xDE6,  0xE50,  0xED0,  0xF20,  0x1040,
                                      0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0,
                                      0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10};
    for (char32_t c : os::Utf8ToCodePoints(Texto)) {
        bool digito = false;
        // Each zero stands for ten consecutive code points, so 0x660 covers 0x660 to 0x669.
        for (char32_t cero : kCeros) digito = digito || (c >= cero && c <= cero + 9);
        if (!digito) return false;
    }
    return true;
}

// In 3.2 the other payments join the perceptions in the subtotal: 5000 plus 300 with deductions of
// 800 gives a subtotal of 5300 and a total of 4500.
void TbrlCfdFillerNoBase::AsignaTotales32(double Percepciones, double Otros, double Deducciones) {
    TbrlCompSat& c = Comp();
    c.SetSubTotal(ImporteATexto(2, 0.01, Percepciones + Otros));
    if (ComparaReales(Deducciones, 0, 0.000001) > 0) c.SetDescuento(ImporteATexto(2, 0.01, Deducciones));
    c.SetTotal(ImporteATexto(2, 0.01, Percepciones + Otros - Deducciones));
    c.SetTipoDeComprobante("egreso");
}

// Needs the employee dataset open on the right row, since the RFC and the names are read from it.
// With a quantity of 1, unit value and amount come from the same figure.
void TbrlCfdFillerNoBase::LlenaReceptorYConcepto32(double ValorUnitario) {
    TbrlCompSat& c = Comp();
    c.SetMetodoDePago("NA");
    c.SetMoneda("MXN");
    c.SetNumCtaPago("");
    TbrlDADataset& e = *FdtstEmpleados;
    const std::string rfc = RfcEmpleado();
    c.Receptor().SetRfc(rfc);
    std::string n = os::TrimRight(e.FieldByName("NOMBRES").AsString() + " " + e.FieldByName("APELLIDO_PATERNO").AsString() +
                                  " " + e.FieldByName("APELLIDO_MATERNO").AsString());
    c.Receptor().SetNombre(TbrlCompSatFuncs::EditaString(n, "nombre del cliente"));
    TbrlConceptoCompSat& k = c.Conceptos().Add();
    k.SetCantidad(CantidadATexto(0, 1));
    k.SetUnidad(TbrlCompSatFuncs::EditaString("ACT", "unidad de medida del artículo"));
    k.SetDescripcion(TbrlCompSatFuncs::EditaString("Pago de nómina", "descripción del artículo"));
    k.SetValorUnitario(ImporteATexto(2, 0, ValorUnitario));
    k.SetImporte(ImporteATexto(2, 0.01, ValorUnitario));
}

// ---- payroll payment

void TbrlCfdFillerNo::FillFromDoc32(int DoctoId) {
    // Gives the amount of the first row, or 0 without rows. Both queries keep only amounts below
    // zero, so the result is zero or negative.
    auto primero = [&](TbrlDAQuery& q) {
        TbrlCierraAlSalir c{q};
        q.Close();
        q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(DoctoId);
        q.Open();
        return q.Eof() ? 0.0 : CampoComoReal(q.FieldByName("IMPORTE"));
    };
    const double x8 = primero(*FqryDetallesPago);
    const double x7 = primero(*FqryDevSubem);
    TbrlDAQuery& p = *FdtstPagoNo32;
    TbrlCierraAlSalir cp{p};
    p.Close();
    p.ParamByName("PAGO_NOMINA_ID").SetAsInteger(DoctoId);
    p.Open();
    if (p.Eof()) throw std::runtime_error("Error en TbrlCfdFillerPagoNo: No existe el pago de nómina.");
    // Subtracting the negative lines moves them to the other side as positive amounts, and the net
    // does not change. With perceptions of 5000, deductions of 600 and x7 of -120, they become
    // 5120 and 720, and the difference is still 4400.
    const double percep = CampoComoReal(p.FieldByName("TOTAL_PERCEP")) - x7;
    const double otros = CampoComoReal(p.FieldByName("TOTAL_OTROS_PAGOS_INFO")) - x8;
    const double deduc = CampoComoReal(p.FieldByName("TOTAL_RETEN")) - x7 - x8;
    AsignaTotales32(percep, otros, deduc);
    AsignaLugarExpedicionNo();
    TbrlDADataset& e = *FdtstEmpleados;
    TbrlCierraAlSalir ce{e};
    e.Close();
    e.ParamByName("EMPLEADO_ID").SetAsInteger(p.FieldByName("EMPLEADO_ID").AsInteger());
    e.Open();
    const std::string forma = e.Eof() ? std::string() : e.FieldByName("FORMA_PAGO").AsString();
    // Only the first letter counts, and a missing employee ends here as well because forma is then
    // empty.
    if (forma.empty() || (forma[0] != 'C' && forma[0] != 'E' && forma[0] != 'T'))
        throw std::runtime_error("El empleado " + (e.Eof() ? std::string() : e.FieldByName("NOMBRE_COMPLETO").AsString()) +
                                 " no tiene indicada su forma de pago.");
    LlenaReceptorYConcepto32(percep + otros);
    FComplSatNominaFiller->AgregaComplemento(Comp(), DoctoId);
}

TbrlCfdFillerNo::TbrlCfdFillerNo(const std::string& Version)
    : FdtstPagoNo(std::make_unique<TbrlDADataset>()),
      FqryDevSubem(std::make_unique<TbrlDAQuery>()),
      FqryDetallesPago(std::make_unique<TbrlDAQuery>()),
      FdtstPagoNo32(std::make_unique<TbrlDAQuery>()) {
    // Any text other than "3.3" and "3.2" leaves both flags false, which selects the 4.0 behaviour
    // throughout.
    FVersion33 = Version == "3.3";
    FVersion32 = Version == "3.2";
    FNombreClase = FVersion33 ? "TbrlCfd33FillerNo" : FVersion32 ? "TbrlCfd32FillerNo" : "TbrlCfdFillerNo";
    FqryDevSubem->SQL() << "SELECT A.IMPORTE"
                        << "FROM PAGOS_NOMINA_DET A"
                        << "JOIN CONCEPTOS_NO B ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID"
                        << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND B.ID_INTERNO = '7' AND A.IMPORTE < 0";
    FqryDetallesPago->SQL() << "SELECT A.*, B.*"
                            << "FROM PAGOS_NOMINA_DET A"
                            << "JOIN CONCEPTOS_NO B ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID"
                            << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID AND B.ID_INTERNO = '8' AND A.IMPORTE < 0";
    FdtstPagoNo32->SQL() << "SELECT *"
                         << "FROM PAGOS_NOMINA"
                         << "WHERE PAGO_NOMINA_ID = :PAGO_NOMINA_ID";
    // One query serves two lookups, by payment id or by indemnity document id, with the caller
    // giving 0 for the one not wanted. The LEFT JOIN keeps payments that have no NOMINAS row.
    FdtstPagoNo->SelectSQL()
        << "SELECT A.PAGO_NOMINA_ID, A.DOCTO_INDEM_ID, A.FECHA, A.TIPO_NOM, A.EMPLEADO_ID, A.NOMINA_ID, B.FREPAG_ID"
        << "FROM PAGOS_NOMINA A"
        << "LEFT JOIN NOMINAS B"
        << "ON A.NOMINA_ID = B.NOMINA_ID"
        << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID"
        << "OR A.DOCTO_INDEM_ID = :DOCTO_INDEM_ID";
}

TbrlCfdFillerNo::~TbrlCfdFillerNo() {
    try {
        FdtstPagoNo->Close();
    } catch (...) {
    }
}

void TbrlCfdFillerNo::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFillerNoBase::SetTransaction(Value);
    for (TbrlDADataset* d : {FdtstPagoNo.get(), static_cast<TbrlDADataset*>(FqryDevSubem.get()),
                             static_cast<TbrlDADataset*>(FqryDetallesPago.get()),
                             static_cast<TbrlDADataset*>(FdtstPagoNo32.get())})
        Enlaza(*d);
}

// DoctoId may be a payment id or, outside 3.2, the id of the indemnity document of a payment.
void TbrlCfdFillerNo::FillFromDoc(int DoctoId) {
    // Reset on each run, so that a value from an earlier document is not carried over.
    FDoctoIdRelacionado = -1;
    if (LugarYPasoFinal()) return;
    AsignaEmisor();
    if (FVersion32) {
        FillFromDoc32(DoctoId);
        return;
    }
    TbrlDADataset& p = *FdtstPagoNo;
    TbrlCierraAlSalir cp{p};
    p.Close();
    p.ParamByName("PAGO_NOMINA_ID").SetAsInteger(DoctoId);
    p.ParamByName("DOCTO_INDEM_ID").SetAsInteger(0);
    p.Open();
    bool indem = false;
    // The payment id takes precedence; only when no payment has it is the number tried as an
    // indemnity document.
    if (p.Eof()) {
        p.Close();
        p.ParamByName("PAGO_NOMINA_ID").SetAsInteger(0);
        p.ParamByName("DOCTO_INDEM_ID").SetAsInteger(DoctoId);
        p.Open();
        if (p.Eof())
            throw std::runtime_error(std::string("Error en ") + (FVersion33 ? "TbrlCfd33FillerPagoNo" : "TbrlCfdFillerPagoNo") +
                                     ": No existe el pago de nómina.");
        indem = true;
    }
    double percep = 0, deduc = 0;
    {
        TbrlConfRetenCfdiPagosNo split;
        split.SetTransaction(p.GetTransaction());
        // Taken from the row and not from DoctoId, which on the indemnity path holds a different
        // id.
        split.SetPagoNominaId(p.FieldByName("PAGO_NOMINA_ID").AsInteger());
        // One payment can give two documents, and each must carry only its share. With total
        // withholdings of 900, of which 250 belong to the indemnity, the indemnity document
        // deducts 250 and the ordinary one 650.
        if (indem) {
            percep = split.TotalPercepIndemnizacion();
            deduc = split.ImporteRetencionIndem();
        } else {
            percep = split.TotalPercepOrdinarias();
            deduc = split.TotalRetenciones() - split.ImporteRetencionIndem();
        }
    }
    AgregaSustitucion(DoctoId, "PAGOS_NOMINA", "2");
    AsignaTotales(percep, deduc);
    LlenaEmpleadoYConcepto(p.FieldByName("EMPLEADO_ID").AsInteger(), percep, deduc);
    FComplSatNominaFiller->AgregaComplemento(Comp(), DoctoId);
}

// ---- travel expenses

TbrlCfdFillerNoViaticos::TbrlCfdFillerNoViaticos(const std::string& Version)
    : FdtstViatico(std::make_unique<TbrlDADataset>()) {
    FVersion33 = Version == "3.3";
    FVersion32 = Version == "3.2";
    FNombreClase = FVersion33 ? "TbrlCfd33FillerNoViaticos" : FVersion32 ? "TbrlCfd32FillerNoViaticos" : "TbrlCfdFillerNoViaticos";
    // Each subquery is grouped by VIATICO_NO_ID before joining, so the joins do not multiply rows
    // and inflate the sums. Only movements with INCLUIR_EN_CFDI 'S' count, and a record without
    // any of one kind gets NULL for that total.
    FdtstViatico->SelectSQL()
        << "SELECT A.*, B.NUMERO, B.NOMBRE_COMPLETO, C.IMPORTE_ENT AS TOTAL_ENTREGAS, D.IMPORTE_COMP AS "
           "TOTAL_COMPROBACIONES, (COALESCE(C.IMPORTE_ENT, 0) - COALESCE(D.IMPORTE_COMP,0)) MONTO_COMPROBAR, "
           "E.FECHA_PRIM_ENTREGA, E.FECHA_ULT_ENTREGA, F.FECHA_PRIM_COMP, F.FECHA_ULT_COMP FROM VIATICOS_NO A "
           "LEFT JOIN EMPLEADOS B ON A.EMPLEADO_ID = B.EMPLEADO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE_ENT FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' AND "
           "INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) C ON A.VIATICO_NO_ID = C.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, SUM(IMPORTE) IMPORTE_COMP FROM VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' AND "
           "INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) D ON A.VIATICO_NO_ID = D.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_ENTREGA, MAX(FECHA) FECHA_ULT_ENTREGA FROM "
           "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'E' AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) E ON "
           "A.VIATICO_NO_ID = E.VIATICO_NO_ID "
           "LEFT JOIN (SELECT VIATICO_NO_ID, MIN(FECHA) FECHA_PRIM_COMP, MAX(FECHA) FECHA_ULT_COMP FROM "
           "VIATICOS_NO_DET WHERE TIPO_MOVTO = 'C' AND INCLUIR_EN_CFDI = 'S' GROUP BY VIATICO_NO_ID) F ON "
           "A.VIATICO_NO_ID = F.VIATICO_NO_ID WHERE A.VIATICO_NO_ID = :VIATICO_NO_ID";
}

TbrlCfdFillerNoViaticos::~TbrlCfdFillerNoViaticos() {
    try {
        FdtstViatico->Close();
    } catch (...) {
    }
}

void TbrlCfdFillerNoViaticos::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFillerNoBase::SetTransaction(Value);
    Enlaza(*FdtstViatico);
}

void TbrlCfdFillerNoViaticos::FillFromDoc(int DoctoId) {
    FDoctoIdRelacionado = -1;
    if (LugarYPasoFinal()) return;
    AsignaEmisor();
    TbrlDADataset& v = *FdtstViatico;
    TbrlCierraAlSalir cv{v};
    v.Close();
    v.ParamByName("VIATICO_NO_ID").SetAsInteger(DoctoId);
    v.Open();
    if (v.Eof())
        throw std::runtime_error(std::string("Error en ") +
                                 (FVersion33 ? "TbrlCfd33FillerPagoNoViatico" : "TbrlCfdFillerPagoNoViatico") +
                                 ": No existe el documento de viático.");
    // Status "A" makes the document one of money handed over; any other status makes it one of
    // expenses proven.
    const bool entrega = v.FieldByName("ESTATUS").AsString() == "A";
    auto total = [&](const char* campo) { return v.FieldByName(campo).IsNull() ? 0.0 : v.FieldByName(campo).AsCurrency().ToDouble(); };
    double otro = 0, percep = 0, deduc = 0;
    if (entrega) {
        otro = total("TOTAL_ENTREGAS");
    } else {
        // Proven expenses enter as perception and as deduction alike, so 1500 gives a subtotal of
        // 1500, a discount of 1500 and a total of 0. Money handed over, say 2000, has no deduction
        // and its total stays 2000.
        percep = total("TOTAL_COMPROBACIONES");
        deduc = percep;
    }
    // The 3.2 branch opens the employee itself, as LlenaReceptorYConcepto32 expects an open row,
    // and it adds no substitution relations.
    if (FVersion32) {
        AsignaTotales32(percep, otro, deduc);
        AsignaLugarExpedicionNo();
        TbrlDADataset& e = *FdtstEmpleados;
        TbrlCierraAlSalir ce{e};
        e.Close();
        e.ParamByName("EMPLEADO_ID").SetAsInteger(v.FieldByName("EMPLEADO_ID").AsInteger());
        e.Open();
        LlenaReceptorYConcepto32(percep + otro);
        FComplSatNominaFiller->AgregaComplementoViatico(Comp(), v.FieldByName("VIATICO_NO_ID").AsInteger());
        return;
    }
    AsignaTotales(percep + otro, deduc);
    // The earlier document is looked up under the record's own id for money handed over, and under
    // DOCTO_COMPROBACIONES_ID for proven expenses, with 0 when that column is NULL.
    if (entrega)
        AgregaSustitucion(DoctoId, "VIATICOS_NO", "1");
    else
        AgregaSustitucion(v.FieldByName("DOCTO_COMPROBACIONES_ID").IsNull() ? 0 : v.FieldByName("DOCTO_COMPROBACIONES_ID").AsInteger(),
                          "VIATICOS_NO", "1");
    LlenaEmpleadoYConcepto(v.FieldByName("EMPLEADO_ID").AsInteger(), percep + otro, deduc);
    // The complement is given the travel expense id in both cases, not the id used for the
    // substitution.
    FComplSatNominaFiller->AgregaComplementoViatico(Comp(), v.FieldByName("VIATICO_NO_ID").AsInteger());
}

}  // namespace brl
