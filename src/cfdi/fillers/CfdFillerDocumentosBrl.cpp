// Steps of the filler root that the business-document kinds share: place of issue,
// currency, receiver, payment form, article concepts, third parties and related CFDIs.
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/CfdFillerBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Closing first matters when the same dataset is reopened inside a loop, as
// TieneConceptosInventariables does: the query has to run again for the new value. On return the
// dataset is open, and an unknown id shows up as Eof.
void Abre(TbrlDADataset& d, const char* Param, int Valor) {
    d.Close();
    d.ParamByName(Param).SetAsInteger(Valor);
    d.Open();
}

// Outside version 3.3 these RFCs take their name and postal code from the address tables, since
// they do not identify one taxpayer.
bool EsRfcGenerico(const std::string& Rfc) {
    return Rfc == "AAA010101AAA" || Rfc == "XAXX010101000" || Rfc == "XEXX010101000";
}

}  // namespace

// Must run before EnlazaDatasetsDoctos and before the steps below, which dereference these members
// without checking them. The parameter names in the SQL are the ones passed to Abre, so the two
// must be changed together.
void TbrlCfdFiller::CreaDatasetsDoctos() {
    auto ds = [] { return std::make_unique<TbrlDADataset>(); };
    FdtstDirsCte = ds();
    FdtstCliente = ds();
    FdtstMoneda = ds();
    FdtstArticulo = ds();
    FdtstUnidadesVenta = ds();
    FdtstClaveArticulo = ds();
    FdtstClaveArtGTIN = ds();
    FDtstLugarExpedicionDocto = ds();
    // This dataset, FdtstConceptos and FdtstJuegoArtAlm get no SQL here, because their statements
    // depend on the kind of document. They need it before they are opened.
    FDtstCfdiRelacionadosDevoluciones = ds();
    FdtstConceptos = ds();
    FdtstJuegoArtAlm = ds();
    FqryPais = std::make_unique<TbrlDAQuery>();
    FqryGetDatosTerceros = std::make_unique<TbrlDAQuery>();
    FFormCobMgr = std::make_unique<TbrlFormCobMgr>();
    FdtstDirsCte->SelectSQL() << "SELECT CLIENTE_ID, NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR,"
                              << "COLONIA, POBLACION, REFERENCIA, CIUDAD_ID, CODIGO_POSTAL, RFC_CURP,"
                              << "NOMBRE_CONSIG, ES_DIR_PPAL, TAX_ID, PAIS_ID, CLAVE_REGIMEN_FISCAL"
                              << "FROM DIRS_CLIENTES"
                              << "WHERE DIR_CLI_ID = :DIR_CLI_ID";
    FdtstCliente->SelectSQL() << "SELECT NOMBRE, SUJETO_IEPS FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID";
    FqryPais->SQL() << "SELECT *"
                    << "FROM PAISES"
                    << "WHERE PAIS_ID = :PAIS_ID";
    FdtstMoneda->SelectSQL() << "SELECT A.*"
                             << "FROM MONEDAS A"
                             << "WHERE (A.MONEDA_ID = :MONEDA_ID)";
    FdtstArticulo->SelectSQL() << "SELECT NOMBRE, UNIDAD_VENTA, IMPRIMIR_NOTAS_VENTAS, NOTAS_VENTAS, ES_ALMACENABLE, ES_JUEGO"
                               << "FROM ARTICULOS"
                               << "WHERE ARTICULO_ID = :ARTICULO_ID";
    FdtstUnidadesVenta->SelectSQL() << "SELECT CLAVE_SAT"
                                    << "FROM UNIDADES_VENTA"
                                    << "WHERE UNIDAD_VENTA=:UNIDAD_VENTA";
    FdtstClaveArticulo->SelectSQL() << "SELECT CLAVE_ARTICULO"
                                    << "FROM GET_CLAVE_ART(:ARTICULO_ID)";
    FdtstClaveArtGTIN->SelectSQL() << "SELECT FIRST 1 A.CLAVE_ARTICULO"
                                   << "FROM CLAVES_ARTICULOS A"
                                   << "JOIN ROLES_CLAVES_ARTICULOS B"
                                   << "ON A.ROL_CLAVE_ART_ID = B.ROL_CLAVE_ART_ID"
                                   << "WHERE B.ES_GTIN = 'S'"
                                   << "AND A.ARTICULO_ID =:ARTICULO_ID";
    FDtstLugarExpedicionDocto->SelectSQL()
        << "SELECT NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR, COLONIA, POBLACION, REFERENCIA,"
        << "  CIUDAD_ID, CODIGO_POSTAL, ES_PPAL, ZONA_HORARIA"
        << "FROM LUGARES_EXPEDICION"
        << "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID";
    FqryGetDatosTerceros->SQL() << "SELECT NOMBRE, RFC, TIPO_PERSONA, CLAVE_REGIMEN_FISCAL"
                                << "FROM TERCEROS_CO"
                                << "WHERE TERCERO_CO_ID = :TERCERO_CO_ID";
}

