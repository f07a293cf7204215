/*
 * Gathers payment forms as rows of one in-memory table and writes them back to the database for a
 * document. Rows come from a document's saved forms, from point-of-sale tickets, from a customer's
 * history or from a text; the loaders that read the database empty the table first, so each load
 * replaces the last. SetTransaction must come before any of the queries is used, and
 * SetNomTablaDoctos and SetClaveSistema before loading or saving, since they select the rows and
 * the catalogue. The prepared queries are shared by the methods and are closed after use.
 */
#include "cfdi/documents/FormCobMgrBrl.h"

#include <stdexcept>

#include "cfdi/documents/FormaCobroDefaultMgrBrl.h"
#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

using memtable::FieldType;

// Closes a query on every way out of a scope, including a continue, a return or an exception.
// Errors from Close are swallowed because an exception leaving a destructor would end the program.
struct CierraAlSalir {
    TbrlDAQuery& q;
    ~CierraAlSalir() {
        try {
            q.Close();
        } catch (const std::exception&) {
        }
    }
};

// Builds a query from its SQL text alone. It cannot run until SetTransaction gives it a
// transaction and a database.
std::unique_ptr<TbrlDAQuery> Consulta(std::initializer_list<const char*> lineas) {
    auto q = std::make_unique<TbrlDAQuery>();
    for (const char* l : lineas) q->SQL() << l;
    return q;
}

// Closing first lets one query be run again and again with a new value, as the loops over tickets,
// payments and forms do.
void Abre(TbrlDAQuery& q, const char* parametro, int valor) {
    q.Close();
    q.ParamByName(parametro).SetAsInteger(valor);
    q.Open();
}

}  // namespace

