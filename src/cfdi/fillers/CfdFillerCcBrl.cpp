/*
 * Fills a CFDI from one accounts receivable document: FillFromDoc copies the header row into a
 * TDocto, settles date and time, then either refreshes a marked document or hands over to
 * LlenaCompleto. LlenaCompleto works in a fixed order, because relations can decide whose receiver
 * data is used and the concept lines leave behind the tax bases and first entries that the
 * document taxes need. Amounts are added as integers of ten-thousandths and become text when
 * written to the document. The 3.3 form and the other form share this path and branch on
 * FVersion33. The member datasets are reused between calls, so they are closed before new
 * parameters are set.
 */
#include "cfdi/fillers/CfdFillerCcBrl.h"

#include <cmath>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/fillers/ComplSatDonatFillerBrl.h"
#include "cfdi/fillers/ComplSatImpLocalFillerBrl.h"
#include "cfdi/fillers/ComplSatIneFillerBrl.h"
#include "cfdi/fillers/ComplSatNotariosFillerBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {

namespace {

// Text made up of blanks alone comes back empty, so callers can test a missing value with empty()
// after trimming.
std::string Recorta(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Database amounts as integers of ten-thousandths.
long long Diezmilesimos(const db::Field& f) { return f.IsNull() ? 0 : f.AsCurrency().Rescale(4).Unscaled(); }
// Undoes the scaling of Diezmilesimos: 12345 becomes 1.2345. Sums are done on the integers first,
// so binary fractions do not build up across lines.
long double Real(long long v) { return static_cast<long double>(v) / 10000.0L; }

// Text that does not start with a number, or is out of range, counts as 0 instead of stopping the
// fill. AgregaTrasladosDocto uses it to read back an amount already written as text.
long double Numero(const std::string& s) {
    try {
        return std::stold(s);
    } catch (const std::exception&) {
        return 0;
    }
}

// Indexed from zero, so a month number must be lowered by one before use. The order of the entries
// is the calendar order.
const char* const kMeses[] = {"ene", "feb", "mar", "abr", "may", "jun", "jul", "ago", "sep", "oct", "nov", "dic"};

// Builds dates such as 05/mar/2024 for concept descriptions. The month name comes from the fixed
// table, so it does not depend on regional settings.
std::string FechaCorta(TDateTime f) {
    int m = std::stoi(f.Format("m"));
    return f.Format("dd") + "/" + kMeses[(m - 1) % 12] + "/" + f.Format("yyyy");
}

}  // namespace

// Copy of the header row, so its dataset can be closed before the other queries run. The advance
// flag and the two SAT keys are not in that row; LlenaCompleto fills them in its own copy.
struct TbrlCfdFillerCc::TDocto {
    std::string Naturaleza, Folio, Descripcion, Nombre, NombreAbrev, NumCtaPredial, Tipo, IdInterno, DescConcepXml,
        CondicionPago, MetodoPago, UsoCfdi;
    // Zero stands for no id: a null third party, or a client query that returned no row.
    int LugarExpedicionId = 0, ClienteId = 0, TerceroCoId = 0, MonedaId = 0, DirCliId = 0;
    double TipoCambio = 1;
    // Any nature other than "C" is handled as a credit. Collections are told apart by Tipo, so
    // code for plain credits tests that both EsCargo and EsCobro are false.
    bool EsCargo() const { return Naturaleza == "C"; }
    bool EsCobro() const { return Tipo == "P"; }
    bool EsAnticipo = false;  // the concept read by the name query applies an advance
    std::string ClaveProdServ, ClaveUnidad;
};

// Prepares the SQL of the member datasets without opening them. The 3.3 branch needs the exact
// text "3.3"; any other version takes the other branch throughout the class.
TbrlCfdFillerCc::TbrlCfdFillerCc(const std::string& Version) : FVersion33(Version == "3.3") {
    if (FVersion33) FNombreClase = "TbrlCfd33Filler";
    // Pieces are appended in the order given, which lets a later statement add another condition
    // or the grouping to the same query.
    auto nueva = [](std::unique_ptr<TbrlDADataset>& d, std::initializer_list<const char*> sql) {
        d = std::make_unique<TbrlDADataset>();
        for (const char* l : sql) d->SelectSQL() << l;
    };
    // The inner join to the concept means a document without one is reported as nonexistent, while
    // the left join keeps documents that have no payment condition. TERCERO_CO_ID is absent from
    // the 3.3 column list, so reading it must be guarded by the same version test.
    nueva(FdtstDoctoCc,
          {"SELECT A.CONCEPTO_CC_ID, A.NATURALEZA_CONCEPTO, A.FOLIO, A.FECHA, A.HORA, A.LUGAR_EXPEDICION_ID, "
           "A.CLIENTE_ID, A.TIPO_CAMBIO, A.FECHA_HORA_CREACION, A.FECHA_HORA_ULT_MODIF, A.DESCRIPCION,",
           "  B.NOMBRE, B.NOMBRE_ABREV,",
           "  B.NUM_CTA_PREDIAL, B.TIPO, B.ID_INTERNO, B.DESC_CONCEP_XML, C.NOMBRE AS NOMBRE_CONDICION_PAGO,",
           FVersion33 ? "  A.METODO_PAGO_SAT, A.USO_CFDI" : "  A.METODO_PAGO_SAT, A.USO_CFDI, A.TERCERO_CO_ID ",
           "FROM DOCTOS_CC A", "JOIN CONCEPTOS_CC B", "ON A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID",
           "LEFT JOIN CONDICIONES_PAGO C", "ON A.COND_PAGO_ID = C.COND_PAGO_ID", "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ID"});
    nueva(FdtstDirClientes, {"SELECT DIR_CLI_ID, TAX_ID, PAIS_ID, RFC_CURP", "FROM DIRS_CLIENTES",
                             "WHERE CLIENTE_ID = :CLIENTE_ID", "      AND ES_DIR_PPAL = 'S'"});
    nueva(FdtstMonedas, {"SELECT MONEDA_ID", "FROM CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"});
    // Gives one row per tax group, with transferred taxes of internal ids V and P. The condition
    // on amount plus tax above zero matches the lines that AgregaConceptos skips for credits, so
    // both sides cover the same credit lines.
    nueva(FdtstTraslados,
          {"SELECT B.PCTJE_IMPUESTO as TASA, SUM(B.IMPUESTO) AS IMPUESTO, C.TIPO_CALC, B.ID_INTERNO,",
           "       C.TIPO_IVA, SUM(A.IMPORTE) AS IMPORTE, C.IMPORTE_UNITARIO", "FROM IMPORTES_DOCTOS_CC A",
           "LEFT JOIN IMPTOS_PARTIDA_DOCTO_CC(A.IMPTE_DOCTO_CC_ID, '') B",
           "ON A.IMPTE_DOCTO_CC_ID = B.IMPTE_DOCTO_CC_ID", "JOIN IMPUESTOS C", "ON B.IMPUESTO_ID = C.IMPUESTO_ID",
           "WHERE A.DOCTO_CC_ID = :DOCTO_CC_ID", "      AND (A.IMPORTE + A.IMPUESTO) > 0",
           "      AND B.TIPO_IMPUESTO = 'I'", "      AND B.ID_INTERNO IN ('V', 'P')"});
    // Drops IVA type 4 from the 3.3 document taxes. The IS NULL test is needed because in SQL a
    // null type compared with '4' is not true, and taxes without an IVA type would be lost.
    if (FVersion33) FdtstTraslados->SelectSQL() << "      AND (C.TIPO_IVA IS NULL OR C.TIPO_IVA <> '4')";
    // Added last because the optional 3.3 condition above still belongs to the WHERE clause.
    FdtstTraslados->SelectSQL() << "GROUP BY B.PCTJE_IMPUESTO, B.ID_INTERNO, C.TIPO_CALC, C.TIPO_IVA, C.IMPORTE_UNITARIO";
    nueva(FdtstCargoAcr, {"SELECT A.FOLIO, A.FECHA, B.NOMBRE_ABREV AS NOMBRE", "FROM DOCTOS_CC A", "JOIN CONCEPTOS_CC B",
                          "ON (A.DOCTO_CC_ID = :DOCTO_CC_ACR_ID", "    AND A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID)"});
    // The ordering fixes which line is first in a tax group, and that line is the one that absorbs
    // the rounding difference.
    nueva(FdtstImptesDocto,
          {"SELECT DOCTO_CC_ACR_ID, IMPORTE, IVA_RETENIDO, ISR_RETENIDO, IMPUESTO, IMPTE_DOCTO_CC_ID",
           "FROM IMPORTES_DOCTOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_CC_ID", "ORDER BY IMPTE_DOCTO_CC_ID"});
    nueva(FqryNomConcepto, {"SELECT A.NOMBRE, A.CLAVE_PRODSERV_SAT, A.CLAVE_UMED_SAT, A.ID_INTERNO",
                            "FROM CONCEPTOS_CC A", "JOIN DOCTOS_CC B", "ON (A.CONCEPTO_CC_ID = B.CONCEPTO_CC_ID)",
                            "WHERE DOCTO_CC_ID = :DOCTO_CC_ID"});
    // Reads transferred and withheld taxes of a line together; TIPO tells them apart when
    // AgregaConceptos writes them.
    nueva(FdtstImptosConceptos,
          {"SELECT A.IMPTE_DOCTO_CC_IMPTO_ID, A.IMPTE_DOCTO_CC_ID, A.IMPUESTO_ID,",
           "             A.IMPORTE, A.PCTJE_IMPUESTO, A.IMPUESTO, C.TIPO, C.ID_INTERNO,",
           "             B.TIPO_CALC, B.IMPORTE_UNITARIO, B.TIPO_IVA", "      FROM IMPORTES_DOCTOS_CC_IMPTOS A",
           "      JOIN IMPUESTOS B", "      ON (A.IMPUESTO_ID = B.IMPUESTO_ID)", "      JOIN TIPOS_IMPUESTOS C",
           "      ON (B.TIPO_IMPTO_ID = C.TIPO_IMPTO_ID)", "      WHERE (A.IMPTE_DOCTO_CC_ID = :V_IMPTE_DOCTO_CC_ID)",
           "        AND (C.ID_INTERNO IN ('I','S','V','P'))", "      ORDER BY A.IMPTE_DOCTO_CC_IMPTO_ID"});
    nueva(FqryGetInfoCargoCobro, {"SELECT *", "FROM GET_INFO_CARGO_COBRO (:CARGO_ID)"});
    nueva(FqryListaCargos,
          {"SELECT *", "FROM LISTA_CARGOS_COMPL_PAGOS(:V_COBRO_ID, :V_FECHA, :V_IGNORAR_CREDITO_ID, :V_INCLUIR_XLIB)"});
    nueva(FqryLibresClientes, {"SELECT *", "FROM LIBRES_CLIENTES", "WHERE CLIENTE_ID=:CLIENTE_ID"});
    // Takes charges that received a credited amount above zero. The left join keeps a charge in
    // the result even if it has no CFDI information.
    nueva(FDtstCfdiRelacionadosDevoluciones,
          {"SELECT B.MODALIDAD_FACTURACION, B.UUID, A.DOCTO_CC_ACR_ID AS DOCTO_ID_RELACIONADO",
           "FROM CARGOS_ACREDITADOS_CC(:DOCTO_ID) A", "LEFT JOIN GET_INFO_CARGO_COBRO(A.DOCTO_CC_ACR_ID) B",
           "ON (A.DOCTO_CC_ACR_ID = B.CARGO_ID) ", "WHERE A.IMPORTE_ACREDITADO > 0.0"});
}

TbrlCfdFillerCc::~TbrlCfdFillerCc() {
    for (auto* d : {&FdtstDoctoCc, &FdtstDirClientes, &FdtstMonedas, &FdtstTraslados, &FdtstCargoAcr,
                    &FdtstImptesDocto, &FqryNomConcepto, &FdtstImptosConceptos, &FqryGetInfoCargoCobro,
                    &FqryListaCargos, &FqryLibresClientes, &FDtstCfdiRelacionadosDevoluciones}) {
        // The try block sits inside the loop so that one failing Close does not keep the rest from
        // being closed, and no exception leaves the destructor, which would end the program.
        try {
            (*d)->Close();
        } catch (...) {
        }
    }
}

// Setting the current transaction again does nothing. A new one goes to the base class first, then
// to this class's datasets and helper fillers, so they work within the same transaction.
void TbrlCfdFillerCc::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    TbrlCfdFiller::SetTransaction(Value);
    for (auto* d : {&FdtstDoctoCc, &FdtstDirClientes, &FdtstMonedas, &FdtstTraslados, &FdtstCargoAcr,
                    &FdtstImptesDocto, &FqryNomConcepto, &FdtstImptosConceptos, &FqryGetInfoCargoCobro,
                    &FqryListaCargos, &FqryLibresClientes, &FDtstCfdiRelacionadosDevoluciones})
        Enlaza(**d);
    // The payments filler may not exist yet. In that case nothing is lost, since Pagos() hands it
    // the current transaction when it is requested.
    if (FComplSatPagosFiller) FComplSatPagosFiller->SetTransaction(Value);
    FComplementos.SetTransaction(Value);
}