// Accepts members that were not created yet, so it can run after an incomplete construction.
void TbrlCfdFiller::CierraDatasetsDoctos() {
    for (TbrlDADataset* d :
         {FdtstDirsCte.get(), FdtstCliente.get(), FdtstMoneda.get(), FdtstArticulo.get(), FdtstUnidadesVenta.get(),
          FdtstClaveArticulo.get(), FdtstClaveArtGTIN.get(), FDtstLugarExpedicionDocto.get(),
          FDtstCfdiRelacionadosDevoluciones.get(), FdtstConceptos.get(), FdtstJuegoArtAlm.get(),
          static_cast<TbrlDADataset*>(FqryPais.get()), static_cast<TbrlDADataset*>(FqryGetDatosTerceros.get())}) {
        // Each dataset has its own try block, so one that fails to close does not leave the
        // remaining ones open, and no exception reaches the caller.
        try {
            if (d) d->Close();
        } catch (...) {
        }
    }
}

// Links every dataset made by CreaDatasetsDoctos to the current transaction. Unlike the closing
// loop it does not test for null, so the creation must come first. The two queries are cast
// because a braced list needs a single pointer type.
void TbrlCfdFiller::EnlazaDatasetsDoctos() {
    for (TbrlDADataset* d :
         {FdtstDirsCte.get(), FdtstCliente.get(), FdtstMoneda.get(), FdtstArticulo.get(), FdtstUnidadesVenta.get(),
          FdtstClaveArticulo.get(), FdtstClaveArtGTIN.get(), FDtstLugarExpedicionDocto.get(),
          FDtstCfdiRelacionadosDevoluciones.get(), FdtstConceptos.get(), FdtstJuegoArtAlm.get(),
          static_cast<TbrlDADataset*>(FqryPais.get()), static_cast<TbrlDADataset*>(FqryGetDatosTerceros.get())})
        Enlaza(*d);
    FFormCobMgr->SetTransaction(FTransaction);
}

// Creates a dataset on first use and hands it back closed and linked. The SQL argument counts only
// on that first call; afterwards the stored statement is kept, whatever text is passed.
TbrlDADataset& TbrlCfdFiller::DatasetDocto(std::unique_ptr<TbrlDADataset>& Dataset,
                                           std::initializer_list<const char*> Sql) {
    if (!Dataset) {
        Dataset = std::make_unique<TbrlDADataset>();
        for (const char* l : Sql) Dataset->SelectSQL() << l;
    }
    if (!FTransaction || !FTransaction->DefaultDatabase())
        throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    // Compares both the transaction and its database, so a change of either one links the dataset
    // again and an unchanged pair costs nothing.
    if (Dataset->GetTransaction() != FTransaction || Dataset->GetDatabase() != FTransaction->DefaultDatabase())
        Enlaza(*Dataset);
    Dataset->Close();
    return *Dataset;
}

// Must come before AsignaReceptor, which copies this postal code to receivers that have a generic
// RFC.
void TbrlCfdFiller::AsignaLugarExpedicion(int LugarExpedicionId) {
    TbrlDADataset& d = *FDtstLugarExpedicionDocto;
    TbrlCierraAlSalir c{d};
    Abre(d, "LUGAR_EXPEDICION_ID", LugarExpedicionId);
    // A place that is not found, or is not marked "N", uses the company's postal code. The flag
    // also chooses the message below, so the user is sent to the catalogue that holds the blank
    // value.
    const bool propio = !d.Eof() && d.FieldByName("ES_PPAL").AsString() == "N";
    std::string cp = propio ? d.FieldByName("CODIGO_POSTAL").AsString() : FContexto.DatosEmpresa().CodigoPostal();
    cp = TbrlCompSatFuncs::EditaString(cp, "código postal del domicilio del lugar de expedición");
    if (os::Trim(cp).empty())
        throw std::runtime_error(propio ? "El código postal del lugar de expedición no ha sido indicado.\r\nIndíquela en "
                                          "el catálogo de lugares de expedición."
                                        : "El código postal de la empresa no ha sido indicado..\r\nCorríjalo por medio "
                                          "del módulo Administración del sistema.");
    Comp().SetLugarExpedicion(cp);
}

// Sets the rounding state of the filler as well as the currency of the document, so amounts should
// not be rounded before it has run.
void TbrlCfdFiller::AsignaMoneda(int MonedaId, double TipoCambio) {
    TbrlDADataset& d = *FdtstMoneda;
    TbrlCierraAlSalir c{d};
    Abre(d, "MONEDA_ID", MonedaId);
    if (d.Eof()) throw std::runtime_error("Error en " + NombreRaiz() + ": No existe la moneda.");
    // Limits the decimals to the range 0 to 2, from which the factor follows as a power of ten: 2
    // decimals give 0.01, and 0 give 1.
    FDecimalesSoportados = std::min(2, d.FieldByName("DECIMALES_SOPORTADOS").AsInteger());
    if (FDecimalesSoportados < 0) FDecimalesSoportados = 0;
    FFactorRedondeo = std::pow(10.0, -FDecimalesSoportados);
    if (d.FieldByName("ES_MONEDA_LOCAL").AsString() == "S") {
        Comp().SetMoneda("MXN");
        // The rate is written as empty so that one left by an earlier document does not stay
        // beside the local currency.
        Comp().SetTipoCambio("");
        return;
    }
    const std::string clave = d.FieldByName("CLAVE_FISCAL").AsString();
    Comp().SetMoneda(clave);
    // Neither XXX, the ISO code for no currency, nor MXN carries a rate; they get an empty text.
    Comp().SetTipoCambio(clave == "XXX" || clave == "MXN" ? std::string() : ImporteATexto(2, 0, TipoCambio));
}