// The ticket queries leave out rows of TIPO 'A', the change given, which FqryGetCambio adds up on
// its own. DOCTOS_ENTRE_SIS is read in two directions: from a ticket to its charge (TIPO_DOCTO
// 'C') and from a payment back to its ticket ('R'). Both catalogue queries call their parameter
// FORMA_COBRO_ID although the key columns differ, so UltimasFormas can open either with the same
// call. The LEFT JOINs keep a payment's row even when its form is not in the catalogue.
TbrlFormCobMgr::TbrlFormCobMgr()
    : FDtstFormasCob(std::make_unique<TbrlMemTable>()),
      FFormaCobDefaultMgr(std::make_unique<TbrlFormaCobroDefaultMgr>()),
      FqryGetDistFormCobEnVtaMost(Consulta({"SELECT A.FORMA_COBRO_ID, B.TIPO, B.NOMBRE, ",
                                            "B.CLAVE_FISCAL, A.IMPORTE * A.TIPO_CAMBIO AS IMPORTE",
                                            "FROM DOCTOS_PV_COBROS  A", "JOIN FORMAS_COBRO B",
                                            "ON (A.FORMA_COBRO_ID =B.FORMA_COBRO_ID)",
                                            "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", " AND  A.TIPO <> 'A'"})),
      FqryGetCambio(Consulta({"SELECT SUM(IMPORTE * TIPO_CAMBIO) AS IMPORTE_CAMBIO", "FROM DOCTOS_PV_COBROS",
                              "WHERE DOCTO_PV_ID = :DOCTO_PV_ID", " AND TIPO = 'A'"})),
      FqryGetFormasCobDocto(Consulta({"SELECT FORMA_COBRO_ID, REFERENCIA, IMPORTE, CLAVE_SIS_FORMA_COB",
                                      "FROM FORMAS_COBRO_DOCTOS", "WHERE NOM_TABLA_DOCTOS = :NOM_TABLA_DOCTOS",
                                      " AND DOCTO_ID = :DOCTO_ID"})),
      FqryGetDatosFormCobPv(Consulta({"SELECT NOMBRE, CLAVE_FISCAL, OCULTO", "FROM FORMAS_COBRO",
                                      "WHERE FORMA_COBRO_ID = :FORMA_COBRO_ID"})),
      FqryGetDatosFormCob(Consulta({"SELECT NOMBRE, CLAVE_FISCAL,REGISTRA_INFO_BAN, OCULTO", "FROM FORMAS_COBRO_CC",
                                    "WHERE FORMA_COBRO_CC_ID = :FORMA_COBRO_ID"})),
      FqryDeleteFormCobDocto(Consulta({"DELETE FROM FORMAS_COBRO_DOCTOS", "WHERE NOM_TABLA_DOCTOS = :NOM_TABLA_DOCTOS",
                                       " AND DOCTO_ID = :DOCTO_ID"})),
      FqryInsertFormCobDocto(Consulta({"INSERT INTO FORMAS_COBRO_DOCTOS",
                                       "(FORMA_COBRO_DOC_ID, NOM_TABLA_DOCTOS, DOCTO_ID, FORMA_COBRO_ID, REFERENCIA, "
                                       "CLAVE_SIS_FORMA_COB, IMPORTE)",
                                       "VALUES",
                                       "(:FORMA_COBRO_DOC_ID, :NOM_TABLA_DOCTOS, :DOCTO_ID, :FORMA_COBRO_ID, "
                                       ":REFERENCIA,:CLAVE_SIS_FORMA_COB, :IMPORTE)"})),
      FqryGetDoctoCcTicket(Consulta({"SELECT DOCTO_DEST_ID", "FROM DOCTOS_ENTRE_SIS",
                                     "WHERE DOCTO_FTE_ID = :DOCTO_PV_ID", "      AND CLAVE_SIS_FTE = 'PV'",
                                     "      AND CLAVE_SIS_DEST = 'CC'", "      AND TIPO_DOCTO = 'C'"})),
      FqryGetPagosCargo(Consulta({"SELECT A.DOCTO_CC_ID, A.IMPORTE, B.SISTEMA_ORIGEN", "FROM IMPORTES_DOCTOS_CC A",
                                  "JOIN DOCTOS_CC B", "ON (A.DOCTO_CC_ID = B.DOCTO_CC_ID)",
                                  "WHERE A.DOCTO_CC_ACR_ID = :CARGO_ID", "      AND A.TIPO_IMPTE = 'R'"})),
      FqryGetDatosFormaCobroPago(Consulta({"SELECT A.FORMA_COBRO_ID, B.NOMBRE, B.CLAVE_FISCAL, A.IMPORTE, "
                                           "B.REGISTRA_INFO_BAN",
                                           "FROM FORMAS_COBRO_DOCTOS A", "LEFT JOIN FORMAS_COBRO_CC B",
                                           "ON (A.FORMA_COBRO_ID = B.FORMA_COBRO_CC_ID)",
                                           "WHERE A.NOM_TABLA_DOCTOS = 'DOCTOS_CC'",
                                           "      AND A.DOCTO_ID = :DOCTO_CC_ID"})),
      FqryGetDoctoPvPago(Consulta({"SELECT DOCTO_FTE_ID", "FROM DOCTOS_ENTRE_SIS", "WHERE DOCTO_DEST_ID = :PAGO_ID",
                                   "      AND CLAVE_SIS_FTE = 'PV'", "      AND CLAVE_SIS_DEST = 'CC'",
                                   "      AND TIPO_DOCTO = 'R'"})),
      FqryGetDatosDoctoPv(Consulta({"SELECT TIPO_DOCTO, IMPORTE_NETO", "FROM DOCTOS_PV",
                                    "WHERE DOCTO_PV_ID = :DOCTO_PV_ID"})),
      FqryGetFormasCobCobroPv(Consulta({"SELECT A.FORMA_COBRO_ID, B.NOMBRE, B.CLAVE_FISCAL, A.IMPORTE",
                                        "FROM DOCTOS_PV_COBROS A", "LEFT JOIN FORMAS_COBRO B",
                                        "ON (A.FORMA_COBRO_ID = B.FORMA_COBRO_ID)",
                                        "WHERE A.DOCTO_PV_ID = :DOCTO_PV_ID", " AND  A.TIPO <> 'A'"})) {
    // The columns are reached by name in the rest of the class, so a renamed one must also be
    // changed in AgregaFila, FormasCobToString, AcumulaFormaCobro, OrdenaPorImporte and
    // GuardaFormasCob wherever it is used.
    TbrlMemTable& t = *FDtstFormasCob;
    t.AddFieldDef("FORMA_COBRO_ID", FieldType::Integer, 0, true);
    t.AddFieldDef("NOM_FORMA_COBRO", FieldType::String, 50, true);
    t.AddFieldDef("CLAVE_FISCAL", FieldType::String, 2);
    t.AddFieldDef("REFERENCIA", FieldType::String, 30);
    t.AddFieldDef("ELIMINABLE", FieldType::String, 1, true);
    t.AddFieldDef("IMPORTE", FieldType::Currency);
    t.AddFieldDef("CLAVE_SIS_FORMA_COB", FieldType::String, 2);
    t.AddFieldDef("REGISTRA_INFO_BAN", FieldType::String, 1);
    // Versioning is configured before the table is opened, for the in-memory transactions offered
    // at the end of the class.
    t.SetEnableVersioning(true);
    t.SetVersioningMode(memtable::VersioningMode::AllSinceCheckPoint);
    t.Open();
}