// Creates the payments filler on first use, so documents that are not collections do not need one.
// The transaction is passed on at each request.
TbrlComplSatPagosFiller& TbrlCfdFillerCc::Pagos() {
    if (!FComplSatPagosFiller) FComplSatPagosFiller = std::make_unique<TbrlComplSatPagosFiller>("CC");
    FComplSatPagosFiller->SetTransaction(FTransaction);
    return *FComplSatPagosFiller;
}

// Internal id "C" marks the application of an advance, which the SAT catalogue codes as 07; other
// credits use 01, a credit note. LlenaCompleto must load FIdInternoNomConcepto before relations
// are built.
std::string TbrlCfdFillerCc::TipoRelacionDevolucion() { return FIdInternoNomConcepto == "C" ? "07" : "01"; }

// Depends on FTipoConcepto, which FillFromDoc stores before any relation is built. Type "T" gives
// 01 and other types give 07, the same choice AgregaRelaciones33 makes for advances.
std::string TbrlCfdFillerCc::TipoRelacionAnticipo() { return FTipoConcepto == "T" ? "01" : "07"; }

// Opens the query of credited charges for this document before the base method runs, and leaves it
// open for that call. Outside 3.3 the list of UUIDs is emptied here; for 3.3 AgregaRelaciones33
// empties it before calling.
void TbrlCfdFillerCc::CargaCfdiRelacionados(int DoctoId, const std::string& ClaveSistema) {
    if (!FVersion33) FLstCfdiRelacionados.clear();
    TbrlDADataset& d = *FDtstCfdiRelacionadosDevoluciones;
    d.Close();
    d.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    d.Open();
    TbrlCfdFiller::CargaCfdiRelacionados(DoctoId, ClaveSistema);
}