// Reads the address, then its customer, and validates the RFC before touching the receiver.
// Version 3.3 gets only the name and the CFDI use, while 4.0 also needs a postal code and a regime
// and fails if either is blank. The foreign data at the end applies to both versions.
void TbrlCfdFiller::AsignaReceptor(int DirCliId, const std::string& UsoCfdi) {
    TbrlDADataset& dir = *FdtstDirsCte;
    TbrlDADataset& cli = *FdtstCliente;
    TbrlCierraAlSalir c1{dir}, c2{cli};
    Abre(dir, "DIR_CLI_ID", DirCliId);
    if (dir.Eof()) throw std::runtime_error("Error en " + NombreRaiz() + ": No existe la dirección del cliente.");
    Abre(cli, "CLIENTE_ID", dir.FieldByName("CLIENTE_ID").AsInteger());
    FValidadorRfc.SetRfc(dir.FieldByName("RFC_CURP").AsString());
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en " + NombreRaiz() + ", RFC del cliente incorrecto: " + FValidadorRfc.Rfc());
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    TbrlReceptorCompSat& r = Comp().Receptor();
    r.SetRfc(rfc);
    // The customer's name is used for the main address if the customer row exists; in any other
    // case the consignee name of the address is used. It is a lambda because 3.3 needs it for
    // every RFC and 4.0 only for the generic ones.
    auto nombreDir = [&] {
        const std::string n = dir.FieldByName("ES_DIR_PPAL").AsString() == "S" && !cli.Eof()
                                  ? cli.FieldByName("NOMBRE").AsString()
                                  : dir.FieldByName("NOMBRE_CONSIG").AsString();
        return TbrlCompSatFuncs::EditaString(n, "nombre del cliente");
    };
    const bool extranjero = rfc == "XEXX010101000";
    if (EsVersion33()) {
        r.SetNombre(nombreDir());
        r.SetUsoCFDI(UsoCfdi);
    } else {
        if (!EsRfcGenerico(rfc)) {
            AsignaDatosFiscalesReceptor(rfc);
        } else {
            r.SetNombre(nombreDir());
            r.SetDomicilioFiscal(dir.FieldByName("CODIGO_POSTAL").AsString());
        }
        // Overrides the address's postal code with that of the place of issue, which must already
        // be set. For AAA010101AAA the code of the address remains.
        if (rfc == "XAXX010101000" || extranjero) r.SetDomicilioFiscal(Comp().LugarExpedicion());
        if (os::Trim(r.DomicilioFiscal()).empty())
            throw std::runtime_error("El código postal del receptor no ha sido indicado.");
        r.SetUsoCFDI(UsoCfdi);
        // 616, the SAT key for no tax obligations, is fixed for the general public and foreign
        // RFCs. All other receivers need a regime in their address row.
        const std::string regimen = rfc == "XAXX010101000" || extranjero
                                        ? std::string("616")
                                        : dir.FieldByName("CLAVE_REGIMEN_FISCAL").AsString();
        if (os::Trim(regimen).empty()) throw std::runtime_error("El régimen fiscal del receptor no ha sido indicado.");
        r.SetRegimenFiscal(regimen);
    }
    if (extranjero) {
        TbrlDAQuery& p = *FqryPais;
        TbrlCierraAlSalir c3{p};
        Abre(p, "PAIS_ID", dir.FieldByName("PAIS_ID").AsInteger());
        // A country that is not in the table gives an empty residence; the fill goes on.
        r.SetResidenciaFiscal(p.Eof() ? std::string() : p.FieldByName("CLAVE_FISCAL").AsString());
        r.SetNumRegIdTrib(dir.FieldByName("TAX_ID").AsString());
    }
}