TbrlFormCobMgr::~TbrlFormCobMgr() = default;

// The database is taken from the transaction, and a null Value detaches everything. The history
// manager receives only the database, not the transaction.
void TbrlFormCobMgr::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    TbrlDADatabase* db = Value ? Value->DefaultDatabase() : nullptr;
    FFormaCobDefaultMgr->SetDatabase(db);
    // The list names every query member; one added to the class must be added here too, or it will
    // have no database when it is opened.
    for (TbrlDAQuery* q :
         {FqryGetDistFormCobEnVtaMost.get(), FqryGetCambio.get(), FqryGetFormasCobDocto.get(),
          FqryGetDatosFormCobPv.get(), FqryGetDatosFormCob.get(), FqryDeleteFormCobDocto.get(),
          FqryInsertFormCobDocto.get(), FqryGetDoctoCcTicket.get(), FqryGetPagosCargo.get(),
          FqryGetDatosFormaCobroPago.get(), FqryGetDoctoPvPago.get(), FqryGetDatosDoctoPv.get(),
          FqryGetFormasCobCobroPv.get()}) {
        q->SetTransaction(Value);
        q->SetDatabase(db);
    }
}

// Loading, deleting and inserting all use this name to pick a document's rows, so it has to be set
// before CargaFormasCob or GuardaFormasCob.
void TbrlFormCobMgr::SetNomTablaDoctos(const std::string& Value) { FNomTablaDoctos = os::ToUpperText(Value); }

void TbrlFormCobMgr::SetClaveSistema(const std::string& Value) {
    FClaveSistema = Value;
    // The derived key has two uses: UltimasFormas chooses the catalogue by it, and GuardaFormasCob
    // writes it for rows that have no system of their own.
    FClaveSisFormasCob = Value == "PV" ? "PV" : "CC";
}

// The class adds its rows through here. A failure is not reported to the caller, so one bad row
// does not stop the load of the others.
void TbrlFormCobMgr::AgregaFila(int aFormaCobroId, const std::string& aNombre, const std::string& aClaveFiscal,
                                const std::string& aReferencia, const std::string& aEliminable, double aImporte,
                                const std::string& aClaveSis, const std::string& aRegistraInfoBan) {
    TbrlMemTable& t = *FDtstFormasCob;
    t.Append();
    try {
        t.FieldByName("FORMA_COBRO_ID").SetAsInteger(aFormaCobroId);
        t.FieldByName("NOM_FORMA_COBRO").SetAsString(aNombre);
        t.FieldByName("CLAVE_FISCAL").SetAsString(aClaveFiscal);
        t.FieldByName("REFERENCIA").SetAsString(aReferencia);
        t.FieldByName("ELIMINABLE").SetAsString(aEliminable);
        t.FieldByName("IMPORTE").SetAsFloat(aImporte);
        t.FieldByName("CLAVE_SIS_FORMA_COB").SetAsString(aClaveSis);
        t.FieldByName("REGISTRA_INFO_BAN").SetAsString(aRegistraInfoBan);
        t.Post();
    } catch (const std::exception&) {
        // A row that cannot be posted is left out.
        t.Cancel();
    }
}