// Checks both SAT keys before the base method adds anything, so a missing key stops the fill
// without leaving a half-made concept. The returned reference is the concept to which callers
// attach taxes, third party and property account.
TbrlConceptoCompSat& TbrlCfdFillerCc::AgregaConcepto(const std::string& ClaveProdServ,
                                                     const std::string& NoIdentificacion, double Descuento,
                                                     double ValorUnitario, const std::string& Descripcion,
                                                     const std::string& Unidad, const std::string& ClaveUnidad,
                                                     double Cantidad) {
    if (ClaveProdServ.empty())
        throw std::runtime_error(
            "La clave de servicio del concepto no ha sido indicada.\r\nIndíquela en el catálogo de conceptos.");
    if (ClaveUnidad.empty())
        throw std::runtime_error(
            "La clave de unidad del servicio del concepto no ha sido indicada.\r\nIndíquela en el catálogo de "
            "artículos.");
    TbrlConceptoCompSat& c = TbrlCfdFiller::AgregaConcepto(ClaveProdServ, NoIdentificacion, Descuento, ValorUnitario,
                                                           Descripcion, Unidad, ClaveUnidad, Cantidad);
    // ObjetoImp is not an attribute of the 3.3 schema, so the value is blanked before the concept
    // is returned.
    if (FVersion33) c.SetObjetoImp("");
    return c;
}

// The 3.3 form writes the document tax itself and drops Base, because its document-level transfers
// have no base attribute. The other form goes entirely through the base class.
void TbrlCfdFillerCc::AgregaTraslado(const std::string& Impuesto, const std::string& TipoFactor, double Tasa,
                                     double Importe, double Base) {
    if (!FVersion33) {
        TbrlCfdFiller::AgregaTraslado(Impuesto, TipoFactor, Tasa, Importe, Base);
        return;
    }
    TbrlImpuestoCompSat& i = Comp().Impuestos().Traslados().Add();
    i.SetImpuesto(TbrlCompSatFuncs::EditaString(Impuesto, "clave del impuesto"));
    i.SetTipoFactor(TbrlCompSatFuncs::EditaString(TipoFactor, "tipo factor del impuesto"));
    // The rate is written with six decimals, whereas the amount below follows the decimals
    // supported for the document.
    i.SetTasa(ImporteATexto(6, 0.000001, Tasa));
    i.SetImporte(ImporteATexto(FDecimalesSoportados, 0.000001, Importe));
}

// Lines and document taxes build their key here from the same five values. That shared key is what
// lets AgregaTrasladosDocto find the bases and first entries collected by AgregaConceptos; a
// different key on either side would break the match silently.
std::string TbrlCfdFillerCc::GrupoBase(const std::string& IdInterno, const std::string& TipoCalc, long double Tasa,
                                       long double ImporteUnitario, const std::string& TipoIva) const {
    return TbrlComplSatPagosFiller::ClaveLista(IdInterno, TipoCalc, Tasa, ImporteUnitario, TipoIva);
}

// Entry point for one document. It clears what an earlier fill left behind: -1 means no related
// document, and tax bases from another document would otherwise be added to this one.
void TbrlCfdFillerCc::FillFromDoc(int DoctoId) {
    FDoctoIdRelacionado = -1;
    FListaTotBasesImptos.clear();
    TbrlDADataset& q = *FdtstDoctoCc;
    // Closes the dataset on leaving the scope, including when an exception is thrown further down.
    TbrlCierraAlSalir cq{q};
    q.Close();
    q.ParamByName("DOCTO_CC_ID").SetAsInteger(DoctoId);
    q.Open();
    if (q.Eof())
        throw std::runtime_error(std::string("Error en ") + (FVersion33 ? "TbrlCfd33FillerCc" : "TbrlCfdFillerCc") +
                                 ": No existe el documento de Cuentas por cobrar.");
    TDocto d;
    d.Naturaleza = q.FieldByName("NATURALEZA_CONCEPTO").AsString();
    d.Folio = q.FieldByName("FOLIO").AsString();
    d.Descripcion = q.FieldByName("DESCRIPCION").AsString();
    d.Nombre = q.FieldByName("NOMBRE").AsString();
    d.NombreAbrev = q.FieldByName("NOMBRE_ABREV").AsString();
    d.NumCtaPredial = q.FieldByName("NUM_CTA_PREDIAL").AsString();
    d.Tipo = q.FieldByName("TIPO").AsString();
    d.IdInterno = q.FieldByName("ID_INTERNO").AsString();
    d.DescConcepXml = q.FieldByName("DESC_CONCEP_XML").AsString();
    d.CondicionPago = q.FieldByName("NOMBRE_CONDICION_PAGO").AsString();
    d.MetodoPago = q.FieldByName("METODO_PAGO_SAT").AsString();
    d.UsoCfdi = q.FieldByName("USO_CFDI").AsString();
    d.LugarExpedicionId = q.FieldByName("LUGAR_EXPEDICION_ID").AsInteger();
    d.ClienteId = q.FieldByName("CLIENTE_ID").AsInteger();
    d.TipoCambio = q.FieldByName("TIPO_CAMBIO").AsFloat();
    // The column is selected outside 3.3, so the version test must come first. A null leaves
    // TerceroCoId at 0, and LlenaCompleto then assigns no third party.
    if (!FVersion33 && !q.FieldByName("TERCERO_CO_ID").IsNull()) d.TerceroCoId = q.FieldByName("TERCERO_CO_ID").AsInteger();
    TDateTime fecha = q.FieldByName("FECHA").AsDateTime(), hora = q.FieldByName("HORA").AsDateTime();
    q.Close();
    // These three values are kept as members for methods that do not receive a TDocto, such as
    // TipoRelacionAnticipo, and for the tax code that depends on FEsCreditoIva.
    FTipoConcepto = d.Tipo;
    FEsPago = d.EsCobro();
    // Internal id "E" selects the IVA credit path: concept value and discount cancel out, IVA is
    // written at 0.08, and subtotal and discount are set to 0.
    FEsCreditoIva = d.IdInterno == "E";
    {
        TbrlDADataset& m = *FdtstMonedas;
        TbrlCierraAlSalir cm{m};
        m.Close();
        m.ParamByName("CLIENTE_ID").SetAsInteger(d.ClienteId);
        m.Open();
        d.MonedaId = m.Eof() ? 0 : m.FieldByName("MONEDA_ID").AsInteger();
        TbrlDADataset& dir = *FdtstDirClientes;
        TbrlCierraAlSalir cd{dir};
        dir.Close();
        dir.ParamByName("CLIENTE_ID").SetAsInteger(d.ClienteId);
        dir.Open();
        d.DirCliId = dir.Eof() ? 0 : dir.FieldByName("DIR_CLI_ID").AsInteger();
    }
    if (d.EsCobro()) {
        // A collection is dated at the local time of its place of issue.
        std::string zona;
        TbrlDADataset& l = DatasetDocto(FDtstLugarExpedicionDocto,
                                        {"SELECT NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR, COLONIA, POBLACION, REFERENCIA,",
                                         "  CIUDAD_ID, CODIGO_POSTAL, ES_PPAL, ZONA_HORARIA", "FROM LUGARES_EXPEDICION",
                                         "WHERE LUGAR_EXPEDICION_ID = :LUGAR_EXPEDICION_ID"});
        TbrlCierraAlSalir cl{l};
        l.ParamByName("LUGAR_EXPEDICION_ID").SetAsInteger(d.LugarExpedicionId);
        l.Open();
        // A place of issue without a row leaves the zone text empty, and the local date and time
        // are still requested with it.
        if (!l.Eof()) zona = l.FieldByName("ZONA_HORARIA").AsString();
        l.Close();
        TbrlFechaServidor& fs = FContexto.FechaServidor();
        const std::string zonaEmpresa = FContexto.DatosEmpresa().ZonaHoraria();
        // For a collection both values replace the FECHA and HORA read from the document; other
        // documents keep the stored ones.
        fecha = fs.GetFechaLocal(TDateTime(0), zonaEmpresa, zona);
        hora = fs.GetHoraLocal(TDateTime(0), zonaEmpresa, zona);
    }
    // This folio text is a marker for a document that was already filled. Folio, date and, outside
    // 3.3, the payments complement of a collection are renewed; concepts, taxes and receiver are
    // left as they are.
    if (Comp().Folio() == "@LlenadoFinal") {
        AsignaSerieFolio(d.Folio);
        if (d.EsCobro() && !FVersion33) {
            // The flag is set before the complement is added, and the document passes its own id
            // as the origin too, unlike the full fill, which passes FDoctoOrigId.
            Pagos().SetLlenadoFinal(true);
            Pagos().AgregaComplemento(Comp(), DoctoId, DoctoId);
        }
        AsignaFechaHora(fecha, hora);
        return;
    }
    LlenaCompleto(DoctoId, d, fecha, hora);
}