// Clears both fields, points the manager at the document's system and table, and then loads. The
// three settings have to precede CargaFormasCob, since the manager is shared by all documents of
// this filler.
void TbrlCfdFiller::AsignaFormaPago(int DoctoId, const std::string& ClaveSistema, const std::string& NomTablaDoctos) {
    Comp().SetFormaDePago("");
    Comp().SetNumCtaPago("");
    FFormCobMgr->SetTransaction(FTransaction);
    FFormCobMgr->SetClaveSistema(ClaveSistema);
    FFormCobMgr->SetNomTablaDoctos(NomTablaDoctos);
    std::string desc, texto;
    if (!FFormCobMgr->CargaFormasCob(DoctoId, desc, texto))
        throw std::runtime_error("Error al llenar el método de pago en " + NombreRaiz() + ".\r\nError: " + desc +
                                 "\r\nExcepcion: " + texto);
    TbrlMemTable& f = FFormCobMgr->DtstFormasCob();
    // No payment form recorded means 99, the SAT key for a form to be defined. When there are
    // several, the first row decides and the rest are not read.
    if (f.IsEmpty()) {
        Comp().SetFormaDePago("99");
        return;
    }
    f.First();
    const std::string clave = f.FieldByName("CLAVE_FISCAL").AsString();
    if (os::Trim(clave).empty())
        throw std::runtime_error("La clave de la forma de cobro no ha sido indicada.\r\nForma de cobro: " +
                                 f.FieldByName("NOM_FORMA_COBRO").AsString() +
                                 "\r\nIndíquela en el catálogo de formas de cobro.");
    Comp().SetFormaDePago(clave);
}

// Adds a concept for an article, completing from the catalogue whatever the caller passed as
// empty: unit, identification, product key and unit key. Values that were passed are kept, and
// their lookups are skipped. The result is the concept made by the virtual AgregaConcepto, so a
// derived filler's own handling applies here too.
TbrlConceptoCompSat& TbrlCfdFiller::AgregaConceptoArticulo(const std::string& ClaveProdServ,
                                                           const std::string& NoIdentificacion, double Descuento,
                                                           double ValorUnitario, int ArticuloId,
                                                           const std::string& Unidad, const std::string& ClaveUnidad,
                                                           double Cantidad) {
    TbrlDADataset& a = *FdtstArticulo;
    TbrlCierraAlSalir ca{a};
    Abre(a, "ARTICULO_ID", ArticuloId);
    if (a.Eof()) throw std::runtime_error("Error en " + NombreRaiz() + ": No existe el artículo.");
    std::string descripcion = a.FieldByName("NOMBRE").AsString();
    // Sales notes go below the article name on a new line, but only if the article asks for them
    // and they are not blank after trimming.
    if (a.FieldByName("IMPRIMIR_NOTAS_VENTAS").AsString() == "S") {
        const std::string notas = os::Trim(LeeCampoAnsi(a.FieldByName("NOTAS_VENTAS")));
        if (!notas.empty()) descripcion += "\r\n" + notas;
    }
    // Settled before the unit key, because that key is looked up by the unit's name.
    const std::string unidad = Unidad.empty() ? a.FieldByName("UNIDAD_VENTA").AsString() : Unidad;
    std::string cuenta;
    // The flag remembers whether the result has this column. The first article read without it
    // turns the flag off, and later articles skip the test.
    if (FExisteCuentaPredial) {
        if (a.FieldExist("CUENTA_PREDIAL"))
            cuenta = a.FieldByName("CUENTA_PREDIAL").AsString();
        else
            FExisteCuentaPredial = false;
    }
    std::string noIdent = NoIdentificacion;
    if (noIdent.empty()) {
        TbrlDADataset& k = *FdtstClaveArticulo;
        TbrlCierraAlSalir ck{k};
        Abre(k, "ARTICULO_ID", ArticuloId);
        if (!k.Eof()) noIdent = k.FieldByName("CLAVE_ARTICULO").AsString();
    }
    std::string claveProd = ClaveProdServ;
    if (claveProd.empty()) {
        TbrlDADataset& d = *FdtstDatosAdicionales;
        TbrlCierraAlSalir cd{d};
        d.Close();
        d.ParamByName("NOM_TABLA").SetAsString("ARTICULOS");
        d.ParamByName("ELEM_ID").SetAsInteger(ArticuloId);
        // The product key is in the additional data of the article under record type 2. If there
        // is no such row, the key stays empty and is passed on that way.
        d.ParamByName("TIPO_REG").SetAsString("2");
        d.Open();
        if (!d.Eof()) claveProd = d.FieldByName("CLAVE").AsString();
    }
    std::string claveUnidad = ClaveUnidad;
    if (claveUnidad.empty()) {
        TbrlDADataset& u = *FdtstUnidadesVenta;
        TbrlCierraAlSalir cu{u};
        u.Close();
        u.ParamByName("UNIDAD_VENTA").SetAsString(unidad);
        u.Open();
        if (!u.Eof()) claveUnidad = u.FieldByName("CLAVE_SAT").AsString();
    }
    // Checked after the fallback, so it fails only if both the caller and the article lack a unit.
    if (FExigeUnidad && unidad.empty())
        throw std::runtime_error("La unidad de medida del artículo no ha sido indicada.\r\nArtículo: " + descripcion +
                                 "\r\nIndíquela en el catálogo de artículos.");
    TbrlConceptoCompSat& c =
        AgregaConcepto(claveProd, noIdent, Descuento, ValorUnitario, descripcion, unidad, claveUnidad, Cantidad);
    // The property tax account is added last because it needs the concept to exist.
    if (!os::Trim(cuenta).empty()) AgregaCuentaPredial(cuenta, c, false);
    return c;
}