bool TbrlFormCobMgr::CargaFormasCob(int aDoctoId, std::string& DescError, std::string& TextoExcepcion) {
    DescError.clear();
    TextoExcepcion.clear();
    TbrlDAQuery& q = *FqryGetFormasCobDocto;
    // The three guards are set before the first query runs, so an error halfway through the loop
    // leaves none of them open.
    CierraAlSalir c1{q}, c2{*FqryGetDatosFormCobPv}, c3{*FqryGetDatosFormCob};
    try {
        FDtstFormasCob->EmptyTable();
        q.Close();
        q.ParamByName("NOM_TABLA_DOCTOS").SetAsString(FNomTablaDoctos);
        q.ParamByName("DOCTO_ID").SetAsInteger(aDoctoId);
        q.Open();
        for (; !q.Eof(); q.Next()) {
            int forma = q.FieldByName("FORMA_COBRO_ID").AsInteger();
            std::string sistema = q.FieldByName("CLAVE_SIS_FORMA_COB").AsString();
            std::string nombre, clave, infoBan;
            // The catalogue is chosen row by row from the stored system, not from ClaveSistema,
            // since one document can hold forms of both. The point-of-sale catalogue query has no
            // REGISTRA_INFO_BAN, so infoBan stays empty there. A form missing from its catalogue
            // goes on with an empty name and key.
            if (sistema == "PV") {
                TbrlDAQuery& d = *FqryGetDatosFormCobPv;
                Abre(d, "FORMA_COBRO_ID", forma);
                if (!d.Eof()) {
                    nombre = d.FieldByName("NOMBRE").AsString();
                    clave = d.FieldByName("CLAVE_FISCAL").AsString();
                }
                d.Close();
            } else {
                TbrlDAQuery& d = *FqryGetDatosFormCob;
                Abre(d, "FORMA_COBRO_ID", forma);
                if (!d.Eof()) {
                    nombre = d.FieldByName("NOMBRE").AsString();
                    clave = d.FieldByName("CLAVE_FISCAL").AsString();
                    infoBan = d.FieldByName("REGISTRA_INFO_BAN").AsString();
                }
                d.Close();
            }
            // "S" in ELIMINABLE is given to forms loaded from a document or from the history, "N"
            // to those worked out from tickets. GuardaFormasCob updates the customer's history for
            // "S" rows only.
            AgregaFila(forma, nombre, clave, q.FieldByName("REFERENCIA").AsString(), "S",
                       q.FieldByName("IMPORTE").AsFloat(), sistema, infoBan);
        }
        return true;
    } catch (const std::exception& e) {
        DescError = "No fue posible cargar las formas de cobro asociadas al documento.";
        TextoExcepcion = e.what();
        return false;
    }
}

// Walks the table itself, so the caller's current row is lost and the cursor ends past the last
// one.
std::string TbrlFormCobMgr::FormasCobToString() {
    TbrlMemTable& t = *FDtstFormasCob;
    if (t.IsEmpty()) return "No aplica";
    std::string r;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!r.empty()) r += ", ";
        memtable::Field& clave = t.FieldByName("CLAVE_FISCAL");
        // A null or blank key is skipped with its space: a form "Efectivo" with key "01" and a
        // form "Vales" without one give "01 Efectivo, Vales".
        if (!clave.IsNull() && !os::Trim(clave.AsString()).empty()) r += clave.AsString() + " ";
        r += t.FieldByName("NOM_FORMA_COBRO").AsString();
    }
    return r;
}

// The two fixed texts return at once and leave the table alone. Otherwise the parts are added to
// the rows already in the table, and the result covers them all.
std::string TbrlFormCobMgr::FormasCobToString(const std::string& aFormasCobro, const std::string&) {
    if (aFormasCobro == "No identificado" || aFormasCobro == "No aplica") return aFormasCobro;
    std::vector<std::string> partes;
    Separa(aFormasCobro, ",", partes);
    // The id is only the part's position, from 0, and not a catalogue id: "Efectivo,Cheque" gives
    // rows 0 and 1. These rows serve to build text and carry no key, system or amount.
    for (size_t i = 0; i < partes.size(); ++i) AgregaFila(static_cast<int>(i), partes[i], "", "", "N", 0, "", "");
    return FormasCobToString();
}

