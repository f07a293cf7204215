/*
 * Builds the payments complement of a CFDI from one receivables payment (CC), the payments listed
 * in a DOCTOS_RP document (RP) or the tickets linked to a point-of-sale document (PV). A fill
 * resets the totals, runs the branch of the system key and then writes the totals. Within a
 * payment the order matters: the related documents fill two lists of bases and amounts in the
 * payment's currency, and the payment's own taxes are read from those lists. The queries are
 * members shared by the methods, so a transaction with a database has to be set before a fill.
 */
#include "cfdi/fillers/ComplSatPagosFillerBrl.h"

#include <cmath>
#include <set>
#include <stdexcept>

#include "cfdi/documents/CierraAlSalirBrl.h"
#include "cfdi/documents/CompSatBrl.h"
#include "cfdi/documents/CompSatFuncsBrl.h"
#include "cfdi/documents/ComplSatMapperFactoryBrl.h"
#include "cfdi/documents/ComplSatPagosMapperBrl.h"
#include "cfdi/documents/FactElectFuncsBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "common/UtilBrl.h"
#include "common/ValidadorRfcBrl.h"

namespace brl {

namespace {

const char* const kClase = "TbrlComplSatPagosFiller";

// Strips blanks, tabs and line breaks from both ends. A text of nothing else comes back empty,
// which is how callers test for a blank key, CLABE or folio.
std::string Recorta(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The whole text has to be a number: "12.5" gives 12.5, while "12abc", an empty text or one out of
// range gives 0 instead of an exception. Values used as divisors are therefore passed to Divisor
// after being read here.
long double Numero(const std::string& s) {
    try {
        size_t n = 0;
        long double v = std::stold(s, &n);
        return n == s.size() ? v : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// In this mask mm is the month and nn the minutes; the quoted T is a literal separator.
std::string FechaHoraSat(TDateTime d) { return d.Format("yyyy-mm-dd'T'hh:nn:ss"); }

// Takes the whole days of Fecha and the fraction of a day of Hora: 45000 and 0.5 give 45000.5,
// noon of that day. A time kept in the date column or a date kept in the time column is dropped.
TDateTime Junta(TDateTime Fecha, TDateTime Hora) {
    return TDateTime(std::floor(Fecha.Serial()) + (Hora.Serial() - std::floor(Hora.Serial())));
}

// Amounts of the database as exact ten-thousandths.
long double Importe(const db::Field& f) {
    // Null counts as zero. This matters for SUM over no rows, which returns one row holding null,
    // so ImporteDocto gives 0 for a document without amounts.
    if (f.IsNull()) return 0;
    return static_cast<long double>(f.AsCurrency().Rescale(4).Unscaled()) / 10000.0L;
}

// Takes the leading capitals A to Z: "AB123" gives "AB" and "123" gives an empty series. The
// caller has already accepted the folio with ValidaFolio.
std::string SerieDeFolio(const std::string& F) {
    std::string s;
    for (char c : F) {
        if (c < 'A' || c > 'Z') break;
        s += c;
    }
    return s;
}

// Stops the fill with a message naming the value, before a division by something that equals zero
// to a millionth.
void Divisor(long double Valor, const char* Que) {
    if (ComparaReales(Valor, 0, 0.000001L) == 0)
        throw std::runtime_error(std::string("Error en ") + kClase + ": " + Que + " es cero; no es posible dividir.");
}

}  // namespace

// Prepares the query texts once. Three members, FqryDatosCobro, FqryGetFormaCobroPago and
// FqryGetCobrosCxc, read point-of-sale tables under the key "PV" and receivables tables under any
// other key. Their parameter is DOCTO_ID in both cases, but the columns differ, so a branch of
// AgregaComplemento has to match the key given here.
TbrlComplSatPagosFiller::TbrlComplSatPagosFiller(const std::string& aClaveSistema) : FClaveSistema(aClaveSistema) {
    auto nueva = [](std::unique_ptr<TbrlDADataset>& q, std::initializer_list<const char*> sql) {
        q = std::make_unique<TbrlDADataset>();
        for (const char* l : sql) q->SelectSQL() << l;
    };
    const bool pv = aClaveSistema == "PV";
    if (pv) {
        nueva(FqryDatosCobro, {"SELECT FECHA, HORA, TIPO_CAMBIO, IMPORTE_NETO AS IMPORTE_COBRO", "FROM DOCTOS_PV",
                               "WHERE DOCTO_PV_ID = :DOCTO_ID"});
        // The largest amount comes first because AgregaPagosPv reads just the first row: a ticket
        // paid 300 in one form and 200 in another is reported under the form of the 300.
        nueva(FqryGetFormaCobroPago, {"SELECT A.*, B.MONEDA_ID, B.CLAVE_FISCAL", "FROM DOCTOS_PV_COBROS A",
                                      "JOIN FORMAS_COBRO B ON A.FORMA_COBRO_ID = B.FORMA_COBRO_ID",
                                      "WHERE A.DOCTO_PV_ID = :DOCTO_ID AND A.TIPO = 'C'", "ORDER BY A.IMPORTE DESC"});
        // The conditions on B in the WHERE discard tickets without a receivables counterpart,
        // despite the left join, so DOCTO_DEST_ID is present in the rows that remain. The ORDER BY
        // decides the order of the payments in the complement.
        nueva(FqryGetCobrosCxc,
              {"SELECT A.DOCTO_PV_FTE_ID, B.DOCTO_DEST_ID, C.IMPORTE_NETO, C.FECHA, C.HORA, C.FOLIO,",
               "  C.IMPORTE_DONATIVO, C.CLIENTE_ID", "FROM DOCTOS_PV_LIGAS A",
               "LEFT JOIN DOCTOS_ENTRE_SIS B ON B.DOCTO_FTE_ID = A.DOCTO_PV_FTE_ID",
               "LEFT JOIN DOCTOS_PV C ON A.DOCTO_PV_FTE_ID = C.DOCTO_PV_ID",
               "WHERE A.DOCTO_PV_DEST_ID = :DOCTO_ID AND B.CLAVE_SIS_DEST = 'CC' AND B.CLAVE_SIS_FTE = 'PV'",
               "ORDER BY C.FECHA, C.HORA, C.FOLIO"});
    } else {
        nueva(FqryDatosCobro,
              {"SELECT FECHA, HORA, FECHA_HORA_PAGO, TIPO_CAMBIO, IMPORTE_COBRO, CUENTA_BAN_ID, CLIENTE_ID",
               "FROM DOCTOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_ID"});
        nueva(FqryGetFormaCobroPago,
              {"SELECT A.*, B.MONEDA_ID, B.CLAVE_FISCAL", "FROM FORMAS_COBRO_DOCTOS A",
               "JOIN FORMAS_COBRO_CC B ON A.FORMA_COBRO_ID = B.FORMA_COBRO_CC_ID",
               "WHERE A.NOM_TABLA_DOCTOS = 'DOCTOS_CC' AND A.DOCTO_ID = :DOCTO_ID"});
        nueva(FqryGetCobrosCxc, {"SELECT A.DOCTO_CC_ID", "FROM DOCTOS_RP_DET A",
                                 "JOIN DOCTOS_CC B ON A.DOCTO_CC_ID = B.DOCTO_CC_ID", "WHERE A.DOCTO_RP_ID = :DOCTO_ID",
                                 "ORDER BY B.FECHA, B.HORA, B.FOLIO"});
    }
    nueva(FqryGetDatosMoneda, {"SELECT *", "FROM MONEDAS", "WHERE MONEDA_ID = :MONEDA_ID"});
    // Net amount applied: 100 plus 16 of tax less 4 of withheld IVA counts as 112.
    nueva(FqryGetImporteDocto, {"SELECT SUM(IMPORTE + IMPUESTO - IVA_RETENIDO - ISR_RETENIDO) AS IMPORTE",
                                "FROM IMPORTES_DOCTOS_CC", "WHERE DOCTO_CC_ID = :DOCTO_ID"});
    // FechaHoraCargo replaces this text before it opens the query; what it relies on is the
    // parameter name DOCTO_ID.
    nueva(FqryGetInfoCargo, {"SELECT *", "FROM GET_INFO_CARGO_COBRO(:DOCTO_ID)"});
    nueva(FqryGetNumPagosCargo,
          {"SELECT NUM_PAGOS", "FROM GET_NUM_PAGOS_CARGO(:V_CARGO_ID, :V_FECHA_CORTE, :V_IGNORAR_CREDITO_ID)"});
    // Counts applied, uncancelled credits of a charge up to the cut-off date, leaving out the
    // credit being reported so that it does not count itself.
    nueva(FqryGetNumCreditosAplcCargo,
          {"SELECT COUNT(*) AS NUM_CREDITOS", "FROM IMPORTES_DOCTOS_CC A",
           "JOIN DOCTOS_CC B ON A.DOCTO_CC_ID = B.DOCTO_CC_ID",
           "WHERE A.DOCTO_CC_ACR_ID = :DOCTO_CC_ID AND A.DOCTO_CC_ID <> :IGNORAR_CREDITO_ID",
           "  AND B.FECHA <= :FECHA_CORTE AND A.CANCELADO = 'N' AND A.APLICADO = 'S'"});
    nueva(FqryListaCargos,
          {"SELECT *", "FROM LISTA_CARGOS_COMPL_PAGOS(:V_COBRO_ID, :V_FECHA, :V_IGNORAR_CREDITO_ID, :V_INCLUIR_XLIB)"});
    nueva(FqryTicketsFactura, {"SELECT DOCTO_PV_FTE_ID", "FROM DOCTOS_PV_LIGAS", "WHERE DOCTO_PV_DEST_ID = :FACTURA_ID"});
    nueva(FqryGetCargoTicket, {"SELECT DOCTO_DEST_ID", "FROM DOCTOS_ENTRE_SIS",
                               "WHERE CLAVE_SIS_FTE = 'PV' AND DOCTO_FTE_ID = :TICKET_ID AND CLAVE_SIS_DEST = 'CC'"});
    // Returns the payment ids and not a count, because one payment can cover several tickets of an
    // invoice and NumParcialidad has to count it once.
    nueva(FqryGetCobrosCargo,
          {"SELECT B.DOCTO_CC_ID", "FROM IMPORTES_DOCTOS_CC A", "JOIN DOCTOS_CC B ON A.DOCTO_CC_ID = B.DOCTO_CC_ID",
           "JOIN CONCEPTOS_CC C ON B.CONCEPTO_CC_ID = C.CONCEPTO_CC_ID",
           "WHERE A.DOCTO_CC_ACR_ID = :CARGO_ID AND A.DOCTO_CC_ID <> :IGNORAR_CREDITO_ID AND C.TIPO = 'P'",
           "  AND B.FECHA <= :FECHA_CORTE AND A.CANCELADO = 'N' AND A.APLICADO = 'S'"});
    nueva(FqryGetInfoBanPago, {"SELECT A.*, B.NOMBRE, B.RFC", "FROM DOCTOS_CC_INFO_BAN A",
                               "JOIN BANCOS B ON A.BANCO_ORIG_ID = B.BANCO_ID", "WHERE A.DOCTO_CC_ID = :DOCTO_ID"});
    nueva(FqryGetInfoCtaBen, {"SELECT A.NUM_CUENTA, A.CLABE, B.RFC", "FROM CUENTAS_BANCARIAS A",
                              "JOIN BANCOS B ON A.BANCO_ID = B.BANCO_ID",
                              "WHERE A.CUENTA_BANCARIA_ID = :CUENTA_BAN_ID"});
    nueva(FqryGetDepositoCobro, {"SELECT B.CUENTA_BAN_ID", "FROM DEPOSITOS_CC_DET A",
                                 "JOIN DEPOSITOS_CC B ON A.DEPOSITO_CC_ID = B.DEPOSITO_CC_ID",
                                 "WHERE A.DOCTO_CC_ID = :DOCTO_ID"});
    nueva(FqryDatosAdicionales, {"SELECT DATOS", "FROM DATOS_ADICIONALES",
                                 "WHERE NOM_TABLA = :NOM_TABLA AND ELEM_ID = :ELEM_ID AND CLAVE = :CLAVE",
                                 "  AND TIPO_REG = :TIPO_REG"});
    nueva(FqryGetDatosCliente, {"SELECT SUJETO_IEPS", "FROM CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"});
    nueva(FqryGetImptosDR,
          {"SELECT A.*, C.IMPORTE_UNITARIO, C.TIPO_CALC, C.TIPO_IVA, D.ID_INTERNO, D.TIPO",
           "FROM IMPORTES_DOCTOS_CC_IMPTOS A", "JOIN IMPORTES_DOCTOS_CC B ON A.IMPTE_DOCTO_CC_ID = B.IMPTE_DOCTO_CC_ID",
           "JOIN IMPUESTOS C ON A.IMPUESTO_ID = C.IMPUESTO_ID", "JOIN TIPOS_IMPUESTOS D ON C.TIPO_IMPTO_ID = D.TIPO_IMPTO_ID",
           "WHERE B.DOCTO_CC_ID = :DOCTO_CC_ID AND B.DOCTO_CC_ACR_ID = :DOCTO_CC_ACR_ID"});
    // Shared by the three payment tax queries below. The join to CARGO_REQUIERE_COMPL_PAGOS drops
    // the amounts applied to charges that do not answer 'S', so their taxes do not reach the
    // payment.
    const char* joins[] = {"FROM IMPORTES_DOCTOS_CC_IMPTOS A",
                           "JOIN IMPORTES_DOCTOS_CC B ON A.IMPTE_DOCTO_CC_ID = B.IMPTE_DOCTO_CC_ID",
                           "JOIN IMPUESTOS C ON A.IMPUESTO_ID = C.IMPUESTO_ID",
                           "JOIN TIPOS_IMPUESTOS D ON C.TIPO_IMPTO_ID = D.TIPO_IMPTO_ID",
                           "JOIN CARGO_REQUIERE_COMPL_PAGOS(B.DOCTO_CC_ACR_ID) E ON E.REQUIERE_COMPLEMENTO = 'S'"};
    // The grouping columns are the ones ClaveFila builds its key from, so a row of this query
    // matches one entry of the lists. Adding a column to either side means adding it to the other.
    nueva(FqryGetImptosPago, {"SELECT SUM(A.IMPORTE) AS IMPORTE, SUM(A.IMPUESTO) AS IMPUESTO, A.PCTJE_IMPUESTO,",
                              "  C.IMPORTE_UNITARIO, C.TIPO_CALC, C.TIPO_IVA, D.ID_INTERNO, D.TIPO"});
    for (const char* l : joins) FqryGetImptosPago->SelectSQL() << l;
    FqryGetImptosPago->SelectSQL() << "WHERE B.DOCTO_CC_ID = :DOCTO_CC_ID AND D.TIPO = 'I'"
                                   << "GROUP BY A.PCTJE_IMPUESTO, D.ID_INTERNO, D.TIPO, C.TIPO_CALC, C.TIPO_IVA,"
                                   << "  C.IMPORTE_UNITARIO";
    // Withholdings are grouped without the percentage, which is why this query has no
    // PCTJE_IMPUESTO and ClaveFila uses a fixed rate for them.
    nueva(FqryGetRetencionesPago, {"SELECT SUM(A.IMPORTE) AS IMPORTE, SUM(A.IMPUESTO) AS IMPUESTO,",
                                   "  C.IMPORTE_UNITARIO, C.TIPO_CALC, C.TIPO_IVA, D.ID_INTERNO, D.TIPO"});
    for (const char* l : joins) FqryGetRetencionesPago->SelectSQL() << l;
    FqryGetRetencionesPago->SelectSQL() << "WHERE B.DOCTO_CC_ID = :DOCTO_CC_ID AND D.TIPO = 'R'"
                                        << "GROUP BY D.ID_INTERNO, D.TIPO, C.TIPO_CALC, C.TIPO_IVA, C.IMPORTE_UNITARIO";
    // The detail is left ungrouped so that RecalculaEquivalencia can reconcile base and tax row by
    // row before adding them up.
    nueva(FqryGetImptosPagoDet, {"SELECT A.IMPORTE, A.IMPUESTO, A.PCTJE_IMPUESTO, C.IMPORTE_UNITARIO, C.TIPO_CALC,",
                                 "  C.TIPO_IVA, D.ID_INTERNO, D.TIPO"});
    for (const char* l : joins) FqryGetImptosPagoDet->SelectSQL() << l;
    FqryGetImptosPagoDet->SelectSQL() << "WHERE B.DOCTO_CC_ID = :DOCTO_CC_ID";
}

TbrlComplSatPagosFiller::~TbrlComplSatPagosFiller() = default;

// Attaches the queries to a transaction and its database, or detaches them from the transaction
// when given null. Passing the same pointer again returns at once, so a default database changed
// later on that transaction is not picked up.
void TbrlComplSatPagosFiller::SetTransaction(TbrlDATransaction* Value) {
    if (Value == FTransaction) return;
    FTransaction = Value;
    // Queries are closed before their transaction changes. A new query member has to be added to
    // this list and to the one below, or it would be opened without a transaction or database.
    for (auto* q : {&FqryDatosCobro, &FqryGetCobrosCxc, &FqryGetFormaCobroPago, &FqryGetDatosMoneda,
                    &FqryGetImporteDocto, &FqryGetInfoCargo, &FqryGetNumPagosCargo, &FqryGetNumCreditosAplcCargo,
                    &FqryListaCargos, &FqryTicketsFactura, &FqryGetCargoTicket, &FqryGetCobrosCargo,
                    &FqryGetInfoBanPago, &FqryGetInfoCtaBen, &FqryGetDepositoCobro, &FqryDatosAdicionales,
                    &FqryGetImptosDR, &FqryGetImptosPago, &FqryGetRetencionesPago, &FqryGetImptosPagoDet,
                    &FqryGetDatosCliente}) {
        (*q)->Close();
        (*q)->SetTransaction(Value);
    }
    if (!Value) return;
    if (!Value->DefaultDatabase())
        throw std::runtime_error(
            "Error: La base de datos no se ha asignado a la transacción del objeto de TbrlComplSatPagosFiller.");
    for (auto* q : {&FqryDatosCobro, &FqryGetCobrosCxc, &FqryGetFormaCobroPago, &FqryGetDatosMoneda,
                    &FqryGetImporteDocto, &FqryGetInfoCargo, &FqryGetNumPagosCargo, &FqryGetNumCreditosAplcCargo,
                    &FqryListaCargos, &FqryTicketsFactura, &FqryGetCargoTicket, &FqryGetCobrosCargo,
                    &FqryGetInfoBanPago, &FqryGetInfoCtaBen, &FqryGetDepositoCobro, &FqryDatosAdicionales,
                    &FqryGetImptosDR, &FqryGetImptosPago, &FqryGetRetencionesPago, &FqryGetImptosPagoDet,
                    &FqryGetDatosCliente})
        (*q)->SetDatabase(Value->DefaultDatabase());
}

// Hands out a query closed and ready for its parameters, and stops when there is no transaction.
// Since it closes the query, asking for one that a caller is still reading would end that caller's
// loop; this is why methods copy their rows into vectors before calling others.
TbrlDADataset& TbrlComplSatPagosFiller::Q(std::unique_ptr<TbrlDADataset>& q) {
    if (!FTransaction)
        throw std::runtime_error(
            "Error: La base de datos no se ha asignado a la transacción del objeto de TbrlComplSatPagosFiller.");
    q->Close();
    return *q;
}

// Rounds to Unidad first, unless it is 0, and then formats with the given decimals. FormateaNumero
// reports failure as the text "Error"; a second attempt then passes 4 in place of 6, and its
// result is returned whatever it is.
std::string TbrlComplSatPagosFiller::FormateaImporte(int Decimales, long double Valor, long double Unidad) {
    if (Unidad != 0) Valor = Redondea(Valor, Unidad);
    std::string t = FormateaNumero(true, 18, 6, Valor, Decimales, "F");
    if (t == "Error") t = FormateaNumero(true, 18, 4, Valor, Decimales, "F");
    return t;
}

// Maps the internal tax letter to the SAT key: 002 is IVA, 003 IEPS and 001 ISR. Other letters
// give an empty text, and callers skip those taxes.
std::string TbrlComplSatPagosFiller::ClaveImpuestoSat(const std::string& Letra) {
    if (Letra == "V" || Letra == "I") return "002";
    if (Letra == "P") return "003";
    if (Letra == "S") return "001";
    return std::string();
}

// Smallest step of a currency: 2 decimals give 0.01, and 0 or a negative number gives 1.
long double TbrlComplSatPagosFiller::UnidadDecimales(int N) {
    if (N <= 0) return 1;
    return std::pow(10.0L, -N);
}

// Ten decimals keep a reciprocal usable: 1 / 17.5 becomes 0.0571428571.
std::string TbrlComplSatPagosFiller::EquivalenciaTexto(long double X) { return TextoReal(Redondea(X, 1e-10L)); }

// Builds the text key under which a tax is added up across related documents. Rate and unit amount
// are rounded to a millionth so that the same tax read through different queries produces the same
// text.
std::string TbrlComplSatPagosFiller::ClaveLista(const std::string& IdInterno, const std::string& TipoCalc,
                                                long double Tasa, long double ImporteUnitario,
                                                const std::string& TipoIva) {
    return IdInterno + "," + TipoCalc + "," + TextoReal(Redondea(Tasa, 1e-6L)) + "," +
           TextoReal(Redondea(ImporteUnitario, 1e-6L)) + "," + TipoIva;
}

// Adds to the entry with that key or appends a new one, so keys stay unique and ValorLista can
// stop at the first match.
void TbrlComplSatPagosFiller::SumaLista(TLista& Lista, const std::string& Clave, long double Valor) {
    for (auto& e : Lista)
        if (e.first == Clave) {
            e.second += Valor;
            return;
        }
    Lista.emplace_back(Clave, Valor);
}

// An unknown key gives 0, which AgregaImpuestosP takes as a tax that no related document carried.
long double TbrlComplSatPagosFiller::ValorLista(const TLista& Lista, const std::string& Clave) {
    for (const auto& e : Lista)
        if (e.first == Clave) return e.second;
    return 0;
}

// Runs a whole fill. aDoctoOrigId reaches just the CC branch, as the credit to leave out when
// balances and instalments are worked out; the other branches pass the id of each payment itself.
// A system key other than the three produces a complement without payments.
void TbrlComplSatPagosFiller::AgregaComplemento(TbrlCompSat& aCompSat, int aDoctoId, int aDoctoOrigId) {
    InicializaTotales();
    // This compares texts: "3.3" sorts before "4.0" and selects the 1.0 complement.
    FVersion10 = aCompSat.Version() < "4.0";
    auto modelo = std::make_unique<TbrlComplSatPagos>();
    FComplSatPagos = modelo.get();
    // FComplSatPagos borrows the local model so that the other methods can reach it. The guard
    // clears it on return and also when a check throws, because the model is destroyed then and
    // the member would dangle.
    struct Limpia {
        TbrlComplSatPagos*& p;
        ~Limpia() { p = nullptr; }
    } limpia{FComplSatPagos};
    if (FClaveSistema == "CC")
        AgregaPagoCc(aDoctoId, aDoctoOrigId);
    else if (FClaveSistema == "RP")
        AgregaPagosRp(aDoctoId);
    else if (FClaveSistema == "PV")
        AgregaPagosPv(aDoctoId);
    AsignaTotales();
    const std::string nombre = FVersion10 ? "pago10:Pagos" : "pago20:Pagos";
    // The 1.0 complement states the charge's exchange rate with six decimals. It is derived here,
    // after the branch has run, because RecalculaEquivalencia may still change the equivalence
    // until then.
    if (FVersion10)
        for (TbrlPagoComplSatPagos& p : *modelo)
            for (TbrlDoctoRelacionadoComplSatPagos& d : p.DoctosRelacionados())
                if (d.MonedaDR() != p.MonedaP()) d.SetTipoCambioDR(TextoReal(Redondea(Numero(d.EquivalenciaDR()), 1e-6L)));
    // Without FLlenadoFinal the model is computed and kept in FUltimo, but the document receives
    // no complement.
    if (FLlenadoFinal) {
        const std::string version = TbrlFactElectFuncs::GetVersionComplemento(nombre, TDateTime::Now(), aCompSat.Version());
        std::unique_ptr<TbrlComplSatMapper> m = TbrlComplSatMapperFactory::CreateInstance(nombre, version);
        auto* pagos = dynamic_cast<TbrlComplSatPagosMapper*>(m.get());
        if (!pagos) throw std::runtime_error(std::string("Error en ") + kClase + ": Complemento inexistente.");
        pagos->SetNodeFromComplSat(*modelo);
        aCompSat.Complemento().AddMapper(std::move(m));
    }
    FUltimo = std::move(modelo);
}

long double TbrlComplSatPagosFiller::ImporteDocto(int DoctoId) {
    TbrlDADataset& q = Q(FqryGetImporteDocto);
    q.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    q.Open();
    long double v = q.Eof() ? 0 : Importe(q.FieldByName("IMPORTE"));
    q.Close();
    return v;
}

void TbrlComplSatPagosFiller::AgregaPagoCc(int DoctoId, int IgnorarCreditoId) {
    // The lists belong to one payment. Clearing them here keeps the taxes of an earlier payment
    // out of this one when AgregaPagosRp calls in a loop.
    FListaBasesDR.clear();
    FListaImportesDR.clear();
    TbrlCierraAlSalir c1{*FqryDatosCobro}, c2{*FqryGetFormaCobroPago}, c3{*FqryGetDatosMoneda},
        c4{*FqryGetImporteDocto}, c5{*FqryGetInfoBanPago}, c6{*FqryGetInfoCtaBen}, c7{*FqryGetDepositoCobro},
        c8{*FqryGetImptosDR}, c9{*FqryGetImptosPago};
    TbrlDADataset& cobro = Q(FqryDatosCobro);
    cobro.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    cobro.Open();
    if (cobro.Eof()) throw std::runtime_error(std::string("Error en ") + kClase + ": No existe el cobro.");
    const TDateTime fechaHora = Junta(cobro.FieldByName("FECHA").AsDateTime(), cobro.FieldByName("HORA").AsDateTime());
    const bool sinFechaPago = cobro.FieldByName("FECHA_HORA_PAGO").IsNull();
    // Without a stored payment moment the document's own date and time are reported. The checks
    // against charges further down use fechaHora in either case, not this value.
    const TDateTime fechaPago = sinFechaPago ? fechaHora : cobro.FieldByName("FECHA_HORA_PAGO").AsDateTime();
    FTipoCambioP = cobro.FieldByName("TIPO_CAMBIO").AsFloat();
    long double importe = Importe(cobro.FieldByName("IMPORTE_COBRO"));
    const int cuentaBan = cobro.FieldByName("CUENTA_BAN_ID").IsNull() ? 0 : cobro.FieldByName("CUENTA_BAN_ID").AsInteger();

    TbrlDADataset& cte = Q(FqryGetDatosCliente);
    cte.ParamByName("CLIENTE_ID").SetAsInteger(cobro.FieldByName("CLIENTE_ID").AsInteger());
    cte.Open();
    // A missing customer counts as not subject to IEPS, and taxes with key 003 are then left out
    // of the related documents and of the payment's transferred taxes.
    FSujetoIeps = !cte.Eof() && cte.FieldByName("SUJETO_IEPS").AsString() == "S";
    cte.Close();

    TbrlDADataset& forma = Q(FqryGetFormaCobroPago);
    forma.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    forma.Open();
    const std::string formaPago = forma.Eof() ? std::string() : forma.FieldByName("CLAVE_FISCAL").AsString();
    const std::string numOperacion = forma.Eof() ? std::string() : forma.FieldByName("REFERENCIA").AsString();
    // A payment with no payment form row also ends here, because its key is empty. The read of
    // MONEDA_ID below therefore has a row to work on.
    if (Recorta(formaPago).empty())
        throw std::runtime_error(
            "La clave de la forma de cobro no ha sido indicada.\r\nIndíquela en el catálogo de formas de cobro.");
    TbrlDADataset& moneda = Q(FqryGetDatosMoneda);
    moneda.ParamByName("MONEDA_ID").SetAsInteger(forma.FieldByName("MONEDA_ID").AsInteger());
    moneda.Open();
    if (moneda.Eof()) throw std::runtime_error(std::string("Error en ") + kClase + ": No existe la moneda.");
    const std::string monedaP = moneda.FieldByName("CLAVE_FISCAL").AsString();
    FDecimalesSoportados = moneda.FieldByName("DECIMALES_SOPORTADOS").AsInteger();
    // A payment stored with amount zero is reported with the net total it applied.
    if (ComparaReales(importe, 0, 0.000001L) == 0) importe = ImporteDocto(DoctoId);

    TbrlPagoComplSatPagos& pago = FComplSatPagos->Add();
    pago.SetFechaPago(FechaHoraSat(fechaPago));
    pago.SetFormaDePagoP(formaPago);
    pago.SetMonedaP(monedaP);
    long double tcTotal = 1;
    // In pesos the rate "1" is written for the newer complement and left out in 1.0. tcTotal stays
    // 1, so the amount enters the total unconverted.
    if (monedaP == "MXN") {
        if (!FVersion10) pago.SetTipoCambioP("1");
    } else {
        pago.SetTipoCambioP(FormateaImporte(2, FTipoCambioP, 0));
        tcTotal = FTipoCambioP;
    }
    // This has to be formatted before AgregaDoctosRelacionados runs, because that method
    // overwrites FDecimalesSoportados with the decimals of the charges' currencies.
    pago.SetMonto(FormateaImporte(FDecimalesSoportados, importe, 0.01L));
    pago.SetNumOperacion(numOperacion);
    DatosBancarios(DoctoId, pago, formaPago, cuentaBan);
    // The related documents come first: they fill the lists that AgregaImpuestosP reads. In the
    // opposite order the payment would show no taxes.
    AgregaDoctosRelacionados(DoctoId, IgnorarCreditoId, pago, fechaHora, monedaP, FTipoCambioP);
    AgregaImpuestosP(DoctoId, pago);
    // The total is kept in pesos: 100 at a rate of 17.5 adds 1750.
    FTotMonto += importe * tcTotal;
}

// Adds the payer's and the receiver's bank data to the payment. Without a row in
// DOCTOS_CC_INFO_BAN it leaves the payment as it is, since those data are optional here.
void TbrlComplSatPagosFiller::DatosBancarios(int DoctoId, TbrlPagoComplSatPagos& Pago, const std::string& FormaPago,
                                             int CuentaBanId) {
    TbrlDADataset& ban = Q(FqryGetInfoBanPago);
    ban.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    ban.Open();
    if (ban.Eof()) return;
    std::string bancoRfc = ban.FieldByName("RFC").AsString();
    const std::string bancoNombre = ban.FieldByName("NOMBRE").AsString();
    const std::string cuentaOrig = ban.FieldByName("CUENTA_BAN_ORIG").AsString();
    const std::string tipoCadena = ban.FieldByName("CEP_TIPO_CAD_PAGO").AsString();
    const std::string certificado = ban.FieldByName("CEP_CERT_PAGO").AsString();
    const std::string cadena = ban.FieldByName("CEP_CAD_PAGO").AsString();
    const std::string sello = ban.FieldByName("CEP_SELLO_PAGO").AsString();
    TbrlDADataset& dep = Q(FqryGetDepositoCobro);
    dep.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    dep.Open();
    // If the payment was grouped in a bank deposit, the account of the deposit is the receiving
    // one; otherwise the account stored on the payment is used.
    const int cuenta = dep.Eof() ? CuentaBanId : dep.FieldByName("CUENTA_BAN_ID").AsInteger();
    dep.Close();
    TbrlDADataset& ben = Q(FqryGetInfoCtaBen);
    ben.ParamByName("CUENTA_BAN_ID").SetAsInteger(cuenta);
    ben.Open();
    std::string benRfc = ben.Eof() ? std::string() : ben.FieldByName("RFC").AsString();
    const std::string numCuenta = ben.Eof() ? std::string() : ben.FieldByName("NUM_CUENTA").AsString();
    const std::string clabe = ben.Eof() ? std::string() : ben.FieldByName("CLABE").AsString();
    TbrlValidadorRfc v;
    v.SetRfc(bancoRfc);
    if (!v.RfcValido())
        throw std::runtime_error(std::string("Error en ") + kClase + ", RFC del banco ordenante incorrecto: " + v.Rfc());
    bancoRfc = v.RfcEstandarizado();
    // This is the generic RFC for foreigners. It is left out of the complement and skips the
    // validation that the other values must pass.
    if (benRfc == "XEXX010101000") {
        benRfc.clear();
    } else {
        v.SetRfc(benRfc);
        if (!v.RfcValido())
            throw std::runtime_error(std::string("Error en ") + kClase + ", RFC del banco beneficiario incorrecto: " +
                                     v.Rfc());
        benRfc = v.RfcEstandarizado();
    }
    Pago.SetCtaOrdenante(cuentaOrig);
    Pago.SetRfcEmisorCtaOrd(bancoRfc);
    Pago.SetNomBancoOrdExt(bancoNombre);
    Pago.SetRfcEmisorCtaBen(benRfc);
    Pago.SetCtaBeneficiario(numCuenta);
    Pago.SetTipoCadPago(tipoCadena);
    // For form 03, electronic transfer, the CLABE replaces the account number set above; a blank
    // CLABE leaves that number in place.
    if (FormaPago == "03" && !Recorta(clabe).empty()) Pago.SetCtaBeneficiario(clabe);
    // Certificate, chain and seal belong to the chain type and are written just when there is one.
    if (!tipoCadena.empty()) {
        Pago.SetCertPago(certificado);
        Pago.SetCadPago(cadena);
        Pago.SetSelloPago(sello);
    }
}

// Adds one payment per receivables document listed, by date, time and folio. The ids are collected
// first so that this query is closed before AgregaPagoCc starts on its own. Passing the id twice
// makes each payment leave itself out of its balances and instalment counts.
void TbrlComplSatPagosFiller::AgregaPagosRp(int DoctoId) {
    TbrlDADataset& q = Q(FqryGetCobrosCxc);
    TbrlCierraAlSalir c{q};
    q.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    q.Open();
    std::vector<int> cobros;
    for (; !q.Eof(); q.Next()) cobros.push_back(q.FieldByName("DOCTO_CC_ID").AsInteger());
    q.Close();
    for (int id : cobros) AgregaPagoCc(id, id);
}

// Adds one payment per ticket linked to the document. Two ids are at work: Fuente, the
// point-of-sale ticket, finds the payment form, while Cobro, its receivables counterpart, finds
// the charges paid and their taxes.
void TbrlComplSatPagosFiller::AgregaPagosPv(int DoctoId) {
    TbrlCierraAlSalir c1{*FqryGetFormaCobroPago}, c2{*FqryGetDatosMoneda}, c3{*FqryGetCobrosCxc};
    TbrlDADataset& q = Q(FqryGetCobrosCxc);
    q.ParamByName("DOCTO_ID").SetAsInteger(DoctoId);
    q.Open();
    struct Ticket {
        int Fuente, Cobro, Cliente;
        long double Importe;
        TDateTime FechaHora;
    };
    std::vector<Ticket> tickets;
    for (; !q.Eof(); q.Next())
        tickets.push_back({q.FieldByName("DOCTO_PV_FTE_ID").AsInteger(), q.FieldByName("DOCTO_DEST_ID").AsInteger(),
                           q.FieldByName("CLIENTE_ID").AsInteger(),
                           Importe(q.FieldByName("IMPORTE_NETO")) + Importe(q.FieldByName("IMPORTE_DONATIVO")),
                           Junta(q.FieldByName("FECHA").AsDateTime(), q.FieldByName("HORA").AsDateTime())});
    q.Close();
    for (const Ticket& t : tickets) {
        // As in AgregaPagoCc, the lists must start empty for each payment.
        FListaBasesDR.clear();
        FListaImportesDR.clear();
        TbrlDADataset& forma = Q(FqryGetFormaCobroPago);
        forma.ParamByName("DOCTO_ID").SetAsInteger(t.Fuente);
        forma.Open();
        const std::string formaPago = forma.Eof() ? std::string() : forma.FieldByName("CLAVE_FISCAL").AsString();
        if (Recorta(formaPago).empty())
            throw std::runtime_error(
                "La clave de la forma de cobro no ha sido indicada.\r\nIndíquela en el catálogo de formas de cobro.");
        // The rate comes from the row of the ticket's largest payment form; the check above has
        // made sure that the row exists.
        FTipoCambioP = forma.FieldByName("TIPO_CAMBIO").AsFloat();
        TbrlDADataset& moneda = Q(FqryGetDatosMoneda);
        moneda.ParamByName("MONEDA_ID").SetAsInteger(forma.FieldByName("MONEDA_ID").AsInteger());
        moneda.Open();
        if (moneda.Eof()) throw std::runtime_error(std::string("Error en ") + kClase + ": No existe la moneda.");
        const std::string monedaP = moneda.FieldByName("CLAVE_FISCAL").AsString();
        FDecimalesSoportados = moneda.FieldByName("DECIMALES_SOPORTADOS").AsInteger();
        TbrlDADataset& cte = Q(FqryGetDatosCliente);
        cte.ParamByName("CLIENTE_ID").SetAsInteger(t.Cliente);
        cte.Open();
        FSujetoIeps = !cte.Eof() && cte.FieldByName("SUJETO_IEPS").AsString() == "S";
        cte.Close();
        long double importe = t.Importe, tc = 1;
        TbrlPagoComplSatPagos& pago = FComplSatPagos->Add();
        pago.SetFechaPago(FechaHoraSat(t.FechaHora));
        pago.SetFormaDePagoP(formaPago);
        pago.SetMonedaP(monedaP);
        if (monedaP != "MXN") {
            Divisor(FTipoCambioP, "El tipo de cambio del cobro");
            pago.SetTipoCambioP(FormateaImporte(2, FTipoCambioP, 0));
            // The ticket amount is in pesos and is converted to the payment's currency: 350 at
            // 17.5 gives 20.00. Multiplying by tc further down brings it back to 350 for the
            // total. AgregaPagoCc does not divide, since it takes its amount as already being in
            // the payment's currency.
            importe = Redondea(importe / FTipoCambioP, 0.01L);
            tc = FTipoCambioP;
        } else if (!FVersion10) {
            pago.SetTipoCambioP("1");
        }
        pago.SetMonto(FormateaImporte(FDecimalesSoportados, importe, 0.01L));
        AgregaDoctosRelacionados(t.Cobro, t.Cobro, pago, t.FechaHora, monedaP, FTipoCambioP);
        AgregaImpuestosP(t.Cobro, pago);
        FTotMonto += importe * tc;
    }
}

// Returns the moment of a charge, read from the point-of-sale or receivables table according to
// its origin. A charge that is not found gives serial 0, which the caller's check accepts as
// earlier than the payment.
TDateTime TbrlComplSatPagosFiller::FechaHoraCargo(const std::string& Origen, int Cargo) {
    TbrlDADataset& q = Q(FqryGetInfoCargo);
    q.SelectSQL().Clear();
    if (Origen == "PV")
        q.SelectSQL() << "SELECT *" << "FROM DOCTOS_PV" << "WHERE DOCTO_PV_ID = :DOCTO_ID";
    else
        q.SelectSQL() << "SELECT *" << "FROM DOCTOS_CC" << "WHERE DOCTO_CC_ID = :DOCTO_ID";
    TbrlCierraAlSalir c{q};
    q.ParamByName("DOCTO_ID").SetAsInteger(Cargo);
    q.Open();
    if (q.Eof()) return TDateTime(0);
    return Junta(q.FieldByName("FECHA").AsDateTime(), q.FieldByName("HORA").AsDateTime());
}

// Works out which instalment of the charge this payment is. CargosTickets is an output, filled for
// origin "PV" with the receivables charges of the invoice's tickets, which the caller needs later
// to find the taxes.
int TbrlComplSatPagosFiller::NumParcialidad(const std::string& Origen, int Cargo, TDateTime FechaHora,
                                            int IgnorarCreditoId, std::vector<int>& CargosTickets) {
    if (Origen == "PV") {
        TbrlDADataset& t = Q(FqryTicketsFactura);
        TbrlCierraAlSalir ct{t};
        t.ParamByName("FACTURA_ID").SetAsInteger(Cargo);
        t.Open();
        std::vector<int> tickets;
        for (; !t.Eof(); t.Next()) tickets.push_back(t.FieldByName("DOCTO_PV_FTE_ID").AsInteger());
        t.Close();
        // The set counts a payment once even if it covers several tickets: payments 11 and 12 on
        // one ticket and 12 and 13 on another make three, so this is instalment 4.
        std::set<int> pagos;
        for (int ticket : tickets) {
            TbrlDADataset& c = Q(FqryGetCargoTicket);
            c.ParamByName("TICKET_ID").SetAsInteger(ticket);
            c.Open();
            // A ticket without a receivables charge is entered as 0, so CargosTickets keeps one
            // element per ticket.
            int cargoTicket = c.Eof() ? 0 : c.FieldByName("DOCTO_DEST_ID").AsInteger();
            c.Close();
            CargosTickets.push_back(cargoTicket);
            TbrlDADataset& p = Q(FqryGetCobrosCargo);
            p.ParamByName("CARGO_ID").SetAsInteger(cargoTicket);
            p.ParamByName("IGNORAR_CREDITO_ID").SetAsInteger(IgnorarCreditoId);
            p.ParamByName("FECHA_CORTE").SetAsDateTime(FechaHora);
            p.Open();
            for (; !p.Eof(); p.Next()) pagos.insert(p.FieldByName("DOCTO_CC_ID").AsInteger());
            p.Close();
        }
        return static_cast<int>(pagos.size()) + 1;
    }
    // The caller sets this flag for the current charge before calling. Here the number of credits
    // is returned as counted, without the 1 that the other two paths add; AgregaPagoFactoraje adds
    // 1 to it for its own entry.
    if (FEsCobroFactorajeFinanciero) {
        TbrlDADataset& q = Q(FqryGetNumCreditosAplcCargo);
        TbrlCierraAlSalir c{q};
        q.ParamByName("DOCTO_CC_ID").SetAsInteger(Cargo);
        q.ParamByName("FECHA_CORTE").SetAsDateTime(FechaHora);
        q.ParamByName("IGNORAR_CREDITO_ID").SetAsInteger(IgnorarCreditoId);
        q.Open();
        return q.Eof() ? 0 : q.FieldByName("NUM_CREDITOS").AsInteger();
    }
    TbrlDADataset& q = Q(FqryGetNumPagosCargo);
    TbrlCierraAlSalir c{q};
    q.ParamByName("V_CARGO_ID").SetAsInteger(Cargo);
    q.ParamByName("V_FECHA_CORTE").SetAsDateTime(FechaHora);
    q.ParamByName("V_IGNORAR_CREDITO_ID").SetAsInteger(IgnorarCreditoId);
    q.Open();
    return (q.Eof() ? 0 : q.FieldByName("NUM_PAGOS").AsInteger()) + 1;
}

// Adds the charges that a payment covers as related documents, with their balances and taxes. It
// leaves FDecimalesSoportados and FEsCobroFactorajeFinanciero set to the values of the last
// charge, which later steps see.
void TbrlComplSatPagosFiller::AgregaDoctosRelacionados(int CobroId, int IgnorarCreditoId, TbrlPagoComplSatPagos& Pago,
                                                       TDateTime FechaHora, const std::string& MonedaP,
                                                       double TipoCambio) {
    struct Cargo {
        std::string Origen, Certificado, Uuid, Serie, Folio, FolioAsociado, Metodo, TipoCargo;
        int Id, MonedaId;
        long double Pagado, SaldoAnt;
    };
    std::vector<Cargo> cargos;
    {
        TbrlDADataset& q = Q(FqryListaCargos);
        TbrlCierraAlSalir c{q};
        q.ParamByName("V_COBRO_ID").SetAsInteger(CobroId);
        q.ParamByName("V_FECHA").SetAsDateTime(FechaHora);
        q.ParamByName("V_IGNORAR_CREDITO_ID").SetAsInteger(IgnorarCreditoId);
        q.ParamByName("V_INCLUIR_XLIB").SetAsString("S");
        q.Open();
        for (; !q.Eof(); q.Next())
            cargos.push_back({q.FieldByName("SISTEMA_ORIGEN").AsString(), q.FieldByName("CFDI_CERTIFICADO").AsString(),
                              q.FieldByName("UUID").AsString(), q.FieldByName("SERIE").AsString(),
                              q.FieldByName("FOLIO").AsString(), q.FieldByName("FOLIO_CFDI_ASOCIADO").AsString(),
                              q.FieldByName("METODO_PAGO_SAT").AsString(), q.FieldByName("TIPO_CARGO").AsString(),
                              q.FieldByName("FACTURA_ID").AsInteger(), q.FieldByName("MONEDA_ID").AsInteger(),
                              Importe(q.FieldByName("IMPORTE_ACREDITADO")),
                              Importe(q.FieldByName("SALDO_FACTURA")) - Importe(q.FieldByName("DSCTO_PPAG"))});
    }
    bool otraMoneda = false;
    for (const Cargo& k : cargos) {
        // Serials count days, so 0.5 / 86400 is half a second. It absorbs rounding in the stored
        // times: a charge of the same second passes, and one a full second later is rejected.
        if (FechaHoraCargo(k.Origen, k.Id).Serial() > FechaHora.Serial() + 0.5 / 86400.0)
            throw std::runtime_error(
                "No se permite acreditar cargos con fecha y hora posterior a la fecha y hora del cobro.");
        if (k.Certificado == "N")
            throw std::runtime_error("El cargo que está acreditando es un CFDI y aún no está certificado.");
        TbrlDADataset& m = Q(FqryGetDatosMoneda);
        m.ParamByName("MONEDA_ID").SetAsInteger(k.MonedaId);
        m.Open();
        if (m.Eof()) throw std::runtime_error(std::string("Error en ") + kClase + ": No existe la moneda.");
        const std::string monedaDR = m.FieldByName("CLAVE_FISCAL").AsString();
        // From here on amounts are rounded to the charge's currency, including the bases in
        // AgregaImpuestosDR.
        FDecimalesSoportados = m.FieldByName("DECIMALES_SOPORTADOS").AsInteger();
        m.Close();
        // Must be set before NumParcialidad, which chooses its way of counting by it.
        FEsCobroFactorajeFinanciero = k.TipoCargo == "J";
        std::vector<int> cargosTickets;
        const int parcialidad = NumParcialidad(k.Origen, k.Id, FechaHora, IgnorarCreditoId, cargosTickets);

        TbrlDoctoRelacionadoComplSatPagos& dr = Pago.DoctosRelacionados().Add();
        dr.SetIdDocumento(k.Uuid);
        std::string serie, folio;
        // A folio of an associated CFDI takes precedence over the charge's own. In the charge's
        // own series "@" stands for no series and is not written.
        if (Recorta(k.FolioAsociado).empty()) {
            if (k.Serie != "@") serie = k.Serie;
            folio = k.Folio;
        } else if (ValidaFolio(k.FolioAsociado, false)) {
            serie = SerieDeFolio(k.FolioAsociado);
            folio = std::to_string(NumeroFolio(k.FolioAsociado));
        } else if (k.FolioAsociado.size() > 40) {
            folio = k.FolioAsociado.substr(k.FolioAsociado.size() - 40);
            serie = k.FolioAsociado.substr(0, k.FolioAsociado.size() - 40);
        } else {
            folio = k.FolioAsociado;
        }
        if (!serie.empty()) dr.SetSerie(serie);
        dr.SetFolio(folio);
        dr.SetMonedaDR(monedaDR);
        if (monedaDR == MonedaP) {
            dr.SetEquivalenciaDR("1");
        } else {
            Divisor(TipoCambio, "El tipo de cambio del cobro");
            // The equivalence is the number of units of the charge's currency per unit of the
            // payment's. A payment at 17.5 for a charge in pesos gives 17.5; a payment in pesos at
            // a rate of 20 for a charge in the other currency gives 1 / 20 = 0.05.
            dr.SetEquivalenciaDR(monedaDR == "MXN" ? EquivalenciaTexto(TipoCambio) : EquivalenciaTexto(1.0L / TipoCambio));
            otraMoneda = true;
        }
        dr.SetMetododePagoDR(k.Metodo.empty() ? std::string("PPD") : k.Metodo);
        dr.SetNumParcialidad(std::to_string(parcialidad));
        dr.SetImpSaldoAnt(FormateaImporte(FDecimalesSoportados, k.SaldoAnt, 0.01L));
        dr.SetImpPagado(FormateaImporte(FDecimalesSoportados, k.Pagado, 0.01L));
        // Subtracts the unrounded values and rounds once: 950 less 400 leaves 550.
        dr.SetImpSaldoInsoluto(FormateaImporte(FDecimalesSoportados, k.SaldoAnt - k.Pagado, 0.01L));
        // Starts as 01, not subject to tax; AgregaImpuestosDR raises it to 02 when it finds a tax
        // it recognises.
        dr.SetObjetoImpDR("01");
        if (k.Origen == "PV")
            for (int cargoTicket : cargosTickets) AgregaImpuestosDR(CobroId, cargoTicket, dr);
        else
            AgregaImpuestosDR(CobroId, k.Id, dr);
        if (FEsCobroFactorajeFinanciero) AgregaPagoFactoraje(CobroId, k.Id, dr, Pago);
    }
    // Waits until the related documents are complete, because it gives all of them one common
    // equivalence and rebuilds the lists they filled.
    if (otraMoneda) RecalculaEquivalencia(CobroId, Pago);
}

// For a factoring charge, adds the part settled by compensation (form 17) as a further payment.
// The amount is stored with the payment under the charge's id; without it nothing is added. The
// entry for the charge continues from DR, so DR must already hold its balances and instalment.
void TbrlComplSatPagosFiller::AgregaPagoFactoraje(int CobroId, int Cargo, TbrlDoctoRelacionadoComplSatPagos& DR,
                                                  TbrlPagoComplSatPagos& Pago) {
    TbrlDADataset& q = Q(FqryDatosAdicionales);
    TbrlCierraAlSalir c{q};
    q.ParamByName("NOM_TABLA").SetAsString("DOCTOS_CC");
    q.ParamByName("ELEM_ID").SetAsInteger(CobroId);
    q.ParamByName("TIPO_REG").SetAsString("5");
    q.ParamByName("CLAVE").SetAsString(std::to_string(Cargo));
    q.Open();
    TbrlParametrosCaptura p;
    if (!q.Eof()) p.SetParamsText(q.FieldByName("DATOS").AsString());
    const std::string valorTexto = Recorta(p.GetParamValue("IMPORTE"));
    if (valorTexto.empty()) return;
    const long double valor = Numero(valorTexto);
    TbrlPagoComplSatPagos* comp = nullptr;
    // The second payment is reused if there is one, so several charges of the same fill add up in
    // a single compensation payment.
    if (FComplSatPagos->Count() >= 2) {
        comp = &FComplSatPagos->GetPago(1);
    } else {
        comp = &FComplSatPagos->Add();
        comp->SetFechaPago(Pago.FechaPago());
        comp->SetFormaDePagoP("17");
        comp->SetMonedaP(DR.MonedaDR());
        comp->SetTipoCambioP(DR.MonedaDR() == Pago.MonedaP() ? Pago.TipoCambioP()
                                                             : FormateaImporte(2, FTipoCambioP, 0.01L));
    }
    comp->SetMonto(FormateaImporte(FDecimalesSoportados, Numero(comp->Monto()) + valor, 0.01L));
    // An empty rate, as 1.0 leaves it for pesos, counts as 1 in the total.
    FTotMonto += Numero(comp->TipoCambioP().empty() ? std::string("1") : comp->TipoCambioP()) * valor;
    TbrlDoctoRelacionadoComplSatPagos& d = comp->DoctosRelacionados().Add();
    d.SetIdDocumento(DR.IdDocumento());
    d.SetSerie(DR.Serie());
    d.SetFolio(DR.Folio());
    d.SetMonedaDR(DR.MonedaDR());
    d.SetEquivalenciaDR("1");
    d.SetMetododePagoDR("PPD");
    // Follows the instalment just reported: if DR is number 2, this is 3.
    d.SetNumParcialidad(std::to_string(static_cast<int>(Numero(DR.NumParcialidad())) + 1));
    // Takes up the balance that DR left: 550 with a compensation of 50 leaves 500.
    const long double s = Numero(DR.ImpSaldoInsoluto());
    d.SetImpSaldoAnt(FormateaImporte(FDecimalesSoportados, s, 0.01L));
    d.SetImpPagado(FormateaImporte(FDecimalesSoportados, valor, 0.01L));
    d.SetImpSaldoInsoluto(FormateaImporte(FDecimalesSoportados, s - valor, 0.01L));
    d.SetObjetoImpDR("01");
}

// The totals add up over the payments of one fill, so they have to be cleared before the first
// payment.
void TbrlComplSatPagosFiller::InicializaTotales() {
    FTotMonto = FTotRetIva = FTotRetIsr = FTotRetIeps = 0;
    FTotTrasBaseIva16 = FTotTrasIva16 = FTotTrasBaseIva8 = FTotTrasIva8 = 0;
    FTotTrasBaseIva0 = FTotTrasIva0 = FTotTrasBaseIvaExento = 0;
}

namespace {

// A tax row in memory. Tipo is "I" for a transferred tax and "R" for a withheld one. Tasa is a
// fraction for the factor Tasa, 0.16 for 16 percent, and the amount per unit for Cuota.
struct FilaImpuesto {
    std::string Tipo, Factor;
    long double Tasa = 0, Base = 0, Impuesto = 0;
};

// Rate, factor and base of a tax row.
FilaImpuesto LeeFila(TbrlDADataset& q) {
    FilaImpuesto f;
    f.Tipo = q.FieldByName("TIPO").AsString();
    f.Tasa = Redondea(Importe(q.FieldByName("PCTJE_IMPUESTO")) / 100.0L, 1e-6L);
    f.Factor = "Tasa";
    const std::string calc = q.FieldByName("TIPO_CALC").AsString();
    if (calc == "I") {
        f.Factor = "Cuota";
        f.Tasa = q.FieldByName("IMPORTE_UNITARIO").AsFloat();
    }
    // Checked last because exemption overrides the factor chosen above.
    if (q.FieldByName("TIPO_IVA").AsString() == "4") f.Factor = "Exento";
    f.Impuesto = Importe(q.FieldByName("IMPUESTO"));
    f.Base = f.Factor == "Cuota" ? f.Impuesto * f.Tasa : Importe(q.FieldByName("IMPORTE"));
    return f;
}

// A base that, within half a cent, reproduces the stored tax stays; otherwise the base
// comes from the tax.
void Concilia(FilaImpuesto& f, long double U) {
    // With no rate or no tax there is nothing to compare, and the return also prevents a division
    // by zero. With base 100, rate 0.16 and U 0.01 the accepted range is 15.99 to 16.00: a tax of
    // 16.00 keeps the base, while 16.05 replaces it with 16.05 / 0.16 = 100.3125.
    if (f.Tasa == 0 || f.Impuesto == 0) return;
    long double bajo = Trunca((f.Base - 0.005L) * f.Tasa, U);
    long double alto = Redondea((f.Base + 0.005L - 1e-12L) * f.Tasa, U);
    if (ComparaReales(f.Impuesto, bajo, U) < 0 || ComparaReales(f.Impuesto, alto, U) > 0) f.Base = f.Impuesto / f.Tasa;
}

// Key of a row in the two lists. Withheld taxes get the fixed rate -1, because their payment query
// has no percentage; withholdings that differ just in percentage thus share one entry. Tipo has to
// be filled in before the call.
std::string ClaveFila(TbrlDADataset& q, const FilaImpuesto& f) {
    const long double tasa = f.Tipo == "R" ? -1.0L : Importe(q.FieldByName("PCTJE_IMPUESTO"));
    return TbrlComplSatPagosFiller::ClaveLista(q.FieldByName("ID_INTERNO").AsString(),
                                               q.FieldByName("TIPO_CALC").AsString(), tasa,
                                               q.FieldByName("IMPORTE_UNITARIO").AsFloat(),
                                               q.FieldByName("TIPO_IVA").AsString());
}

}  // namespace

// Adds the taxes of one charge to the related document and accumulates them, converted to the
// payment's currency, for AgregaImpuestosP. For an invoice made from tickets it runs once per
// ticket charge on the same document.
void TbrlComplSatPagosFiller::AgregaImpuestosDR(int CobroId, int CargoId, TbrlDoctoRelacionadoComplSatPagos& DR) {
    const long double equiv = Numero(DR.EquivalenciaDR());
    Divisor(equiv, "La equivalencia del documento relacionado");
    TbrlDADataset& q = Q(FqryGetImptosDR);
    TbrlCierraAlSalir c{q};
    q.ParamByName("DOCTO_CC_ID").SetAsInteger(CobroId);
    q.ParamByName("DOCTO_CC_ACR_ID").SetAsInteger(CargoId);
    q.Open();
    const long double U = UnidadDecimales(FDecimalesSoportados);
    for (; !q.Eof(); q.Next()) {
        const std::string clave = ClaveImpuestoSat(q.FieldByName("ID_INTERNO").AsString());
        if (clave.empty() || (clave == "003" && !FSujetoIeps)) continue;
        // Set before the base is tested, so a recognised tax whose base is zero still marks the
        // document as subject to tax.
        DR.SetObjetoImpDR("02");
        FilaImpuesto f = LeeFila(q);
        Concilia(f, U);
        if (f.Base == 0) continue;
        TbrlImpuestoComplSatPagos& e =
            f.Tipo == "I" ? DR.ImpuestosDR().TrasladosDR().Add() : DR.ImpuestosDR().RetencionesDR().Add();
        e.SetBase(FormateaImporte(FDecimalesSoportados, f.Base, U));
        // The base is read back as printed, so the lists add up what the document shows: 100.3125
        // with two decimals continues as 100.31.
        f.Base = Numero(e.Base());
        e.SetImpuesto(clave);
        e.SetTipoFactor(TbrlCompSatFuncs::EditaString(f.Factor, "tipo factor del impuesto"));
        // An exempt tax has a base but no rate or amount in the complement.
        if (f.Factor != "Exento") {
            e.SetTasaOCuota(FormateaImporte(6, f.Tasa, 1e-6L));
            e.SetImporte(FormateaImporte(2, f.Impuesto, 0.01L));
        }
        const std::string k = ClaveFila(q, f);
        // Dividing by the equivalence converts to the payment's currency: a base of 1750 at 17.5
        // enters as 100.
        SumaLista(FListaBasesDR, k, f.Base / equiv);
        SumaLista(FListaImportesDR, k, f.Impuesto / equiv);
    }
}

// Replaces the equivalence taken from the exchange rate with the one that results from the
// amounts: 1999 applied by a payment of 100 gives 19.99. The same value goes to the related
// documents of the payment, so that their sum agrees with its amount.
void TbrlComplSatPagosFiller::RecalculaEquivalencia(int CobroId, TbrlPagoComplSatPagos& Pago) {
    const long double monto = Numero(Pago.Monto());
    Divisor(monto, "El monto del pago");
    const long double aplicado = ImporteDocto(CobroId);
    const std::string texto = EquivalenciaTexto(aplicado / monto);
    // Continues with the rounded value, the one that is printed, so that the lists are divided by
    // what the reader of the complement sees.
    const long double e = Numero(texto);
    Divisor(e, "La equivalencia del pago");
    bool cambio = false;
    for (int i = 0; i < Pago.DoctosRelacionados().Count(); ++i) {
        TbrlDoctoRelacionadoComplSatPagos& d = Pago.DoctosRelacionados().Get(i);
        if (d.EquivalenciaDR() != TextoReal(e)) {
            d.SetEquivalenciaDR(TextoReal(e));
            cambio = true;
        }
    }
    // With no equivalence changed, the lists are already right and are kept.
    if (!cambio) return;
    // The entries were divided by the old equivalence, so they are rebuilt from the tax detail and
    // not corrected.
    FListaBasesDR.clear();
    FListaImportesDR.clear();
    TbrlDADataset& q = Q(FqryGetImptosPagoDet);
    TbrlCierraAlSalir c{q};
    q.ParamByName("DOCTO_CC_ID").SetAsInteger(CobroId);
    q.Open();
    const long double U = UnidadDecimales(FDecimalesSoportados);
    for (; !q.Eof(); q.Next()) {
        FilaImpuesto f = LeeFila(q);
        if (f.Base == 0) continue;
        Concilia(f, U);
        const std::string k = ClaveFila(q, f);
        SumaLista(FListaBasesDR, k, f.Base / e);
        SumaLista(FListaImportesDR, k, f.Impuesto / e);
    }
}

// Adds the payment's taxes, withheld ones first, and passes them on to the totals. It needs the
// lists of this same payment, after any recalculation.
void TbrlComplSatPagosFiller::AgregaImpuestosP(int CobroId, TbrlPagoComplSatPagos& Pago) {
    // The 1.0 complement carries no taxes of its payments.
    if (FVersion10) return;
    {
        TbrlDADataset& q = Q(FqryGetRetencionesPago);
        TbrlCierraAlSalir c{q};
        q.ParamByName("DOCTO_CC_ID").SetAsInteger(CobroId);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const std::string clave = ClaveImpuestoSat(q.FieldByName("ID_INTERNO").AsString());
            if (clave.empty()) continue;
            // Just Tipo is filled in: LeeFila would ask for the percentage, which this query does
            // not return, and ClaveFila does not need it for a withheld tax.
            FilaImpuesto f;
            f.Tipo = "R";
            const std::string k = ClaveFila(q, f);
            // The query tells which taxes there are; the figures come from the lists, which hold
            // them in the payment's currency and consistent with the related documents.
            const long double base = ValorLista(FListaBasesDR, k), importe = ValorLista(FListaImportesDR, k);
            if (base == 0) continue;
            TbrlImpuestoComplSatPagos& e = Pago.ImpuestosP().Retenciones().Add();
            e.SetImpuesto(clave);
            e.SetImporte(FormateaImporte(2, importe, 0.01L));
            AcumulaTotales(q.FieldByName("TIPO").AsString(), e, Pago);
        }
    }
    TbrlDADataset& q = Q(FqryGetImptosPago);
    TbrlCierraAlSalir c{q};
    q.ParamByName("DOCTO_CC_ID").SetAsInteger(CobroId);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        const std::string clave = ClaveImpuestoSat(q.FieldByName("ID_INTERNO").AsString());
        if (clave.empty() || (clave == "003" && !FSujetoIeps)) continue;
        FilaImpuesto f = LeeFila(q);
        const std::string k = ClaveFila(q, f);
        const long double base = ValorLista(FListaBasesDR, k), importe = ValorLista(FListaImportesDR, k);
        // No related document contributed to this tax, so it gets no entry.
        if (base == 0) continue;
        TbrlImpuestoComplSatPagos& e = Pago.ImpuestosP().Traslados().Add();
        e.SetBase(FormateaImporte(2, base, 0.01L));
        e.SetImpuesto(clave);
        e.SetTipoFactor(TbrlCompSatFuncs::EditaString(f.Factor, "tipo factor del impuesto"));
        if (f.Factor != "Exento") {
            e.SetTasaOCuota(FormateaImporte(6, f.Tasa, 1e-6L));
            e.SetImporte(FormateaImporte(2, importe, 0.01L));
        }
        AcumulaTotales(q.FieldByName("TIPO").AsString(), e, Pago);
    }
}

// Adds one tax of a payment to the totals in pesos, starting from the printed texts: an amount of
// 16.00 in a payment at 17.5 adds 280. Withholdings are totalled by tax key; of the transferred
// taxes just IVA has totals.
void TbrlComplSatPagosFiller::AcumulaTotales(const std::string& Tipo, const TbrlImpuestoComplSatPagos& Entry,
                                             const TbrlPagoComplSatPagos& Pago) {
    const long double tc = Pago.TipoCambioP().empty() ? 1.0L : Numero(Pago.TipoCambioP());
    const bool exento = Entry.TipoFactor() == "Exento";
    const long double monto = exento ? 0 : Numero(Entry.Importe()) * tc;
    if (Tipo == "R") {
        if (Entry.Impuesto() == "002") FTotRetIva += monto;
        if (Entry.Impuesto() == "001") FTotRetIsr += monto;
        if (Entry.Impuesto() == "003") FTotRetIeps += monto;
        return;
    }
    if (Tipo != "I" || Entry.Impuesto() != "002") return;
    const long double base = Numero(Entry.Base()) * tc;
    if (Entry.TipoFactor() == "Tasa") {
        // Compares texts, so these literals must match the six decimals with which the rate was
        // written in AgregaImpuestosP. IVA at another rate stays out of the totals.
        if (Entry.TasaOCuota() == "0.160000") {
            FTotTrasBaseIva16 += base;
            FTotTrasIva16 += monto;
        } else if (Entry.TasaOCuota() == "0.080000") {
            FTotTrasBaseIva8 += base;
            FTotTrasIva8 += monto;
        } else if (Entry.TasaOCuota() == "0.000000") {
            FTotTrasBaseIva0 += base;
            FTotTrasIva0 += monto;
        }
    } else if (exento) {
        FTotTrasBaseIvaExento += base;
    }
}

void TbrlComplSatPagosFiller::AsignaTotales() {
    // The totals are in MXN: two decimals whatever currency was looked up last.
    const int dec = 2;
    TbrlTotalesCompSatPagos& t = FComplSatPagos->Totales();
    // Writes a total when it is not zero to a millionth, so totals that do not apply are left out
    // of the complement. MontoTotalPagos does not go through here and is written in any case.
    auto pon = [&](long double v, void (TbrlTotalesCompSatPagos::*set)(std::string)) {
        if (ComparaReales(v, 0, 0.000001L) != 0) (t.*set)(FormateaImporte(dec, v, 0.01L));
    };
    t.SetMontoTotalPagos(FormateaImporte(dec, FTotMonto, 0.01L));
    pon(FTotRetIva, &TbrlTotalesCompSatPagos::SetTotalRetencionesIVA);
    pon(FTotRetIsr, &TbrlTotalesCompSatPagos::SetTotalRetencionesISR);
    pon(FTotRetIeps, &TbrlTotalesCompSatPagos::SetTotalRetencionesIEPS);
    pon(FTotTrasBaseIva16, &TbrlTotalesCompSatPagos::SetTotalTrasladosBaseIVA16);
    pon(FTotTrasIva16, &TbrlTotalesCompSatPagos::SetTotalTrasladosImpuestoIVA16);
    pon(FTotTrasBaseIva8, &TbrlTotalesCompSatPagos::SetTotalTrasladosBaseIVA8);
    pon(FTotTrasIva8, &TbrlTotalesCompSatPagos::SetTotalTrasladosImpuestoIVA8);
    pon(FTotTrasBaseIva0, &TbrlTotalesCompSatPagos::SetTotalTrasladosBaseIVA0);
    pon(FTotTrasBaseIvaExento, &TbrlTotalesCompSatPagos::SetTotalTrasladosBaseIVAExento);
    // At rate 0 the tax is zero by nature and pon would drop it. It is therefore tied to its base:
    // with a base of 500 the complement shows the 500 and a tax of zero.
    if (ComparaReales(FTotTrasBaseIva0, 0, 0.000001L) != 0)
        t.SetTotalTrasladosImpuestoIVA0(FormateaImporte(dec, FTotTrasIva0, 0.01L));
}

}  // namespace brl