// Replaces the client's receiver data with the data recorded for a charge. The row may come from
// either FqryListaCargos or FqryGetInfoCargoCobro, so both must supply the same receiver columns.
// The RFC is validated before anything is written, so a bad one leaves the receiver unchanged.
void TbrlCfdFillerCc::AplicaReceptorCargo(TbrlDADataset& Fila) {
    const std::string rfcLeido = Fila.FieldByName("RFC_RECEPTOR").AsString();
    FValidadorRfc.SetRfc(rfcLeido);
    if (!FValidadorRfc.RfcValido())
        throw std::runtime_error(std::string("Error en ") + FNombreClase + ", RFC del cliente incorrecto: " + rfcLeido);
    TbrlReceptorCompSat& r = Comp().Receptor();
    const std::string rfc = FValidadorRfc.RfcEstandarizado();
    r.SetRfc(rfc);
    if (FVersion33) {
        r.SetNombre(Fila.FieldByName("NOMBRE_RECEPTOR").AsString());
        return;
    }
    // For these RFCs the name and postal code are taken from the charge row instead of being
    // looked up by RFC. XAXX010101000 is the SAT's generic RFC for the general public and
    // XEXX010101000 the one for foreign residents.
    if (rfc == "AAA010101AAA" || rfc == "XAXX010101000" || rfc == "XEXX010101000") {
        r.SetNombre(Fila.FieldByName("NOMBRE_RECEPTOR").AsString());
        r.SetDomicilioFiscal(Fila.FieldByName("CODIGO_POSTAL_RECEPTOR").AsString());
    } else {
        AsignaDatosFiscalesReceptor(rfc);
    }
    // Runs after the branch above on purpose: for the two generic RFCs the receiver's postal code
    // must equal the place of issue, so it overrides the row's value. LugarExpedicion must
    // therefore be assigned beforehand.
    if (rfc == "XAXX010101000" || rfc == "XEXX010101000") r.SetDomicilioFiscal(Comp().LugarExpedicion());
    r.SetRegimenFiscal(Fila.FieldByName("REGIMEN_FISCAL_RECEPTOR").AsString());
}

// Gathers 3.3 relations from credited charges, substituted documents and applied advances, in that
// order, into a single node. As there is one node there is one relation type, and the order
// decides which type remains.
void TbrlCfdFillerCc::AgregaRelaciones33(int DoctoId, const TDocto& D) {
    // One relation node, created when the first UUID arrives.
    auto nodo = [this]() -> TbrlCfdiRelacionadosCompSat& {
        if (Comp().CfdiRelacionados().Count() == 0) Comp().CfdiRelacionados().Add();
        return Comp().CfdiRelacionados().Get(0);
    };
    // Adds UUIDs that the node does not hold yet, compared as exact text. An empty list returns
    // before nodo() is called, so no empty relation node is created.
    auto agrega = [&](const std::vector<std::string>& uuids, const std::string& tipo, bool reemplaza) {
        if (uuids.empty()) return;
        TbrlCfdiRelacionadosCompSat& n = nodo();
        if (reemplaza || n.TipoRelacion().empty()) n.SetTipoRelacion(tipo);
        for (const std::string& uuid : uuids) {
            bool repetido = false;
            for (const TbrlCfdiRelacionadoCompSat& r : n) repetido = repetido || r.UUID() == uuid;
            if (!repetido) n.Add().SetUUID(uuid);
        }
    };
    // Plain credits relate to the charges they credit. Both lists are emptied here because the 3.3
    // path of CargaCfdiRelacionados does not do it.
    if (!D.EsCargo() && !D.EsCobro()) {
        FLstCfdiRelacionados.clear();
        FLstCfdiRecibidos.clear();
        // The 3.3 root puts each accepted UUID straight into the one node.
        CargaCfdiRelacionados(DoctoId, "CC");
        if (Comp().CfdiRelacionados().Count() > 0 && !FLstCfdiRecibidos.empty())
            nodo().SetTipoRelacion(D.EsAnticipo ? "07" : "01");
    }
    // A substitution sets type 04, the SAT code for replacing an earlier CFDI, even if the node
    // already had another type.
    if (D.EsCargo() || D.EsCobro()) {
        CargaSustitucion(DoctoId, "DOCTOS_CC", "3");
        agrega(FLstCfdiRelacionados, "04", true);
    }
    if (D.EsCargo() && (D.Tipo == "T" || D.Tipo == "V") && FDtstAnticipos) {
        // Substitution UUIDs are already in the node by now. Without this clear they would be
        // added a second time in the loop below.
        FLstCfdiRelacionados.clear();
        TbrlDAQuery& q = *FqryGetUUIDDocto;
        TbrlCierraAlSalir cq{q};
        TbrlMemTable& a = *FDtstAnticipos;
        // Advances that are not selected, or that were not invoiced as CFDI, are passed over. A
        // selected CFDI advance without a UUID stops the fill, since it cannot be related.
        for (a.First(); !a.Eof(); a.Next()) {
            if (!a.FieldByName("SELECCIONADO").AsBoolean() || a.FieldByName("MODALIDAD_FACTURACION").AsString() != "CFDI")
                continue;
            const int id = a.FieldByName("DOCTO_CC_ID_ANT").AsInteger();
            q.Close();
            q.ParamByName("SISTEMA").SetAsString("CC");
            q.ParamByName("DOCTO_ID").SetAsInteger(id);
            q.Open();
            const std::string uuid = q.Eof() ? std::string() : q.FieldByName("UUID").AsString();
            if (Recorta(uuid).empty()) throw std::runtime_error("El anticipo que está aplicando no está certificado.");
            FLstCfdiRelacionados.push_back(uuid);
            // The first applied advance becomes the related document, and LlenaCompleto later
            // takes the receiver from it. Further advances add their UUID without changing this
            // choice.
            if (FDoctoIdRelacionado == -1) FDoctoIdRelacionado = id;
            FClaveSisDoctoRelacionado = "CC";
        }
        if (!FLstCfdiRelacionados.empty()) {
            TbrlCfdiRelacionadosCompSat& n = nodo();
            // Type "T" forces 01, even over an earlier 04. For a "V" charge 07 is used when no
            // type is set, so one that both substitutes a document and applies an advance keeps
            // 04.
            if (D.Tipo == "T") n.SetTipoRelacion("01");
            if (n.TipoRelacion().empty()) n.SetTipoRelacion("07");
            for (const std::string& u : FLstCfdiRelacionados) n.Add().SetUUID(u);
        }
    }
}

