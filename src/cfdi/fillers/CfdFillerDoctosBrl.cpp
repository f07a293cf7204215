// Steps of the 4.0 filler root that the business-document kinds share: currency,
// receiver, place of issue, payment form, third party and related CFDIs.
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/fillers/CfdFillerBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {

namespace {

// These three RFCs identify no specific taxpayer, so AsignaReceptor takes the name and postal code
// from the address tables for them instead of asking AsignaDatosFiscalesReceptor.
bool EsRfcGenerico(const std::string& Rfc) {
    return Rfc == "AAA010101AAA" || Rfc == "XAXX010101000" || Rfc == "XEXX010101000";
}

// Strips blanks, tabs and line ends from both sides, so " 64000\r\n" gives "64000". Text made only
// of such characters gives an empty string, which is how the callers detect a required key that
// was filled with spaces.
std::string Recorta(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Returns the dataset closed, linked to the current transaction and ready for its parameters. The
// SQL is loaded only when the dataset is first created, so a later call with other text for the
// same member keeps the first statement.
TbrlDADataset& TbrlCfdFiller::DatasetDocto(std::unique_ptr<TbrlDADataset>& Dataset,
                                           std::initializer_list<const char*> Sql) {
    if (!Dataset) {
        Dataset = std::make_unique<TbrlDADataset>();
        for (const char* l : Sql) Dataset->SelectSQL() << l;
    }
    if (!FTransaction || !FTransaction->DefaultDatabase())
        throw std::runtime_error("Error: La base de datos no se ha asignado a la transacción del objeto de CfdFiller.");
    // Linking is repeated only when the transaction or its database has changed since the last
    // use, which lets one filler serve several transactions without recreating its datasets.
    if (Dataset->GetTransaction() != FTransaction || Dataset->GetDatabase() != FTransaction->DefaultDatabase())
        Enlaza(*Dataset);
    // A dataset left open by an earlier use is closed here, so the caller's next Open runs the
    // query again with the new parameter values.
    Dataset->Close();
    return *Dataset;
}

// Besides writing the currency, this sets FDecimalesSoportados and FFactorRedondeo, so it has to
// run before any step that rounds with them.
void TbrlCfdFiller::AsignaMoneda(int MonedaId, double TipoCambio) {
    TbrlDADataset& d = DatasetDocto(FdtstMoneda, {"SELECT A.*", "FROM MONEDAS A", "WHERE (A.MONEDA_ID = :MONEDA_ID)"});
    TbrlCierraAlSalir c{d};
    d.ParamByName("MONEDA_ID").SetAsInteger(MonedaId);
    d.Open();
    if (d.Eof()) throw std::runtime_error(std::string("Error en ") + FNombreClase + ": No existe la moneda.");
    FDecimalesSoportados = d.FieldByName("DECIMALES_SOPORTADOS").AsInteger();
    // The number of decimals is kept between 0 and 2: a currency recorded with 4 is handled with
    // 2, and a negative value counts as 0.
    if (FDecimalesSoportados > 2) FDecimalesSoportados = 2;
    if (FDecimalesSoportados < 0) FDecimalesSoportados = 0;
    // The factor is the smallest unit that is kept: 0 decimals give 1.0, 1 gives 0.1 and 2 gives
    // 0.01.
    FFactorRedondeo = FDecimalesSoportados == 0 ? 1.0 : (FDecimalesSoportados == 1 ? 0.1 : 0.01);
    // The local currency is written as MXN whatever its CLAVE_FISCAL holds, and the TipoCambio
    // argument is ignored.
    if (d.FieldByName("ES_MONEDA_LOCAL").AsString() == "S") {
        Comp().SetMoneda("MXN");
        return;
    }
    std::string clave = d.FieldByName("CLAVE_FISCAL").AsString();
    Comp().SetMoneda(clave);
    // XXX is the ISO code for no currency and MXN is the local one, so neither takes an exchange
    // rate.
    if (clave != "XXX" && clave != "MXN") Comp().SetTipoCambio(ImporteATexto(2, 0, TipoCambio));
}

// Needs the place of issue to be set already, because the two generic RFCs for the general public
// and for foreigners take their postal code from it. The address row supplies the RFC, the regime
// and the foreign tax data; the customer row only supplies a name. A missing address, an invalid
// RFC, or a blank postal code or regime stops the fill with an exception.
void TbrlCfdFiller::AsignaReceptor(int DirCliId, const std::string& UsoCfdi) {
    TbrlDADataset& dir = DatasetDocto(
        FdtstDirsCte, {"SELECT CLIENTE_ID, NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR,",
                       "COLONIA, POBLACION, REFERENCIA, CIUDAD_ID, CODIGO_POSTAL, RFC_CURP,",
                       "NOMBRE_CONSIG, ES_DIR_PPAL, TAX_ID, PAIS_ID, CLAVE_REGIMEN_FISCAL", "FROM DIRS_CLIENTES",
                       "WHERE DIR_CLI_ID = :DIR_CLI_ID"});
    TbrlCierraAlSalir cd{dir};
    dir.ParamByName("DIR_CLI_ID").SetAsInteger(DirCliId);
    dir.Open();
    if (dir.Eof())
        throw std::runtime_error(std::string("Error en ") + FNombreClase + ": No existe la dirección del cliente.");
    TbrlDADataset& cte =
        DatasetDocto(FdtstCliente, {"SELECT NOMBRE, SUJETO_IEPS FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID"});
    TbrlCierraAlSalir cc{cte};
    cte.ParamByName("CLIENTE_ID").SetAsInteger(dir.FieldByName("CLIENTE_ID").AsInteger());
    cte.Open();
    const std::string rfcLeido = dir.FieldByName("RFC_CURP").AsString();
    FValidadorRfc.SetRfc(rfcLeido);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error(std::string("Error en ") + FNombreClase + ", RFC del cliente incorrecto: " + rfcLeido);
    // From here on the standardized RFC is used, so the comparisons with the generic RFCs do not
    // depend on how it was typed in the catalogue.
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    TbrlReceptorCompSat& r = Comp().Receptor();
    r.SetRfc(rfc);
    if (!EsRfcGenerico(rfc)) {
        AsignaDatosFiscalesReceptor(rfc);
    } else {
        // The main address carries the customer's own name, and any other address carries its
        // consignee name. A main address whose customer row is not found yields an empty name.
        std::string nombre = dir.FieldByName("ES_DIR_PPAL").AsString() == "S" ? (cte.Eof() ? std::string() : cte.FieldByName("NOMBRE").AsString())
                                                                           : dir.FieldByName("NOMBRE_CONSIG").AsString();
        r.SetNombre(TbrlCompSatFuncs::EditaString(nombre, "nombre del cliente"));
        r.SetDomicilioFiscal(dir.FieldByName("CODIGO_POSTAL").AsString());
    }
    // This replaces the postal code read from the address a few lines above. AAA010101AAA is not
    // included: it keeps the code of its address and, below, also its own regime.
    if (rfc == "XAXX010101000" || rfc == "XEXX010101000") r.SetDomicilioFiscal(Comp().LugarExpedicion());
    if (Recorta(r.DomicilioFiscal()).empty())
        throw std::runtime_error("El código postal del receptor no ha sido indicado.");
    r.SetUsoCFDI(UsoCfdi);
    // 616 is the SAT regime key for no tax obligations. It is fixed for these two RFCs, so a blank
    // regime in their address does not stop the fill.
    std::string regimen = (rfc == "XAXX010101000" || rfc == "XEXX010101000")
                              ? std::string("616")
                              : dir.FieldByName("CLAVE_REGIMEN_FISCAL").AsString();
    if (Recorta(regimen).empty()) throw std::runtime_error("El régimen fiscal del receptor no ha sido indicado.");
    r.SetRegimenFiscal(regimen);
    // Only the foreign RFC carries a country of residence and a foreign tax number. A country that
    // is not found leaves the residence empty and raises no error.
    if (rfc == "XEXX010101000") {
        TbrlDADataset& pais = DatasetDocto(FqryPais, {"SELECT *", "FROM PAISES", "WHERE PAIS_ID = :PAIS_ID"});
        TbrlCierraAlSalir cp{pais};
        pais.ParamByName("PAIS_ID").SetAsInteger(dir.FieldByName("PAIS_ID").AsInteger());
        pais.Open();
        r.SetResidenciaFiscal(pais.Eof() ? std::string() : pais.FieldByName("CLAVE_FISCAL").AsString());
        r.SetNumRegIdTrib(dir.FieldByName("TAX_ID").AsString());
    }
}

// Writes only the postal code, which in CFDI stands for the whole place of issue. AsignaReceptor
// reads it back, so this step comes first.
void TbrlCfdFiller::AsignaLugarExpedicion(int LugarExpedicionId) {
    TbrlDADataset& d = DatasetDocto(
        FDtstLugarExpedicionDocto,
        {"SELECT NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR, COLONIA, POBLACION, REFERENCIA,",
         "  CIUDAD_ID, CODIGO_POSTAL, ES_PPAL, ZONA_HORARIA", "FROM LUGARES_EXPEDICION",
         "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID"});
    TbrlCierraAlSalir c{d};
    d.ParamByName("LUGAR_EXPEDICION_ID").SetAsInteger(LugarExpedicionId);
    d.Open();
    // The place's own postal code is used only if the row exists and is marked as not being the
    // main one. An unknown id therefore falls back to the company's postal code and is not an
    // error.
    const bool propio = !d.Eof() && d.FieldByName("ES_PPAL").AsString() == "N";
    std::string cp = propio ? d.FieldByName("CODIGO_POSTAL").AsString() : FContexto.DatosEmpresa().CodigoPostal();
    cp = TbrlCompSatFuncs::EditaString(cp, "código postal del domicilio del lugar de expedición");
    if (Recorta(cp).empty()) {
        // Each case has its own message because the user corrects the data in a different place:
        // the catalogue of places of issue or the company settings.
        if (propio)
            throw std::runtime_error(
                "El código postal del lugar de expedición no ha sido indicado.\r\nIndíquela en el catálogo de lugares "
                "de expedición.");
        throw std::runtime_error(
            "El código postal de la empresa no ha sido indicado..\r\nCorríjalo por medio del módulo Administración "
            "del sistema.");
    }
    Comp().SetLugarExpedicion(cp);
}

// Both payment fields are cleared first, so a value from an earlier document cannot remain if the
// load below fails. The manager is created on first use and gets its system key, table and
// transaction again on each call, before it loads.
void TbrlCfdFiller::AsignaFormaPago(int DoctoId, const std::string& ClaveSistema, const std::string& NomTablaDoctos) {
    Comp().SetFormaDePago("");
    Comp().SetNumCtaPago("");
    if (!FFormCobMgr) FFormCobMgr = std::make_unique<TbrlFormCobMgr>();
    FFormCobMgr->SetClaveSistema(ClaveSistema);
    FFormCobMgr->SetNomTablaDoctos(NomTablaDoctos);
    FFormCobMgr->SetTransaction(FTransaction);
    std::string desc, texto;
    if (!FFormCobMgr->CargaFormasCob(DoctoId, desc, texto))
        throw std::runtime_error(std::string("Error al llenar el método de pago en ") + FNombreClase +
                                 ".\r\nError: " + desc + "\r\nExcepcion: " + texto);
    TbrlMemTable& f = FFormCobMgr->DtstFormasCob();
    f.First();
    // A document with no recorded payment form gets 99, the SAT key for a form still to be
    // defined. Otherwise only the first row counts, however many forms the document has.
    if (f.Eof()) {
        Comp().SetFormaDePago("99");
        return;
    }
    std::string clave = f.FieldByName("CLAVE_FISCAL").AsString();
    if (Recorta(clave).empty())
        throw std::runtime_error("La clave de la forma de cobro no ha sido indicada.\r\nForma de cobro: " +
                                 f.FieldByName("NOM_FORMA_COBRO").AsString() +
                                 "\r\nIndíquela en el catálogo de formas de cobro.");
    Comp().SetFormaDePago(clave);
}

// The RFC and the regime come from TERCEROS_CO, while the name and postal code come from the
// taxpayer loader. A missing row is passed on as an empty RFC for the validator to judge. The node
// is filled step by step, so an exception can leave it partly written.
void TbrlCfdFiller::AsignaTercero(TbrlConceptoCompSat& Concepto, int TerceroCoId) {
    TbrlDADataset& d = DatasetDocto(FqryGetDatosTerceros, {"SELECT NOMBRE, RFC, TIPO_PERSONA, CLAVE_REGIMEN_FISCAL",
                                                           "FROM TERCEROS_CO", "WHERE TERCERO_CO_ID = :TERCERO_CO_ID"});
    TbrlCierraAlSalir c{d};
    d.ParamByName("TERCERO_CO_ID").SetAsInteger(TerceroCoId);
    d.Open();
    const std::string rfcLeido = d.Eof() ? std::string() : d.FieldByName("RFC").AsString();
    FValidadorRfc.SetRfc(rfcLeido);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error(std::string("Error en ") + FNombreClase + ", RFC del tercero incorrecto: " + rfcLeido);
    TbrlACuentaTercerosCompSat& t = Concepto.ACuentaTerceros();
    t.SetRfcACuentaTerceros(FValidadorRfc.RfcEstandarizado());
    bool error = false;
    std::string desc, texto;
    TBrlInfoContribuyente& info = FLoaderInfoContribuyenteLcoDB->Cargar(FValidadorRfc.RfcEstandarizado(), error, desc, texto);
    // The loader's error flag alone is not relied on: an empty name or postal code also stops the
    // fill.
    if (error || info.NombreFiscal().empty() || info.DomicilioFiscal().empty())
        throw std::runtime_error("Los datos fiscales del tercero deben ser indicados. " + desc);
    t.SetNombreACuentaTerceros(TbrlCompSatFuncs::EditaString(info.NombreFiscal(), "nombre del tercero"));
    t.SetDomicilioFiscalACuentaTerceros(info.DomicilioFiscal());
    std::string regimen = d.FieldByName("CLAVE_REGIMEN_FISCAL").AsString();
    if (Recorta(regimen).empty()) throw std::runtime_error("El régimen fiscal del tercero no ha sido indicado.");
    t.SetRegimenFiscalACuentaTerceros(regimen);
}

// Walks the advances held in memory and collects the UUID of each one that is selected and billed
// as CFDI; the others are skipped without error. The list is cleared even when there is no table
// of advances, so UUIDs of an earlier step do not remain in it.
void TbrlCfdFiller::AgregaAnticipos() {
    FLstCfdiRelacionados.clear();
    if (!FDtstAnticipos) return;
    TbrlMemTable& a = *FDtstAnticipos;
    TbrlDAQuery& q = *FqryGetUUIDDocto;
    TbrlCierraAlSalir cq{q};
    for (a.First(); !a.Eof(); a.Next()) {
        if (!a.FieldByName("SELECCIONADO").AsBoolean()) continue;
        if (a.FieldByName("MODALIDAD_FACTURACION").AsString() != "CFDI") continue;
        const int id = a.FieldByName("DOCTO_CC_ID_ANT").AsInteger();
        q.Close();
        q.ParamByName("SISTEMA").SetAsString("CC");
        q.ParamByName("DOCTO_ID").SetAsInteger(id);
        q.Open();
        std::string uuid = q.Eof() ? std::string() : q.FieldByName("UUID").AsString();
        // An advance without a stamped CFDI cannot be related.
        if (Recorta(uuid).empty())
            throw std::runtime_error("El anticipo que está aplicando no está certificado.");
        FLstCfdiRelacionados.push_back(uuid);
        // -1 means that no related document has been noted yet. The first advance sets the id and
        // later ones leave it alone, so with advances 10 and 12 it stays at 10.
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = id;
        FClaveSisDoctoRelacionado = "CC";
    }
    AgregaCfdiRelacionados(TipoRelacionAnticipo());
}

// Adds to FLstCfdiRelacionados without clearing it. One row that is not a CFDI, or has no UUID,
// rejects the whole document, and an empty result is an error as well. The system key only selects
// the wording: CC speaks of a charge, any other key of an invoice.
void TbrlCfdFiller::CargaCfdiRelacionados(int /*DoctoId*/, const std::string& ClaveSistema) {
    const bool cargo = ClaveSistema == "CC";
    const std::string noEsCfdi =
        cargo ? "El cargo que está acreditando no es un CFDI." : "La factura que está devolviendo no es un CFDI.";
    const std::string noCertificado = cargo ? "El cargo que está acreditando no está certificado."
                                            : "La factura que está devolviendo aún no está certificada.";
    if (!FDtstCfdiRelacionadosDevoluciones) throw std::runtime_error(noEsCfdi);
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    TbrlCierraAlSalir c{d};
    // The caller may have opened the dataset already, with its parameters set; it is then reused
    // from its first row.
    if (!d.Active()) d.Open();
    d.First();
    if (d.Eof()) throw std::runtime_error(noEsCfdi);
    for (; !d.Eof(); d.Next()) {
        if (d.FieldByName("MODALIDAD_FACTURACION").AsString() != "CFDI") throw std::runtime_error(noEsCfdi);
        if (d.FieldByName("UUID").IsNull() || Recorta(d.FieldByName("UUID").AsString()).empty())
            throw std::runtime_error(noCertificado);
        if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = d.FieldByName("DOCTO_ID_RELACIONADO").AsInteger();
        FLstCfdiRelacionados.push_back(d.FieldByName("UUID").AsString());
    }
}

// The UUIDs must be loaded before the relation is written. The type is asked through a virtual
// method, so a derived filler can change it without repeating these steps.
void TbrlCfdFiller::AgregaRelacionDevolucion(int DoctoId, const std::string& ClaveSistema) {
    CargaCfdiRelacionados(DoctoId, ClaveSistema);
    AgregaCfdiRelacionados(TipoRelacionDevolucion());
}

}  // namespace brl
