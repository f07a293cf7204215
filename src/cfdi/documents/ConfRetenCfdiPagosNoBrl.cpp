/*
 * Splits each withholding of one payroll payment into a part covered by its ordinary perceptions
 * and a part charged to its indemnity perceptions, and keeps the payment's totals.
 * GetConceptosRetencionCFDI walks the payment's lines twice: the first pass adds up the totals,
 * the second emits one row per withholding while using up the ordinary balance. The total getters
 * go through Calcula, which runs that method once and then relies on FImportesCalculados. Both
 * queries belong to the object and are reused, so a transaction has to be set before anything is
 * computed.
 */
#include "cfdi/documents/ConfRetenCfdiPagosNoBrl.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"
#include "payroll/MemTableBrl.h"

namespace brl {

namespace {

using memtable::FieldType;

// Closes the query on every way out of a scope, exceptions included. It holds only a reference, so
// the query must outlive it. Errors from Close are swallowed because an exception leaving a
// destructor would end the program.
struct CierraAlSalir {
    TbrlDAQuery& q;
    ~CierraAlSalir() {
        try {
            q.Close();
        } catch (const std::exception&) {
        }
    }
};

// The perception types of the tax authority that are indemnities.
bool EsIndemnizacion(TbrlDAQuery& q) {
    db::Field& t = q.FieldByName("TIPO_SAT");
    if (t.IsNull()) return false;
    std::string tipo = t.AsString();
    return tipo == "22" || tipo == "23" || tipo == "25";
}

// The indemnity share of an income-tax line: none for the first line whose amount is
// the reference amount, the payment's indemnity tax for any other.
double PorcionIndem(double Importe, double Referencia, double IsrIndem, bool& Coincide) {
    // Coincide latches on the first match, so a second line with the same amount does carry the
    // indemnity tax. The caller must reset it before each pass.
    if (!Coincide && ComparaReales(Importe, Referencia, 0.000001) == 0) {
        Coincide = true;
        return 0;
    }
    return IsrIndem;
}

}  // namespace

TbrlConfRetenCfdiPagosNo::TbrlConfRetenCfdiPagosNo()
    : FqryConceptos(std::make_unique<TbrlDAQuery>()), FqryDatosAdicionales(std::make_unique<TbrlDAQuery>()) {
    // ISR_INDEM belongs to the payment, so the join repeats the same value on each line. The order
    // matters to the split: concept '8' lines draw on the ordinary balance first, then the others
    // from the largest absolute amount down.
    FqryConceptos->SQL() << "SELECT A.*, B.*, C.ISR_INDEM"
                         << "FROM PAGOS_NOMINA_DET A"
                         << "JOIN CONCEPTOS_NO B"
                         << "ON A.CONCEPTO_NO_ID = B.CONCEPTO_NO_ID"
                         << "JOIN PAGOS_NOMINA C"
                         << "ON A.PAGO_NOMINA_ID = C.PAGO_NOMINA_ID"
                         << "WHERE A.PAGO_NOMINA_ID = :PAGO_NOMINA_ID"
                         << "ORDER BY B.ID_INTERNO = '8' DESC, ABS(IMPORTE) DESC";
    FqryDatosAdicionales->SQL() << "SELECT *"
                                << "FROM DATOS_ADICIONALES"
                                << "WHERE NOM_TABLA = 'PAGOS_NOMINA' AND "
                                << "TIPO_REG = :TIPO_REG AND "
                                << "ELEM_ID = :ELEM_ID ";
}

// Defined here because the header only forward-declares TbrlDAQuery, and unique_ptr needs the
// complete type to delete it.
TbrlConfRetenCfdiPagosNo::~TbrlConfRetenCfdiPagosNo() = default;

void TbrlConfRetenCfdiPagosNo::SetTransaction(TbrlDATransaction* Value) {
    FTransaction = Value;
    for (TbrlDAQuery* q : {FqryConceptos.get(), FqryDatosAdicionales.get()}) {
        q->SetTransaction(Value);
        // A null transaction also detaches both queries from their database.
        q->SetDatabase(Value ? Value->DefaultDatabase() : nullptr);
    }
}

std::unique_ptr<TbrlMemTable> TbrlConfRetenCfdiPagosNo::GetConceptosRetencionCFDI(std::int32_t aPagoNominaId) {
    FImporteRetencionIndem = 0;
    // Cleared first and set again only at the end, so a run cut short by an exception does not
    // pass for a finished one.
    FImportesCalculados = false;
    auto t = std::make_unique<TbrlMemTable>();
    t->AddFieldDef("PAGO_NOMINA_DET_ID", FieldType::Integer, 0, true);
    t->AddFieldDef("IMPORTE_ORD", FieldType::Float, 0, true);
    t->AddFieldDef("IMPORTE_INDEM", FieldType::Float, 0, true);
    t->AddFieldDef("NOMBRE", FieldType::String, 100, true);
    t->AddFieldDef("UNIDADES", FieldType::Float, 0, true);
    t->AddFieldDef("TIPO_CALC", FieldType::String, 1, true);
    t->AddFieldDef("ID_INTERNO", FieldType::String, 0, false);
    t->Open();

    double referencia = 0;
    {
        TbrlDAQuery& q = *FqryDatosAdicionales;
        CierraAlSalir c{q};
        q.Close();
        q.ParamByName("TIPO_REG").SetAsString("3");
        q.ParamByName("ELEM_ID").SetAsInteger(aPagoNominaId);
        q.Open();
        // With no additional-data row the reference stays 0, and a positive concept '8' line well
        // above the tolerance then carries the indemnity tax.
        if (!q.Eof()) referencia = q.FieldByName("CLAVE").AsFloat();
    }

    TbrlDAQuery& q = *FqryConceptos;
    CierraAlSalir c{q};
    q.Close();
    q.ParamByName("PAGO_NOMINA_ID").SetAsInteger(aPagoNominaId);
    q.Open();
    double po = 0, pi = 0, rt = 0, isrIndem = 0;
    bool coincide = false;
    for (q.First(); !q.Eof(); q.Next()) {
        double importe = q.FieldByName("IMPORTE").AsFloat();
        std::string interno = q.FieldByName("ID_INTERNO").AsString();
        isrIndem = q.FieldByName("ISR_INDEM").AsFloat();
        if (q.FieldByName("NATURALEZA").AsString() == "P") {
            // The indemnity test comes first, so a negative concept '7' line of an indemnity type
            // lowers pi and does not reach rt.
            if (EsIndemnizacion(q))
                pi += importe;
            else if (interno == "7" && importe < 0)
                rt += std::fabs(importe);
            else
                po += importe;
        } else if (interno != "8") {
            rt += importe;
        } else if (importe < 0) {
            // A negative concept '8' line is money given back: -300 adds 300 to the ordinary
            // perceptions, and the second pass emits no row for it.
            po += std::fabs(importe);
        } else {
            // The indemnity tax is taken out here because it is added once after the loop. A
            // single line of 1000 that misses the reference, with ISR_INDEM 200, adds 800, and the
            // total comes back to 1000.
            rt += importe - PorcionIndem(importe, referencia, isrIndem, coincide);
        }
    }
    FTotalRetenciones = rt + isrIndem;
    // Saved before the second pass, which consumes po.
    FTotalPercepOrd = po;
    FTotalPercepIndem = pi;

    // Reset so that the second pass, over the same rows in the same order, matches the reference
    // line afresh.
    coincide = false;
    for (q.First(); !q.Eof(); q.Next()) {
        double importe = q.FieldByName("IMPORTE").AsFloat();
        std::string interno = q.FieldByName("ID_INTERNO").AsString();
        bool retencion = (q.FieldByName("NATURALEZA").AsString() == "R" && importe > 0) || (interno == "7" && importe < 0);
        if (!retencion) continue;
        double ord = 0, indem = 0;
        std::string nombre = q.FieldByName("NOMBRE").AsString();
        if (interno == "8") {
            double w = PorcionIndem(importe, referencia, q.FieldByName("ISR_INDEM").AsFloat(), coincide);
            // The two parts add up to the amount either way. For 1000 with w = 200, a balance of
            // 5000 gives 800 and 200, while a balance of 500 gives 500 and 500.
            if (po >= importe - w) {
                ord = importe - w;
                indem = w;
            } else {
                ord = po;
                indem = importe - po;
            }
        } else {
            // Concept '7' qualifies with a negative amount, so the split works on its absolute
            // value.
            double a = std::fabs(importe);
            if (po >= a) {
                ord = a;
            } else {
                ord = po;
                indem = a - po;
            }
            if (interno == "7") nombre = "Ajuste en SUBEM";
        }
        t->Append();
        t->FieldByName("PAGO_NOMINA_DET_ID").SetAsInteger(q.FieldByName("PAGO_NOMINA_DET_ID").AsInteger());
        t->FieldByName("IMPORTE_ORD").SetAsFloat(ord);
        t->FieldByName("IMPORTE_INDEM").SetAsFloat(indem);
        t->FieldByName("NOMBRE").SetAsString(nombre);
        t->FieldByName("UNIDADES").SetAsFloat(q.FieldByName("UNIDADES").AsFloat());
        t->FieldByName("TIPO_CALC").SetAsString(q.FieldByName("TIPO_CALC").AsString());
        t->FieldByName("ID_INTERNO").SetAsString(interno);
        t->Post();
        // Later rows see only what is left: with a balance of 1000, a first row taking 800 leaves
        // 200, and a following withholding of 300 splits into 200 and 100.
        po -= ord;
        FImporteRetencionIndem += indem;
    }
    FImportesCalculados = true;
    return t;
}

void TbrlConfRetenCfdiPagosNo::Calcula() {
    // Tested before the id, so totals from a direct GetConceptosRetencionCFDI call can be read
    // even when PagoNominaId was never set.
    if (FImportesCalculados) return;
    if (FPagoNominaId <= 0)
        throw std::runtime_error("Error en TbrlConfRetenCfdiPagosNo: no se han calculado los importes");
    // The returned table is dropped at once; only the totals stored in the members are wanted.
    GetConceptosRetencionCFDI(FPagoNominaId);
}

double TbrlConfRetenCfdiPagosNo::TotalRetenciones() {
    Calcula();
    return FTotalRetenciones;
}

double TbrlConfRetenCfdiPagosNo::TotalPercepOrdinarias() {
    Calcula();
    return FTotalPercepOrd;
}

double TbrlConfRetenCfdiPagosNo::TotalPercepIndemnizacion() {
    Calcula();
    return FTotalPercepIndem;
}

double TbrlConfRetenCfdiPagosNo::ImporteRetencionIndem() {
    Calcula();
    return FImporteRetencionIndem;
}

}  // namespace brl