// Fills the whole document. A collection ends early with a zero-value concept and the payments
// complement; other documents go on to concepts, withholdings, transfers, totals and complements.
// The incoming header is copied because keys and the advance flag are added to it here.
void TbrlCfdFillerCc::LlenaCompleto(int DoctoId, const TDocto& Dc, TDateTime Fecha, TDateTime Hora) {
    TDocto d = Dc;
    TbrlCompSat& c = Comp();
    // A 3.3 issuer has no fiscal address.
    if (FVersion33) c.Emisor().DomicilioFiscal().Clear();
    // Blanks ObjetoImp on the 3.3 concepts when the method is left, whether by the early return
    // for collections, the normal end or an exception. This catches values set after
    // AgregaConcepto had cleared them, for instance while taxes were being attached.
    struct SinObjetoImp {
        TbrlCfdFillerCc& f;
        ~SinObjetoImp() {
            if (!f.FVersion33 || !f.FComp) return;
            for (TbrlConceptoCompSat& k : f.FComp->Conceptos()) k.SetObjetoImp("");
        }
    } sinObjetoImp{*this};
    AsignaFechaHora(Fecha, Hora);
    AsignaLugarExpedicion(d.LugarExpedicionId);
    if (d.EsCargo() && !Recorta(d.CondicionPago).empty()) c.SetCondicionesDePago(Recorta(d.CondicionPago));
    {
        TbrlDADataset& n = *FqryNomConcepto;
        TbrlCierraAlSalir cn{n};
        n.Close();
        n.ParamByName("DOCTO_CC_ID").SetAsInteger(DoctoId);
        n.Open();
        // Must be loaded before the relations, because TipoRelacionDevolucion reads this member to
        // choose between 07 and 01.
        FIdInternoNomConcepto = n.Eof() ? std::string() : n.FieldByName("ID_INTERNO").AsString();
        d.ClaveUnidad = n.Eof() ? std::string() : n.FieldByName("CLAVE_UMED_SAT").AsString();
        d.ClaveProdServ = n.Eof() ? std::string() : n.FieldByName("CLAVE_PRODSERV_SAT").AsString();
    }
    d.EsAnticipo = FIdInternoNomConcepto == "C";
    // Advance applications and collections use the fixed SAT keys for billing services and
    // activity instead of those of the catalogue. Blank catalogue keys therefore do not trigger
    // the errors in AgregaConcepto for them.
    if (d.EsAnticipo || d.EsCobro()) {
        d.ClaveUnidad = "ACT";
        d.ClaveProdServ = "84111506";
    }
    {
        TbrlDADataset& a = *FdtstDatosAdicionales;
        TbrlCierraAlSalir ca{a};
        a.Close();
        a.ParamByName("NOM_TABLA").SetAsString("DOCTOS_CC");
        a.ParamByName("ELEM_ID").SetAsInteger(DoctoId);
        // Record type 4 holds the confirmation text. With no row, or with empty text, the
        // attribute is not touched.
        a.ParamByName("TIPO_REG").SetAsString("4");
        a.Open();
        if (!a.Eof() && !a.FieldByName("DATOS").AsString().empty()) c.SetConfirmacion(a.FieldByName("DATOS").AsString());
    }
    // Relations come before the receiver because they can set FDoctoIdRelacionado, which is tested
    // below to decide whether the receiver comes from the related charge.
    if (FVersion33) {
        AgregaRelaciones33(DoctoId, d);
    } else {
        if (!d.EsCargo() && !d.EsCobro()) AgregaRelacionDevolucion(DoctoId, "CC");
        if (d.EsCargo() && (d.Tipo == "T" || d.Tipo == "V")) AgregaAnticipos();
        AgregaSustitucion(DoctoId, "CC", "3");
    }
    // XXX is the code for no currency. A payment CFDI has zero totals, and the real currency and
    // amounts travel in its complement.
    if (d.EsCobro())
        c.SetMoneda("XXX");
    else
        AsignaMoneda(d.MonedaId, d.TipoCambio);
    if ((d.EsCargo() && d.Tipo != "T") || (!d.EsCargo() && d.Tipo == "T"))
        c.SetTipoDeComprobante("I");
    else
        c.SetTipoDeComprobante(d.EsCobro() ? "P" : "E");
    c.SetMetodoDePago(d.EsCobro() ? std::string() : d.MetodoPago);
    // A collection leaves the payment form empty at document level, and an advance application
    // uses 30, the SAT code for applying advances. Other documents look up their own form.
    if (d.EsCobro())
        c.SetFormaDePago("");
    else if (d.EsAnticipo)
        c.SetFormaDePago("30");
    else
        AsignaFormaPago(DoctoId, "CC", "DOCTOS_CC");
    if (!FVersion33) c.SetExportacion("01");
    if (FVersion33) {
        // Receiver of a 3.3 document: the address's RFC and name, use, foreign residence.
        TbrlDADataset& dir = DatasetDocto(
            FdtstDirsCte, {"SELECT CLIENTE_ID, NOMBRE_CALLE, NUM_EXTERIOR, NUM_INTERIOR,",
                           "COLONIA, POBLACION, REFERENCIA, CIUDAD_ID, CODIGO_POSTAL, RFC_CURP,",
                           "NOMBRE_CONSIG, ES_DIR_PPAL, TAX_ID, PAIS_ID", "FROM DIRS_CLIENTES",
                           "WHERE DIR_CLI_ID = :DIR_CLI_ID"});
        TbrlCierraAlSalir cd{dir};
        dir.ParamByName("DIR_CLI_ID").SetAsInteger(d.DirCliId);
        dir.Open();
        if (dir.Eof()) throw std::runtime_error("Error en TbrlCfd33Filler: No existe la dirección del cliente.");
        const std::string rfcLeido = dir.FieldByName("RFC_CURP").AsString();
        FValidadorRfc.SetRfc(rfcLeido);
        if (!FValidadorRfc.RfcValido())
            throw std::runtime_error("Error en TbrlCfd33Filler, RFC del cliente incorrecto: " + rfcLeido);
        c.Receptor().SetRfc(FValidadorRfc.RfcEstandarizado());
        std::string nombre = dir.FieldByName("NOMBRE_CONSIG").AsString();
        // The main address takes the name from the client record, while any other address keeps
        // its consignee name. A client that is not found gives an empty name, which then goes
        // through EditaString.
        if (dir.FieldByName("ES_DIR_PPAL").AsString() == "S") {
            TbrlDADataset& cte =
                DatasetDocto(FdtstCliente, {"SELECT NOMBRE, SUJETO_IEPS FROM CLIENTES WHERE CLIENTE_ID = :CLIENTE_ID"});
            TbrlCierraAlSalir cc{cte};
            cte.ParamByName("CLIENTE_ID").SetAsInteger(dir.FieldByName("CLIENTE_ID").AsInteger());
            cte.Open();
            nombre = cte.Eof() ? std::string() : cte.FieldByName("NOMBRE").AsString();
        }
        c.Receptor().SetNombre(TbrlCompSatFuncs::EditaString(nombre, "nombre del cliente"));
        // A 3.3 payment CFDI is always of use "P01".
        c.Receptor().SetUsoCFDI(d.EsCobro() ? std::string("P01") : d.UsoCfdi);
    } else {
        AsignaReceptor(d.DirCliId, d.UsoCfdi);
    }
    // When set, the receiver just assigned from the client stays, and the data recorded on charges
    // is not applied over it.
    bool fusion = false;
    {
        TbrlDADataset& l = *FqryLibresClientes;
        TbrlCierraAlSalir cl{l};
        l.Close();
        l.ParamByName("CLIENTE_ID").SetAsInteger(d.ClienteId);
        l.Open();
        // FindField is used so that a missing custom column, like a missing row, simply leaves the
        // flag false.
        const db::Field* f = l.FindField("FUSION_ESCISION");
        fusion = !l.Eof() && f && f->AsString() == "S";
    }
    if (d.EsCobro()) {
        if (!fusion) {
            TbrlDADataset& lc = *FqryListaCargos;
            TbrlCierraAlSalir cl{lc};
            lc.Close();
            lc.ParamByName("V_COBRO_ID").SetAsInteger(DoctoId);
            // Joins the whole days of Fecha with the day fraction of Hora. A date of 45000.0 and a
            // time of 0.5 give 45000.5, noon of that day; any day part in Hora is dropped.
            lc.ParamByName("V_FECHA").SetAsDateTime(TDateTime(std::floor(Fecha.Serial()) +
                                                              (Hora.Serial() - std::floor(Hora.Serial()))));
            lc.ParamByName("V_IGNORAR_CREDITO_ID").SetAsInteger(DoctoId);
            lc.ParamByName("V_INCLUIR_XLIB").SetAsString("S");
            lc.Open();
            // The receiver is taken from the first charge in the list. If there are no charges, or
            // the first is of type "J", the client's own data stays.
            if (!lc.Eof() && lc.FieldByName("TIPO_CARGO").AsString() != "J") AplicaReceptorCargo(lc);
        }
        // Tested after the charge data has been applied, because that step can change both the RFC
        // and the name compared here. The 3.3 name is left unchanged.
        if (!FVersion33 && c.Receptor().Rfc() == "XAXX010101000" && Recorta(c.Receptor().Nombre()) == "PUBLICO EN GENERAL")
            c.Receptor().SetNombre("PUBLICO EN GENERAL.");
    } else if (FDoctoIdRelacionado != -1 && !fusion) {
        // A document that applies to another one is issued to the receiver recorded on that
        // related document, which may differ from the client's current data.
        TbrlDADataset& ic = *FqryGetInfoCargoCobro;
        TbrlCierraAlSalir ci{ic};
        ic.Close();
        ic.ParamByName("CARGO_ID").SetAsInteger(FDoctoIdRelacionado);
        ic.Open();
        if (!ic.Eof()) AplicaReceptorCargo(ic);
    }
    // The same name change for type E documents. TipoDeComprobante and the final receiver must
    // both be settled before this point.
    if (!FVersion33 && c.TipoDeComprobante() == "E" && c.Receptor().Rfc() == "XAXX010101000" &&
        Recorta(c.Receptor().Nombre()) == "PUBLICO EN GENERAL")
        c.Receptor().SetNombre("PUBLICO EN GENERAL.");

    // A collection has one concept worth zero, and the amounts go in the payments complement. The
    // return keeps it away from the line, tax and total code below.
    if (d.EsCobro()) {
        TbrlConceptoCompSat& k = AgregaConcepto(d.ClaveProdServ, "", 0, 0, "Pago", "", d.ClaveUnidad, 1);
        if (!FVersion33 && d.TerceroCoId != 0) AsignaTercero(k, d.TerceroCoId);
        c.SetSubTotal("0");
        c.SetTotal("0");
        // For 3.3 the complement is final at once. Otherwise it is marked as not final here, and
        // FillFromDoc adds it again as final when it meets the folio marker.
        Pagos().SetLlenadoFinal(FVersion33);
        Pagos().AgregaComplemento(c, DoctoId, FDoctoOrigId);
        // A 3.3 collection carries the local taxes too.
        if (FVersion33) AgregaComplementos(DoctoId, d);
        return;
    }
    // Totals in ten-thousandths. They must start at zero, since AgregaConceptos and
    // AgregaTrasladosDocto add to them by reference.
    long long subTotal = 0, retIva = 0, retIsr = 0, total = 0, trasladados = 0;
    AgregaConceptos(DoctoId, d, subTotal, retIva, retIsr, total);
    // 002 is the SAT code for IVA and 001 the one for ISR. A withholding node is written when its
    // sum is above zero, and the total withheld below follows the same test.
    if (retIva > 0) AgregaRetencion("002", static_cast<double>(Real(retIva)));
    if (retIsr > 0) AgregaRetencion("001", static_cast<double>(Real(retIsr)));
    bool hayTraslado = false;
    // Must follow AgregaConceptos: it reads the bases grouped there and corrects the first line
    // entry of each group.
    AgregaTrasladosDocto(DoctoId, d, trasladados, hayTraslado);
    if (retIva > 0 || retIsr > 0)
        c.Impuestos().SetTotalImpuestosRetenidos(ImporteATexto(FDecimalesSoportados, 0.01, static_cast<double>(Real(retIva + retIsr))));
    // Depends on a transfer having been written, not on its amount, so a document taxed at rate
    // zero still gets its total of 0.
    if (hayTraslado)
        c.Impuestos().SetTotalImpuestosTrasladados(ImporteATexto(FDecimalesSoportados, 0.01, static_cast<double>(Real(trasladados))));
    // In an IVA credit each concept's value equals its discount, so both are reported as 0. The
    // total below still comes from the sums of the lines.
    if (FEsCreditoIva) {
        c.SetSubTotal("0");
        c.SetDescuento("0");
    } else {
        c.SetSubTotal(ImporteATexto(FDecimalesSoportados, 0.01, static_cast<double>(Real(subTotal))));
    }
    c.SetTotal(ImporteATexto(FDecimalesSoportados, 0.01, static_cast<double>(Real(total))));
    AgregaComplementos(DoctoId, d);
}