// Validates the RFC, then takes the name and postal code from the taxpayer loader and the regime
// from TERCEROS_CO. The query stays open until the end because the regime is read from it after
// the loader has run.
void TbrlCfdFiller::AsignaTercero(TbrlConceptoCompSat& Concepto, int TerceroCoId) {
    TbrlDAQuery& q = *FqryGetDatosTerceros;
    TbrlCierraAlSalir c{q};
    Abre(q, "TERCERO_CO_ID", TerceroCoId);
    FValidadorRfc.SetRfc(q.Eof() ? std::string() : q.FieldByName("RFC").AsString());
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error("Error en " + NombreRaiz() + ", RFC del tercero incorrecto: " + FValidadorRfc.Rfc());
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    TbrlACuentaTercerosCompSat& t = Concepto.ACuentaTerceros();
    t.SetRfcACuentaTerceros(rfc);
    bool error = false;
    std::string desc, texto;
    TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB->Cargar(rfc, error, desc, texto);
    // Incomplete data counts as a failure even if the loader reports no error, so the node does
    // not go out without a name or postal code.
    if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
        throw std::runtime_error("Los datos fiscales del tercero deben ser indicados. " + desc);
    t.SetNombreACuentaTerceros(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre del tercero"));
    t.SetDomicilioFiscalACuentaTerceros(info.DomicilioFiscal());
    const std::string regimen = q.FieldByName("CLAVE_REGIMEN_FISCAL").AsString();
    if (os::Trim(regimen).empty()) throw std::runtime_error("El régimen fiscal del tercero no ha sido indicado.");
    t.SetRegimenFiscalACuentaTerceros(regimen);
}

// 01 is the SAT relation type for a credit note. The receivables filler overrides this method.
std::string TbrlCfdFiller::TipoRelacionDevolucion() { return "01"; }

// 07 is the SAT relation type for applying an advance. AgregaAnticipos uses this method only
// outside version 3.3, where it writes the same key directly.
std::string TbrlCfdFiller::TipoRelacionAnticipo() { return "07"; }

// Returns the first relation node and creates it if there is none. Code that only wants to know
// whether relations exist must test Empty() first, or it would leave an empty node behind.
TbrlCfdiRelacionadosCompSat& TbrlCfdFiller::NodoRelacionados33() {
    TbrlNodoCfdiRelacionadosCompSat& nodos = Comp().CfdiRelacionados();
    if (nodos.Empty()) nodos.Add();
    return nodos.Get(0);
}

// Skips a UUID that was already added through this method. The comparison is exact, so the same
// UUID in another letter case would count as a different one. FLstCfdiRecibidos holds what was
// added, and AgregaSustitucion33 empties it.
void TbrlCfdFiller::AgregaCfdiRelacionado(const std::string& UUID) {
    for (const std::string& u : FLstCfdiRecibidos)
        if (u == UUID) return;
    FLstCfdiRecibidos.push_back(UUID);
    NodoRelacionados33().Add().SetUUID(UUID);
}

// Collects the UUIDs of the documents being credited or returned and stops at the first row that
// is not a CFDI or is not stamped. By then earlier rows may already have been added, so after an
// exception the document must not be used.
void TbrlCfdFiller::CargaCfdiRelacionados(int /*DoctoId*/, const std::string& ClaveSistema) {
    const bool cargo = ClaveSistema == "CC";
    const char* noCfdi = cargo ? "El cargo que está acreditando no es un CFDI." : "La factura que está devolviendo no es un CFDI.";
    const char* sinUuid =
        cargo ? "El cargo que está acreditando no está certificado." : "La factura que está devolviendo aún no está certificada.";
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    // The caller must have opened the dataset for this document. It is not opened here, and a
    // closed or empty one is reported as a document that is not a CFDI.
    if (!d.Active() || d.Eof()) throw std::runtime_error(noCfdi);
    for (d.First(); !d.Eof(); d.Next()) {
        if (d.FieldByName("MODALIDAD_FACTURACION").AsString() != "CFDI") throw std::runtime_error(noCfdi);
        const std::string uuid = d.FieldByName("UUID").IsNull() ? std::string() : d.FieldByName("UUID").AsString();
        if (os::Trim(uuid).empty()) throw std::runtime_error(sinUuid);
        // -1 stands for no related document yet, so the first row's id is kept and later rows do
        // not replace it.
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = d.FieldByName("DOCTO_ID_RELACIONADO").AsInteger();
        // In 3.3 the UUID goes straight into the single node, without repeats. In 4.0 it waits in
        // a list until AgregaCfdiRelacionados is called with the relation type.
        if (EsVersion33())
            AgregaCfdiRelacionado(uuid);
        else
            FLstCfdiRelacionados.push_back(uuid);
    }
}

// Loading comes first, since the second call works on what the first one collected.
void TbrlCfdFiller::AgregaRelacionDevolucion(int DoctoId, const std::string& ClaveSistema) {
    CargaCfdiRelacionados(DoctoId, ClaveSistema);
    AgregaCfdiRelacionados(TipoRelacionDevolucion());
}

// Tells whether at least one line is a stock article or a kit with a stock component, and stops at
// the first one found. Names are built from the system key: CC gives the parameter DOCTO_CC_ID and
// the line field DOCTO_CC_DET_ID, so the SQL of both datasets must use those names.
bool TbrlCfdFiller::TieneConceptosInventariables(int DoctoId, const std::string& ClaveSistema) {
    TbrlDADataset& l = *FdtstConceptos;
    TbrlDADataset& a = *FdtstArticulo;
    TbrlDADataset& j = *FdtstJuegoArtAlm;
    TbrlCierraAlSalir c1{l}, c2{a}, c3{j};
    Abre(l, ("DOCTO_" + ClaveSistema + "_ID").c_str(), DoctoId);
    const std::string det = "DOCTO_" + ClaveSistema + "_DET_ID";
    for (l.First(); !l.Eof(); l.Next()) {
        Abre(a, "ARTICULO_ID", l.FieldByName("ARTICULO_ID").AsInteger());
        // A line whose article does not exist is passed over; it neither counts as stock nor stops
        // the search.
        if (a.Eof()) continue;
        if (a.FieldByName("ES_ALMACENABLE").AsString() == "S") return true;
        // A kit is judged by its parts: one row found for this line is enough.
        if (a.FieldByName("ES_JUEGO").AsString() == "S") {
            Abre(j, det.c_str(), l.FieldByName(det).AsInteger());
            if (!j.Eof()) return true;
        }
    }
    return false;
}

// Relates the selected advances that were billed as CFDI. The pending list is cleared at the
// start, even if there are no advances, so anything another step left in it must have been written
// before this call.
void TbrlCfdFiller::AgregaAnticipos() {
    FLstCfdiRelacionados.clear();
    if (!FDtstAnticipos) return;
    TbrlMemTable& t = *FDtstAnticipos;
    TbrlDAQuery& q = *FqryGetUUIDDocto;
    TbrlCierraAlSalir c{q};
    bool algun = false;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!t.FieldByName("SELECCIONADO").AsBoolean() || t.FieldByName("MODALIDAD_FACTURACION").AsString() != "CFDI")
            continue;
        const int id = t.FieldByName("DOCTO_CC_ID_ANT").AsInteger();
        q.Close();
        q.ParamByName("SISTEMA").SetAsString("CC");
        q.ParamByName("DOCTO_ID").SetAsInteger(id);
        q.Open();
        const std::string uuid = q.Eof() ? std::string() : q.FieldByName("UUID").AsString();
        // An advance without a stamped CFDI cannot be related.
        if (os::Trim(uuid).empty()) throw std::runtime_error("El anticipo que está aplicando no está certificado.");
        // Version 3.3 writes each UUID directly to its only node; 4.0 gathers them and writes one
        // relation after the loop.
        if (EsVersion33()) {
            TbrlCfdiRelacionadosCompSat& nodo = NodoRelacionados33();
            nodo.Add().SetUUID(uuid);
            // The single node can have only one type, so a type given by an earlier step stays and
            // the advances join it.
            if (nodo.TipoRelacion().empty()) nodo.SetTipoRelacion("07");
        } else {
            FLstCfdiRelacionados.push_back(uuid);
        }
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = id;
        FClaveSisDoctoRelacionado = "CC";
        algun = true;
    }
    // Without at least one advance taken, no relation is written, which avoids an empty node in
    // 4.0.
    if (!EsVersion33() && algun) AgregaCfdiRelacionados(TipoRelacionAnticipo());
}