// Keeps one row per form id: an existing row is deleted and added again with the sum, so 100 and
// then 50 leave a single row of 150. Name, key and system are those of the latest call, and the id
// alone decides what is merged. The row moves as it is replaced, so callers sort once they have
// finished adding.
void TbrlFormCobMgr::AcumulaFormaCobro(int aFormaCobroId, const std::string& aNombre, double aImporte,
                                       const std::string& aRegistraInfoBan, const std::string& aClaveSis,
                                       const std::string& aClaveFiscal) {
    TbrlMemTable& t = *FDtstFormasCob;
    double anterior = 0;
    if (t.Locate("FORMA_COBRO_ID", memtable::Value(aFormaCobroId))) {
        anterior = t.FieldByName("IMPORTE").AsFloat();
        t.Delete();
    }
    AgregaFila(aFormaCobroId, aNombre, aClaveFiscal, "", "N", aImporte + anterior, aClaveSis, aRegistraInfoBan);
}

// GetFormaCobVtasMostrador depends on the largest amount coming first, because it deletes from the
// end.
void TbrlFormCobMgr::OrdenaPorImporte() { FDtstFormasCob->SortOn("IMPORTE", {false, true, false}); }

void TbrlFormCobMgr::GetFormasCobVtasMostrador(int aClienteId, TbrlMemTable& DtstVentasMostrador, bool& HuboCredito,
                                               bool) {
    FDtstFormasCob->EmptyTable();
    HuboCredito = false;
    TbrlDAQuery& q = *FqryGetDistFormCobEnVtaMost;
    CierraAlSalir c{q};
    for (DtstVentasMostrador.First(); !DtstVentasMostrador.Eof(); DtstVentasMostrador.Next()) {
        Abre(q, "DOCTO_PV_ID", DtstVentasMostrador.FieldByName("DOCTO_PV_ID").AsInteger());
        for (; !q.Eof(); q.Next()) {
            // A row of TIPO "R" is credit, not a form of payment: it raises HuboCredito and adds
            // no amount.
            if (q.FieldByName("TIPO").AsString() == "R") {
                HuboCredito = true;
                continue;
            }
            // The system is left empty here, and GuardaFormasCob fills it in from
            // ClaveSisFormasCob when the row is saved.
            AcumulaFormaCobro(q.FieldByName("FORMA_COBRO_ID").AsInteger(), q.FieldByName("NOMBRE").AsString(),
                              q.FieldByName("IMPORTE").AsFloat(), "", "", q.FieldByName("CLAVE_FISCAL").AsString());
        }
        q.Close();
    }
    OrdenaPorImporte();
    // Also reached when every ticket was on credit, so HuboCredito can be true while the forms
    // come from the history. Those rows have amount 0.
    if (FDtstFormasCob->IsEmpty()) GetUltimasFormasCobCliente(aClienteId);
}

// Wraps GetFormasCobVtasMostrador so that an exception becomes false with its text in
// TextoExcepcion. The document id is not used.
bool TbrlFormCobMgr::CargaFormasCobVtaMostrador(int, int aClienteId, TbrlMemTable& DtstVentasMostrador,
                                                bool& HuboCredito, std::string& DescError, std::string& TextoExcepcion,
                                                bool EsFactGlobal) {
    DescError.clear();
    TextoExcepcion.clear();
    try {
        GetFormasCobVtasMostrador(aClienteId, DtstVentasMostrador, HuboCredito, EsFactGlobal);
        return true;
    } catch (const std::exception& e) {
        DescError = "No fue posible cargar las formas de cobro asociadas al documento.";
        TextoExcepcion = e.what();
        return false;
    }
}