// Decides which complements apply. Local taxes are passed on without a condition here, while
// donations, notaries and INE require a concept of type "V". Donations also need company setting
// "1", a charge and a version that admits complements; notaries need setting "3".
void TbrlCfdFillerCc::AgregaComplementos(int DoctoId, const TDocto& D) {
    TbrlCompSat& c = Comp();
    const std::string complemento = Empresa().Complemento();
    const bool conceptoVenta = D.Tipo == "V";
    if (complemento == "1" && TbrlComplementosDocto::VersionAdmiteComplementos(c.Version()) && D.EsCargo() &&
        conceptoVenta)
        FComplementos.Donat().AgregaComplemento(c, Empresa());
    FComplementos.ImpLocal().AgregaComplemento(c, DoctoId);
    if (complemento == "3" && conceptoVenta) FComplementos.Notarios().AgregaComplemento(c, DoctoId, "DOCTOS_CC");
    if (conceptoVenta) FComplementos.Ine().AgregaComplemento(c, DoctoId, "DOCTOS_CC");
}

// Writes one concept per amount line with its taxes and adds the line to the caller's totals. It
// also collects, per tax group, the base sum in FListaTotBasesImptos and the first entry in
// FPrimeras for use by AgregaTrasladosDocto.
void TbrlCfdFillerCc::AgregaConceptos(int DoctoId, const TDocto& D, long long& SubTotal, long long& RetIva,
                                      long long& RetIsr, long long& Total) {
    struct Linea {
        int Acr = 0, Id = 0;
        long long Importe = 0, IvaRet = 0, IsrRet = 0, Impuesto = 0;
    };
    // Lines are read into memory first, so this dataset is closed before the queries made for each
    // line are opened.
    std::vector<Linea> lineas;
    {
        TbrlDADataset& q = *FdtstImptesDocto;
        TbrlCierraAlSalir cq{q};
        q.Close();
        q.ParamByName("DOCTO_CC_ID").SetAsInteger(DoctoId);
        q.Open();
        for (; !q.Eof(); q.Next())
            lineas.push_back({q.FieldByName("DOCTO_CC_ACR_ID").IsNull() ? 0 : q.FieldByName("DOCTO_CC_ACR_ID").AsInteger(),
                              q.FieldByName("IMPTE_DOCTO_CC_ID").AsInteger(), Diezmilesimos(q.FieldByName("IMPORTE")),
                              Diezmilesimos(q.FieldByName("IVA_RETENIDO")), Diezmilesimos(q.FieldByName("ISR_RETENIDO")),
                              Diezmilesimos(q.FieldByName("IMPUESTO"))});
    }
    // First concept tax entry of each group with the sum of the amounts written on the lines.
    FPrimeras.clear();
    for (const Linea& l : lineas) {
        // a is the unit value and b the discount of the concept. The IVA credit branch changes
        // them, whereas the totals keep using the amounts of the line itself.
        long double a = Real(l.Importe), b = 0;
        std::string desc;
        if (D.EsCargo()) {
            // Internal id "a" uses the document's description alone, whatever DescConcepXml says.
            if (D.IdInterno == "a") {
                desc = D.Descripcion;
            } else {
                // With DescConcepXml "A", a concept of type "O" gets three lines: the advance
                // text, the concept name and the document's description. Without it, the advance
                // text stands alone.
                desc = D.Tipo == "O" ? std::string("Anticipo del bien o servicio") +
                                           (D.DescConcepXml == "A" ? "\r\n" + D.Nombre : std::string())
                                     : D.Nombre;
                if (D.DescConcepXml == "A") desc += "\r\n" + D.Descripcion;
            }
        } else {
            // Credit lines whose amount plus tax is not above zero give no concept. The jump also
            // skips the sums at the end of the loop, so such lines do not count in the totals.
            if (ComparaReales(Real(l.Importe + l.Impuesto), 0, 0.000001L) <= 0) continue;
            // Names the credited charge by type, folio and short date, as in "Nota de Factura 123
            // 05/mar/2024". Credits of type "T" skip the lookup and keep the description empty.
            if (D.Tipo != "T") {
                TbrlDADataset& k = *FdtstCargoAcr;
                TbrlCierraAlSalir ck{k};
                k.Close();
                k.ParamByName("DOCTO_CC_ACR_ID").SetAsInteger(l.Acr);
                k.Open();
                if (!k.Eof())
                    desc = D.NombreAbrev + " de " + k.FieldByName("NOMBRE").AsString() + " " +
                           DesjustificaFolio(k.FieldByName("FOLIO").AsString()) + " " +
                           FechaCorta(k.FieldByName("FECHA").AsDateTime());
            }
            // Value and discount are both the smallest amount of six decimals, so the concept is
            // above zero but nets to nothing. The description is replaced by the short concept
            // name.
            if (FEsCreditoIva) {
                desc = D.NombreAbrev;
                a = b = 0.000001L;
            }
            if (D.EsAnticipo)
                desc = D.DescConcepXml == "A" ? "Aplicación de anticipo\r\n" + desc : std::string("Aplicación de anticipo");
        }
        TbrlConceptoCompSat& k = AgregaConcepto(D.ClaveProdServ, "", static_cast<double>(b), static_cast<double>(a),
                                                desc, "", D.ClaveUnidad, 1);
        TbrlDADataset& t = *FdtstImptosConceptos;
        TbrlCierraAlSalir ct{t};
        t.Close();
        t.ParamByName("V_IMPTE_DOCTO_CC_ID").SetAsInteger(l.Id);
        t.Open();
        for (; !t.Eof(); t.Next()) {
            const std::string idInterno = t.FieldByName("ID_INTERNO").AsString();
            const std::string clave = ClaveImpuesto(idInterno);
            const long double pct = Real(Diezmilesimos(t.FieldByName("PCTJE_IMPUESTO")));
            // The percentage becomes a fraction of six decimals: 16.0000 gives 0.160000.
            long double r = Redondea(pct / 100.0L, 0.000001L);
            long double base = Real(Diezmilesimos(t.FieldByName("IMPORTE")));
            const long double imp = Real(Diezmilesimos(t.FieldByName("IMPUESTO")));
            // An IVA credit keeps IVA that does not round to zero pesos; a tax of 0.30 is skipped.
            // The document taxes apply the same test, so both levels keep to one rule.
            if (FEsCreditoIva && (clave != "002" || Redondea(imp, 1.0L) == 0)) continue;
            const std::string calc = t.FieldByName("TIPO_CALC").AsString();
            const long double unitario = t.FieldByName("IMPORTE_UNITARIO").AsFloat();
            const std::string tipoIva = t.FieldByName("TIPO_IVA").AsString();
            std::string factor = "Tasa";
            // A quota is an amount per unit, so the base is the number of units: a tax of 30 with
            // a quota of 3 gives a base of 10. A zero quota would make that division impossible,
            // hence the exception.
            if (calc == "I") {
                factor = "Cuota";
                r = unitario;
                if (r == 0)
                    throw std::runtime_error("La cuota del impuesto es cero; no es posible calcular la base del impuesto.");
                base = imp / r;
            }
            if (tipoIva == "4") factor = "Exento";
            if (FEsCreditoIva) {
                r = 0.08L;
            } else if (imp != 0 && r != 0) {
                // Checks that the tax fits a base rounded to the cent. With base 100.00 and rate
                // 0.16 the limits are 15.99 and 16.00, so 16.00 keeps the base; a tax of 8.00
                // falls outside and the base becomes 50.00. The tiny subtraction keeps the upper
                // edge just below the next rounding step.
                const long double bajo = Trunca((base - 0.005L) * r, 0.01L);
                const long double alto = Redondea((base + 0.005L - 1e-12L) * r, 0.01L);
                if (ComparaReales(imp, bajo, 0.000001L) < 0 || ComparaReales(imp, alto, 0.000001L) > 0) base = imp / r;
            }
            // Quota bases are quantities and keep six decimals; other bases are money and are
            // rounded to the cent.
            base = Redondea(base, factor == "Cuota" ? 0.000001L : 0.01L);
            const std::string grupo = GrupoBase(idInterno, calc, pct, unitario, tipoIva);
            // Bases are added as whole millionths, which keeps the six decimals of quota bases
            // exact over many lines.
            const long long millon = std::llround(base * 1000000.0L);
            bool hay = false;
            for (auto& e : FListaTotBasesImptos)
                if (e.first == grupo) {
                    e.second += millon;
                    hay = true;
                }
            if (!hay) FListaTotBasesImptos.emplace_back(grupo, millon);
            const std::string tipo = t.FieldByName("TIPO").AsString();
            // Line taxes are written to the cent; the document total's remainder goes on
            // the first line of the tax.
            const long double impLinea = Redondea(imp, 0.01L);
            if (tipo == "I") {
                AgregaTrasladoConcepto(k, clave, static_cast<double>(impLinea), static_cast<double>(r), factor,
                                       static_cast<double>(base));
                // The entry just added is the last one. Its address goes into FPrimeras, so it
                // must stay in place until AgregaTrasladosDocto has adjusted its amount.
                TbrlImpuestoCompSat& e = k.Impuestos().Traslados().Get(k.Impuestos().Traslados().Count() - 1);
                bool hayPrimera = false;
                // Adds the amounts as rounded on the lines, not the exact taxes, because the later
                // correction compares what was really written with the document's tax.
                for (auto& p : FPrimeras)
                    if (p.Grupo == grupo) {
                        p.Suma += std::llround(impLinea * 10000.0L);
                        hayPrimera = true;
                    }
                if (!hayPrimera) FPrimeras.push_back({grupo, &e, std::llround(impLinea * 10000.0L), factor});
            } else if (tipo == "R") {
                AgregaRetencionConcepto(k, clave, static_cast<double>(impLinea), static_cast<double>(r), factor,
                                        static_cast<double>(base));
            }
        }
        SubTotal += l.Importe;
        RetIva += l.IvaRet;
        RetIsr += l.IsrRet;
        // Net of the line: 1000 plus 160 of tax, less 106.6667 and 100 withheld, gives 953.3333.
        // Rounding to cents waits until the document total is written.
        Total += l.Importe + l.Impuesto - l.IvaRet - l.IsrRet;
        // The property tax account is attached to charges of type "A", after the concept and its
        // taxes are in place.
        if (D.EsCargo() && D.Tipo == "A") AgregaCuentaPredial(D.NumCtaPredial, k, true);
    }
}

