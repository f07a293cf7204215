/*
 * Answers questions about CFDI versions, partly from fixed rules and partly from the database.
 * Both queries share one transaction: EsCfdi33 joins it if it is already open, while
 * LeeDatosPreferEmp commits it and starts another. The preferences stay empty until
 * LeeDatosPreferEmp has run.
 */
#include "cfdi/documents/CfdiFuncsBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/UtilBrl.h"

namespace brl {

TbrlCfdiFuncs::TbrlCfdiFuncs(TbrlDADatabase* ADataBase)
    : FTransaction(std::make_unique<TbrlDATransaction>()),
      FibsqlPreferencias(std::make_unique<TbrlDAQuery>()),
      FDatabase(ADataBase),
      FibsqlGetInfoDocto(std::make_unique<TbrlDAQuery>()) {
    // Firebird options: reads see the latest committed version of a row, and a lock conflict fails
    // at once instead of waiting.
    FTransaction->TRParams() = {"read_committed", "rec_version", "nowait"};
    FTransaction->SetDefaultDatabase(ADataBase);
    for (TbrlDAQuery* q : {FibsqlPreferencias.get(), FibsqlGetInfoDocto.get()}) {
        q->SetTransaction(FTransaction.get());
        q->SetDatabase(ADataBase);
    }
}

TbrlCfdiFuncs::~TbrlCfdiFuncs() {
    try {
        if (FTransaction->InTransaction()) FTransaction->Commit();
    } catch (const std::exception&) {
    }
}

bool TbrlCfdiFuncs::AplicaVersionCFDI(const std::string& AVersion) { return AVersion == "3.3" || AVersion == "4.0"; }

std::string TbrlCfdiFuncs::GetVersionCfdiCliente(int, std::string& DescError) {
    DescError.clear();
    return "4.0";
}

bool TbrlCfdiFuncs::EsCfdi33(const std::string& AClaveSistema, const std::string&, int ADoctoId) {
    if (AClaveSistema != "CC")
        throw std::runtime_error("Error en TbrlCfdiFuncs.EsCfdi33: sistema sin consulta de documentos: " +
                                 AClaveSistema);
    TbrlDAQuery& q = *FibsqlGetInfoDocto;
    q.Close();
    q.SQL().Clear();
    q.SQL() << "SELECT METODO_PAGO_SAT"
            << "FROM GET_INFO_CARGO_COBRO(:DOCTO_ID)";
    // Only a transaction started here is committed here; one that was already open is left to
    // whoever opened it.
    bool propia = !FTransaction->InTransaction();
    if (propia) FTransaction->StartTransaction();
    // Closes the query and ends an own transaction on every way out, including a failed Open. The
    // return value is computed before this destructor runs.
    struct Cierra {
        TbrlDAQuery& q;
        TbrlDATransaction& t;
        bool propia;
        ~Cierra() {
            try {
                q.Close();
                if (propia && t.InTransaction()) t.Commit();
            } catch (const std::exception&) {
            }
        }
    } cierra{q, *FTransaction, propia};
    q.ParamByName("DOCTO_ID").SetAsInteger(ADoctoId);
    q.Open();
    return !q.Eof() && !q.FieldByName("METODO_PAGO_SAT").AsString().empty();
}

// Both arguments become part of the SQL text, so they must be constants, as in LeeDatosPreferEmp.
// A missing preference gives an empty string.
std::string TbrlCfdiFuncs::LeePreferencia(const std::string& Columna, const std::string& Nombre) {
    TbrlDAQuery& q = *FibsqlPreferencias;
    q.Close();
    q.SQL().Clear();
    q.SQL() << "SELECT " + Columna + " AS " + Nombre << "FROM REGISTRY"
            << "WHERE NOMBRE = '" + Nombre + "'"
            << "      AND PADRE_ID = (SELECT ELEMENTO_ID"
            << "                      FROM REGISTRY"
            << "                      WHERE NOMBRE = 'PreferenciasEmpresa')";
    q.Open();
    std::string valor = q.Eof() ? std::string() : q.FieldByName(Nombre).AsString();
    q.Close();
    return valor;
}

void TbrlCfdiFuncs::LeeDatosPreferEmp() {
    // Starts afresh, ending any transaction still open on this object.
    if (FTransaction->InTransaction()) FTransaction->Commit();
    FTransaction->StartTransaction();
    try {
        FVersionCfdiPrefer = LeePreferencia("VALOR", "VERSION_CFDI");
        Separa(LeePreferencia("VALOR_MEMO", "LISTA_CLIENTES_CFDI"), ",", FLstClientesId);
    } catch (...) {
        // The flag means that a read was attempted, so it is set on failure too. An error in the
        // commit is swallowed to let the original exception through.
        FPreferenciasLeidas = true;
        try {
            if (FTransaction->InTransaction()) FTransaction->Commit();
        } catch (const std::exception&) {
        }
        throw;
    }
    FTransaction->Commit();
    FPreferenciasLeidas = true;
}

}  // namespace brl