// Adds up the amounts per form over all the tickets and then keeps only the largest. Unlike
// GetFormasCobVtasMostrador it takes change off, can follow a credit ticket to its later payments,
// and does not fall back on the customer's history, so the table may end empty.
void TbrlFormCobMgr::GetFormaCobVtasMostrador(TbrlMemTable& DtstVentasMostrador, bool bEsFactura) {
    FDtstFormasCob->EmptyTable();
    TbrlDAQuery& q = *FqryGetDistFormCobEnVtaMost;
    CierraAlSalir c{q};
    for (DtstVentasMostrador.First(); !DtstVentasMostrador.Eof(); DtstVentasMostrador.Next()) {
        int ticket = DtstVentasMostrador.FieldByName("DOCTO_PV_ID").AsInteger();
        // Declared inside the loop so that each ticket starts afresh, and its charge is looked up
        // once at most.
        bool credito = false;
        Abre(q, "DOCTO_PV_ID", ticket);
        for (; !q.Eof(); q.Next()) {
            std::string tipo = q.FieldByName("TIPO").AsString();
            int forma = q.FieldByName("FORMA_COBRO_ID").AsInteger();
            if (tipo != "R" || credito) {
                if (forma <= 0) continue;
                double importe = q.FieldByName("IMPORTE").AsFloat();
                // The change was left out of the ticket query, so it is taken off the row of TIPO
                // "E" here: 500 received with 80 of change counts as 420. Without this, change
                // could make the wrong form predominant.
                if (tipo == "E") {
                    TbrlDAQuery& cambio = *FqryGetCambio;
                    Abre(cambio, "DOCTO_PV_ID", ticket);
                    if (!cambio.Eof()) importe -= cambio.FieldByName("IMPORTE_CAMBIO").AsFloat();
                    cambio.Close();
                }
                AcumulaFormaCobro(forma, q.FieldByName("NOMBRE").AsString(), importe, "N", "PV",
                                  q.FieldByName("CLAVE_FISCAL").AsString());
            } else if (bEsFactura) {
                // For an invoice, a credit ticket is represented by the payments made on its
                // charge. A ticket with no linked charge gives id 0 and adds nothing.
                TbrlDAQuery& cargo = *FqryGetDoctoCcTicket;
                Abre(cargo, "DOCTO_PV_ID", ticket);
                int cargoId = cargo.Eof() ? 0 : cargo.FieldByName("DOCTO_DEST_ID").AsInteger();
                cargo.Close();
                if (cargoId > 0) AgregaFormasCobCargo(cargoId);
                credito = true;
            }
        }
        q.Close();
    }
    OrdenaPorImporte();
    // Only the predominant form stays.
    TbrlMemTable& t = *FDtstFormasCob;
    // With the rows sorted from largest to smallest, deleting the last until one is left keeps the
    // largest: of 420, 300 and 50, the 420 stays. An empty table passes through untouched.
    while (t.RecordCount() > 1) {
        t.Last();
        t.Delete();
    }
    // Leaves the cursor on the surviving row so the caller can read it directly.
    t.First();
}