// Runs a query whose parameters are all integers and returns it open. The caller has to close it,
// which the methods below do with a guard declared right after the call.
TbrlDADataset& TbrlCfdFiller::AbreCon(TbrlDADataset& Dataset,
                                      std::initializer_list<std::pair<const char*, int>> Params) {
    Dataset.Close();
    for (const auto& p : Params) Dataset.ParamByName(p.first).SetAsInteger(p.second);
    Dataset.Open();
    return Dataset;
}

// Looks up a company preference in two steps with the same query: first the PreferenciasEmpresa
// element under parent 0, then the named element under the id just found. A missing element or a
// null value gives an empty string, so the caller cannot tell these cases apart.
std::string TbrlCfdFiller::LeePreferenciaEmpresa(TbrlDAQuery& SpPreferEmpresa, const std::string& Nombre) {
    TbrlDAQuery& q = SpPreferEmpresa;
    TbrlCierraAlSalir c{q};
    q.Close();
    q.ParamByName("V_PADRE_ID").SetAsInteger(0);
    q.ParamByName("V_NOMBRE_ELEM").SetAsString("PreferenciasEmpresa");
    q.Open();
    if (q.Eof() || q.FieldByName("ELEMENTO_ID").IsNull()) return std::string();
    // The id is copied out before the query is closed, because the row it comes from is gone after
    // that.
    const int elemento = q.FieldByName("ELEMENTO_ID").AsInteger();
    q.Close();
    q.ParamByName("V_PADRE_ID").SetAsInteger(elemento);
    q.ParamByName("V_NOMBRE_ELEM").SetAsString(Nombre);
    q.Open();
    return q.Eof() || q.FieldByName("VALOR").IsNull() ? std::string() : q.FieldByName("VALOR").AsString();
}