// Writes one document-level transfer per tax group and then makes the line amounts agree with it.
// It relies on the bases and entries left by AgregaConceptos, so it cannot run first.
void TbrlCfdFillerCc::AgregaTrasladosDocto(int DoctoId, const TDocto& /*D*/, long long& Trasladados,
                                           bool& HayTraslado) {
    TbrlDADataset& q = *FdtstTraslados;
    TbrlCierraAlSalir cq{q};
    q.Close();
    q.ParamByName("DOCTO_CC_ID").SetAsInteger(DoctoId);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const std::string idInterno = q.FieldByName("ID_INTERNO").AsString();
        const std::string clave = ClaveImpuesto(idInterno);
        const long double pct = Real(Diezmilesimos(q.FieldByName("TASA")));
        long double r = Redondea(pct / 100.0L, 0.000001L);
        const long long impD = Diezmilesimos(q.FieldByName("IMPUESTO"));
        const long double imp = Real(impD);
        long double base = Real(Diezmilesimos(q.FieldByName("IMPORTE")));
        if (FEsCreditoIva && (clave != "002" || Redondea(imp, 1.0L) == 0)) continue;
        const std::string calc = q.FieldByName("TIPO_CALC").AsString();
        const long double unitario = q.FieldByName("IMPORTE_UNITARIO").AsFloat();
        const std::string tipoIva = q.FieldByName("TIPO_IVA").AsString();
        std::string factor = "Tasa";
        if (calc == "I") {
            factor = "Cuota";
            r = unitario;
        }
        // The 3.3 query has already left out IVA type 4, so exempt rows need handling in the other
        // form alone.
        if (tipoIva == "4" && !FVersion33) factor = "Exento";
        // Apart from IVA credits, the base is derived from the tax when there is one. A zero tax
        // or zero rate keeps the amount read from the database, which also avoids dividing by
        // zero.
        if (FEsCreditoIva)
            r = 0.08L;
        else if (imp != 0 && r != 0)
            base = imp / r;
        const std::string grupo = GrupoBase(idInterno, calc, pct, unitario, tipoIva);
        // The sum of the bases written on the lines replaces the computed one, so the document
        // base equals its concepts. It is skipped for 3.3, whose transfers carry no base.
        if (!FVersion33)
            for (const auto& e : FListaTotBasesImptos)
                if (e.first == grupo) base = static_cast<long double>(e.second) / 1000000.0L;
        AgregaTraslado(clave, factor, static_cast<double>(r), static_cast<double>(imp), static_cast<double>(base));
        // The exact tax is added here without rounding; LlenaCompleto rounds once, when it writes
        // the total transferred.
        Trasladados += impD;
        HayTraslado = true;
        // The lines add up to the document: the difference goes on the group's first line.
        const long long impDoc = std::llround(Redondea(imp, 0.01L) * 10000.0L);
        // Two lines with a tax of 0.336 are written as 0.34 each, 0.68 together, while the
        // document's 0.672 rounds to 0.67. The difference of -0.01 goes to the first line, which
        // becomes 0.33. Exempt groups are left alone.
        for (auto& p : FPrimeras)
            if (p.Grupo == grupo && p.Suma != impDoc && p.Factor != "Exento") {
                const long double corregido = Numero(p.Entrada->Importe()) + Real(impDoc - p.Suma);
                p.Entrada->SetImporte(ImporteATexto(2, 0.000001, static_cast<double>(corregido)));
                // Records that the group now matches, so a later row with the same key and amount
                // does not apply the difference again.
                p.Suma = impDoc;
            }
    }
}

}  // namespace brl