// Finds how a charge was paid by going through its payments. One made outside the point of sale
// has its form in FORMAS_COBRO_DOCTOS; one that came from the point of sale is traced back to its
// ticket and shared among that ticket's forms. The amounts go through AcumulaFormaCobro, so they
// join those already found on other tickets.
void TbrlFormCobMgr::AgregaFormasCobCargo(int aCargoId) {
    TbrlDAQuery& pagos = *FqryGetPagosCargo;
    CierraAlSalir c{pagos};
    Abre(pagos, "CARGO_ID", aCargoId);
    for (; !pagos.Eof(); pagos.Next()) {
        int pago = pagos.FieldByName("DOCTO_CC_ID").AsInteger();
        double importe = pagos.FieldByName("IMPORTE").AsFloat();
        if (pagos.FieldByName("SISTEMA_ORIGEN").AsString() != "PV") {
            TbrlDAQuery& d = *FqryGetDatosFormaCobroPago;
            Abre(d, "DOCTO_CC_ID", pago);
            // Only the first form of the payment is read, and it takes the whole amount applied to
            // the charge.
            if (!d.Eof() && d.FieldByName("FORMA_COBRO_ID").AsInteger() > 0)
                AcumulaFormaCobro(d.FieldByName("FORMA_COBRO_ID").AsInteger(), d.FieldByName("NOMBRE").AsString(),
                                  importe, d.FieldByName("REGISTRA_INFO_BAN").AsString(), "CC",
                                  d.FieldByName("CLAVE_FISCAL").AsString());
            d.Close();
            continue;
        }
        TbrlDAQuery& t = *FqryGetDoctoPvPago;
        Abre(t, "PAGO_ID", pago);
        // Without a linked ticket the id is 0; when no ticket row is found, tipo stays "" and the
        // payment is skipped below.
        int ticket = t.Eof() ? 0 : t.FieldByName("DOCTO_FTE_ID").AsInteger();
        t.Close();
        TbrlDAQuery& dv = *FqryGetDatosDoctoPv;
        Abre(dv, "DOCTO_PV_ID", ticket);
        std::string tipo = dv.Eof() ? "" : dv.FieldByName("TIPO_DOCTO").AsString();
        double neto = dv.Eof() ? 0 : dv.FieldByName("IMPORTE_NETO").AsFloat();
        dv.Close();
        // Only a ticket of TIPO_DOCTO "P" is shared out; a payment traced to another kind adds
        // nothing.
        if (tipo != "P") continue;
        TbrlDAQuery& f = *FqryGetFormasCobCobroPv;
        Abre(f, "DOCTO_PV_ID", ticket);
        for (; !f.Eof(); f.Next()) {
            // The ticket's total may cover more than this charge, so each form gets its proportion
            // of the amount applied here. With 50 applied and a ticket of 200 made of 150 and 50,
            // the parts are 0.75 and 0.25, which give 37.50 and 12.50. Each share is rounded to
            // cents.
            double parte = static_cast<double>(DivideSeguro(f.FieldByName("IMPORTE").AsFloat(), neto));
            double monto = static_cast<double>(Redondea(importe * parte, 0.01));
            int forma = f.FieldByName("FORMA_COBRO_ID").AsInteger();
            if (forma > 0)
                AcumulaFormaCobro(forma, f.FieldByName("NOMBRE").AsString(), monto, "N", "PV",
                                  f.FieldByName("CLAVE_FISCAL").AsString());
        }
        f.Close();
    }
}

// Fills the table from the customer's history for the current system, with amount 0 and "S". With
// Todas the forms marked OCULTO "S" are left out; without it that mark is ignored.
void TbrlFormCobMgr::UltimasFormas(int aClienteId, bool Todas) {
    FDtstFormasCob->EmptyTable();
    std::vector<std::string> formas;
    // The table is already empty by now, so a customer with no history leaves it without rows.
    if (!FFormaCobDefaultMgr->GetDefaultFormaCobro(aClienteId, FClaveSistema, formas)) return;
    bool pv = FClaveSisFormasCob == "PV";
    TbrlDAQuery& d = pv ? *FqryGetDatosFormCobPv : *FqryGetDatosFormCob;
    CierraAlSalir c{d};
    for (const std::string& texto : formas) {
        // The history gives ids as text. One that is not a number makes std::stoi throw, and the
        // exception goes up to the caller.
        int forma = std::stoi(texto);
        Abre(d, "FORMA_COBRO_ID", forma);
        if (!d.Eof() && !(Todas && d.FieldByName("OCULTO").AsString() == "S"))
            AgregaFila(forma, d.FieldByName("NOMBRE").AsString(), d.FieldByName("CLAVE_FISCAL").AsString(), "", "S", 0,
                       FClaveSisFormasCob, pv ? "" : d.FieldByName("REGISTRA_INFO_BAN").AsString());
        d.Close();
        // The first entry of the list is the only one tried, even when the catalogue did not have
        // it and no row was added.
        if (!Todas) break;
    }
}

void TbrlFormCobMgr::GetUltimaFormaCobCliente(int aClienteId) { UltimasFormas(aClienteId, false); }

void TbrlFormCobMgr::GetUltimasFormasCobCliente(int aClienteId) { UltimasFormas(aClienteId, true); }