// Returns the DATOS text of one additional record, or an empty string if it is missing or null. It
// uses the same dataset as the product key lookup in AgregaConceptoArticulo, so it must not be
// called while a row of that dataset is still being read.
std::string TbrlCfdFiller::LeeDatosAdicionales(const std::string& NomTabla, int ElemId, const std::string& TipoReg) {
    TbrlDADataset& a = *FdtstDatosAdicionales;
    TbrlCierraAlSalir ca{a};
    a.Close();
    a.ParamByName("NOM_TABLA").SetAsString(NomTabla);
    a.ParamByName("ELEM_ID").SetAsInteger(ElemId);
    a.ParamByName("TIPO_REG").SetAsString(TipoReg);
    a.Open();
    return a.Eof() || a.FieldByName("DATOS").IsNull() ? std::string() : a.FieldByName("DATOS").AsString();
}

// Adds the notes below the description the concept already has, so that description must be set
// first. Blank notes leave it untouched. The cleaning and the length limit run over the joined
// text, not over the notes alone.
void TbrlCfdFiller::AgregaNotas(TbrlConceptoCompSat& Concepto, const db::Field& Notas) {
    const std::string notas = os::Trim(LeeCampoAnsi(Notas));
    if (!notas.empty())
        Concepto.SetDescripcion(
            LimitaTexto(TbrlCompSatFuncs::EditaString(Concepto.Descripcion() + "\r\n" + notas, "Notas de la partida")));
}

// A number that does not begin with two digits cannot be dated and is accepted as recent. This
// test also keeps std::stoi from throwing on such text.
bool TbrlCfdFiller::PedimentoReciente(const std::string& Numero) {
    if (Numero.size() < 2 || !std::isdigit(static_cast<unsigned char>(Numero[0])) ||
        !std::isdigit(static_cast<unsigned char>(Numero[1])))
        return true;
    // The first two digits are read as the year and compared with the current one less ten: in a
    // year ending in 25 the limit is 15, so 15 passes and 14 does not.
    return std::stoi(Numero.substr(0, 2)) >= std::stoi(TDateTime::Now().Format("yy")) - 10;
}

// Reads from the current row to the end without going back to the first, so the caller passes the
// dataset open and positioned. Each row can produce a customs node, a piece of description text,
// or both.
void TbrlCfdFiller::AgregaPedimentos(TbrlDADataset& Pedimentos, TbrlConceptoCompSat& Concepto, bool CadaNotaEnSuLinea,
                                     const std::string& Fecha) {
    bool primero = true;
    for (; !Pedimentos.Eof(); Pedimentos.Next()) {
        bool patron = false;
        const std::string numero = TbrlCompSatFuncs::EditaString(
            TbrlCompSatFuncs::EditaPedimento(Pedimentos.FieldByName("CLAVE").AsString(), patron), "clave de la aduana");
        const db::Field& f = Pedimentos.FieldByName("FECHA");
        // A date given by the caller replaces that of every row. Without one, the row's own date
        // is used, or an empty text if it is null.
        const std::string fecha = !Fecha.empty() ? Fecha : f.IsNull() ? std::string() : f.AsDateTime().Format("yyyy-mm-dd");
        const db::Field& a = Pedimentos.FieldByName("ADUANA");
        const std::string aduana = TbrlCompSatFuncs::EditaString(a.IsNull() ? std::string() : a.AsString(), "aduana");
        // Only a number that sets the pattern flag and is over ten years old loses its node. Its
        // text still goes into the description below.
        if (!patron || PedimentoReciente(numero)) {
            TbrlPedimentoCompSat& i = Concepto.InformacionAduanera().Add();
            i.SetNumero(numero);
            i.SetFecha(fecha);
            i.SetAduana(aduana);
        }
        // SIN PEDIMENTO gets a node but no text. The first text starts on a new line and the next
        // ones follow after a semicolon, unless each must have its own line. The mark for the
        // first is cleared only when text is written, so a skipped row does not use it up.
        if (numero != "SIN PEDIMENTO") {
            Concepto.SetDescripcion(LimitaTexto(Concepto.Descripcion() + (primero || CadaNotaEnSuLinea ? "\r\n" : ";") +
                                                numero + "/" + fecha + "/" + aduana));
            primero = false;
        }
    }
}