// Saves by replacing: the document's stored forms are deleted and the table's rows inserted, so an
// empty table leaves the document with none. Nothing is committed or rolled back here. After a
// false the delete may already have run, so the caller has to roll back its transaction to keep
// the earlier forms.
bool TbrlFormCobMgr::GuardaFormasCob(int aDoctoId, int aClienteId, bool GuardarHistorial, std::string& DescError,
                                     std::string& TextoExcepcion) {
    DescError.clear();
    TextoExcepcion.clear();
    try {
        TbrlDAQuery& del = *FqryDeleteFormCobDocto;
        del.ParamByName("NOM_TABLA_DOCTOS").SetAsString(FNomTablaDoctos);
        del.ParamByName("DOCTO_ID").SetAsInteger(aDoctoId);
        del.ExecQuery();
        TbrlMemTable& t = *FDtstFormasCob;
        // Both calls come before the loop because the loop records the forms in the history again;
        // run afterwards, they would act on what had just been written.
        if (GuardarHistorial) {
            FFormaCobDefaultMgr->DepurarHistorial(t, aClienteId, FClaveSistema);
            FFormaCobDefaultMgr->LimpiaUltUtilizada(aClienteId, FClaveSistema);
        }
        TbrlDAQuery& ins = *FqryInsertFormCobDocto;
        for (t.First(); !t.Eof(); t.Next()) {
            int forma = t.FieldByName("FORMA_COBRO_ID").AsInteger();
            std::string sistema = t.FieldByName("CLAVE_SIS_FORMA_COB").AsString();
            ins.ParamByName("FORMA_COBRO_DOC_ID").SetAsInteger(-1);
            ins.ParamByName("NOM_TABLA_DOCTOS").SetAsString(FNomTablaDoctos);
            ins.ParamByName("DOCTO_ID").SetAsInteger(aDoctoId);
            ins.ParamByName("FORMA_COBRO_ID").SetAsInteger(forma);
            ins.ParamByName("REFERENCIA").SetAsString(t.FieldByName("REFERENCIA").AsString());
            // Rows built from tickets by GetFormasCobVtasMostrador have no system, and
            // CargaFormasCob needs one to pick the right catalogue when the document is read
            // again.
            ins.ParamByName("CLAVE_SIS_FORMA_COB").SetAsString(sistema.empty() ? FClaveSisFormasCob : sistema);
            ins.ParamByName("IMPORTE").SetAsCurrency(t.FieldByName("IMPORTE").AsFloat());
            ins.ExecQuery();
            // Forms worked out from tickets carry "N" and stay out of the history, which therefore
            // records only the rows marked "S".
            if (GuardarHistorial && t.FieldByName("ELIMINABLE").AsString() == "S")
                FFormaCobDefaultMgr->ActualizarDatosFormaCobro(aClienteId, forma, FClaveSistema, true);
        }
        return true;
    } catch (const std::exception& e) {
        DescError = "No fue posible guardar las formas de cobro del documento.";
        TextoExcepcion = e.what();
        return false;
    }
}

// Empties the in-memory table only; the forms stored for a document stay until GuardaFormasCob
// replaces them.
void TbrlFormCobMgr::Clear() { FDtstFormasCob->EmptyTable(); }

// This transaction covers the in-memory rows and is separate from the database one held in
// FTransaction. It lets a caller edit the forms and then keep or undo the edits.
void TbrlFormCobMgr::StartTransaction() {
    if (FDtstFormasCob->TransactionLevel() > 0)
        throw std::runtime_error("Error en TbrlFormCobMgr.StartTransaction: Ya se tiene una transacción en proceso.");
    FDtstFormasCob->StartTransaction();
}

// Does nothing when no transaction is open, so it can be called without checking first. The
// database is not written; that takes GuardaFormasCob.
void TbrlFormCobMgr::Commit() {
    if (FDtstFormasCob->TransactionLevel() > 0) FDtstFormasCob->Commit();
}

// Undoes the row changes made since StartTransaction, and like Commit does nothing when none is
// open.
void TbrlFormCobMgr::Rollback() {
    if (FDtstFormasCob->TransactionLevel() > 0) FDtstFormasCob->Rollback();
}

}  // namespace brl