void TbrlCfdFiller::ListaDiferenciasRetenciones(TbrlDADataset& TotalDetalle, const char* ParamDocto, int DoctoId,
                                                std::int64_t RetIva, std::int64_t RetIsr, TbrlListaValores& Lista) {
    TbrlDADataset& t = AbreCon(TotalDetalle, {{ParamDocto, DoctoId}});
    TbrlCierraAlSalir ct{t};
    for (; !t.Eof(); t.Next()) {
        const std::string letra = t.FieldByName("ID_INTERNO").IsNull() ? std::string() : t.FieldByName("ID_INTERNO").AsString();
        const double suma = t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
        const double documento = DeDiezMilesimos(letra == "I" ? RetIva : RetIsr);
        // The sum is rounded to cents only for the comparison. The listed difference uses the
        // unrounded sum, and is negative if the lines exceed the document.
        if (ComparaReales(Redondea(suma, 0.01L), documento, 0.01) != 0) Lista.Agrega(letra, documento - suma);
    }
}

// Does the same for transferred taxes, running the detail query once for each tax group of the
// document. A group is the combination of tax, calculation type, rate, unit amount and IVA type,
// and the list is keyed by ClaveGrupoImpuesto, so whoever reads it must build the key with the
// same function.
void TbrlCfdFiller::ListaDiferenciasTraslados(TbrlDADataset& Traslados, TbrlDAQuery& TotalDetalle, const char* ParamDocto,
                                              int DoctoId, bool ImporteComoMoneda, TbrlListaValores& Lista) {
    TbrlDADataset& t = AbreCon(Traslados, {{ParamDocto, DoctoId}});
    TbrlCierraAlSalir ct{t};
    TbrlDAQuery& q = TotalDetalle;
    TbrlCierraAlSalir cq{q};
    auto texto = [&t](const char* c) { return t.FieldByName(c).IsNull() ? std::string() : t.FieldByName(c).AsString(); };
    for (; !t.Eof(); t.Next()) {
        q.Close();
        q.ParamByName(ParamDocto).SetAsInteger(DoctoId);
        q.ParamByName("TIPO_CALC").SetAsString(texto("TIPO_CALC"));
        q.ParamByName("ID_INTERNO").SetAsString(texto("ID_INTERNO"));
        q.ParamByName("PCTJE_IMPUESTO").SetAsFloat(t.FieldByName("TASA").AsFloat());
        q.ParamByName("IMPORTE_UNITARIO_IMPUESTO").SetAsFloat(t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat());
        // Null is passed on as null and not as an empty text, because SQL treats them as different
        // values.
        if (t.FieldByName("TIPO_IVA").IsNull())
            q.ParamByName("TIPO_IVA").SetNull();
        else
            q.ParamByName("TIPO_IVA").SetAsString(t.FieldByName("TIPO_IVA").AsString());
        q.Open();
        // A group whose lines the query does not find (a null TIPO_IVA compares unequal)
        // gets no difference: the whole document amount would go onto one line.
        if (q.Eof() || q.FieldByName("IMPORTE_IMPUESTO").IsNull()) continue;
        const double suma = q.FieldByName("IMPORTE_IMPUESTO").AsFloat();
        // Converting to whole ten-thousandths and back leaves the amount with four decimals at
        // most. Otherwise the field is taken as it is.
        const double documento = ImporteComoMoneda ? DeDiezMilesimos(DiezMilesimos(t.FieldByName("IMPORTE_IMPUESTO")))
                                                   : t.FieldByName("IMPORTE_IMPUESTO").AsFloat();
        // For lines adding up to 10.004 and a document amount of 10.05, the comparison is 10.00
        // against 10.05 and the listed difference is 0.046.
        if (ComparaReales(Redondea(suma, 0.01L), documento, 0.01) != 0)
            Lista.Agrega(ClaveGrupoImpuesto(texto("ID_INTERNO"), texto("TIPO_CALC"), t.FieldByName("TASA").AsFloat(),
                                            t.FieldByName("IMPORTE_UNITARIO_IMPUESTO").AsFloat(), texto("TIPO_IVA")),
                         documento - suma);
    }
}

// Moves the UUIDs of the replaced documents from the pending list to the 3.3 node. The record of
// added UUIDs is cleared first so that those of an earlier document do not suppress new ones, and
// the pending list is cleared at the end so that a later step does not write them again.
void TbrlCfdFiller::AgregaSustitucion33(int DoctoId, const std::string& NomTabla, const std::string& TipoReg) {
    FLstCfdiRecibidos.clear();
    CargaSustitucion(DoctoId, NomTabla, TipoReg);
    for (const std::string& u : FLstCfdiRelacionados) AgregaCfdiRelacionado(u);
    FLstCfdiRelacionados.clear();
    // Empty() is asked first because NodoRelacionados33 would create the node. 04, the SAT type
    // for replacing earlier CFDIs, is set only if the node holds at least one UUID.
    if (!Comp().CfdiRelacionados().Empty() && NodoRelacionados33().Count() > 0) NodoRelacionados33().SetTipoRelacion("04");
}

// Closes as many as it can: a failure in one is swallowed and the loop goes on. The pointers must
// not be null, since catch does not protect against that.
void TbrlCfdFiller::CierraDatasets(const std::vector<TbrlDADataset*>& Datasets) {
    for (TbrlDADataset* d : Datasets) {
        try {
            d->Close();
        } catch (...) {
        }
    }
}

}  // namespace brl
