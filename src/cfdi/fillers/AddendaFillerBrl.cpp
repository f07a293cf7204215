/*
 * Holds the catalogue queries that addenda fillers share and the factory that lists the known
 * addenda keys. The constructor only writes the SQL texts; the queries get a database when
 * SetTransaction is called, so a derived filler must receive its transaction before it opens one.
 * AplicaTipoCambio converts amounts with the rate that the derived class has stored. The factory
 * pairs its key list with CreateInstance, which asks GetClass first and raises when the answer is
 * false.
 */
#include "cfdi/fillers/AddendaFillerBrl.h"

#include <stdexcept>

#include "common/DADatabaseBrl.h"
#include "common/UtilBrl.h"

namespace brl {

namespace {

// Each literal becomes one line of the SQL, in the order given, so a clause can be split across
// entries but not reordered.
std::unique_ptr<TbrlDAQuery> Consulta(std::initializer_list<const char*> lineas) {
    auto q = std::make_unique<TbrlDAQuery>();
    for (const char* l : lineas) q->SQL() << l;
    return q;
}

}  // namespace

// Opening FqryGenId is not a plain read: GEN_ID advances the generator ID_REPORTES by one, and
// generators do not go back on a rollback.
TbrlAddendaFiller::TbrlAddendaFiller()
    : FqryDoctoVeCamposAddenda(Consulta({"SELECT *", "FROM DOCTOS_VE_CAMPOS_ADDENDA", "WHERE DOCTO_VE_ID = :DOCTO_VE_ID"})),
      FqryDoctoVeDetCamposAddenda(
          Consulta({"SELECT *", "FROM DOCTOS_VE_DET_CAMPOS_ADDENDA", "WHERE DOCTO_VE_DET_ID = :DOCTO_VE_DET_ID"})),
      FqryMoneda(Consulta({"SELECT A.*, B.CLAVE", "FROM MONEDAS A", "LEFT JOIN CLAVES_CAT_SEC B",
                           "ON (A.MONEDA_ID = B.ELEM_ID)", "WHERE (A.MONEDA_ID = :MONEDA_ID)",
                           "  AND (B.NOMBRE_TABLA = 'MONEDAS')"})),
      FqryMonedaLocal(Consulta({"SELECT * FROM MONEDAS WHERE ES_MONEDA_LOCAL ='S'"})),
      FqryAduana(Consulta({"SELECT *", "FROM ADUANAS", "WHERE (NOMBRE = :NOMBRE)"})),
      FqryCiudad(Consulta({"SELECT *", "FROM GET_DATOS_CIUDAD (:CIUDAD_ID)"})),
      FqryCondpago(Consulta({"SELECT *", "FROM CONDICIONES_PAGO", "WHERE COND_PAGO_ID = :COND_PAGO_ID"})),
      FqryCliente(Consulta({"SELECT *", "FROM CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID"})),
      FqryGlnCliente(Consulta({"SELECT A.CLAVE_CLIENTE", "FROM CLAVES_CLIENTES A", "JOIN ROLES_CLAVES_CLIENTES B",
                               "ON (A.ROL_CLAVE_CLI_ID = B.ROL_CLAVE_CLI_ID)", "WHERE (A.CLIENTE_ID = :CLIENTE_ID)",
                               "  AND (B.ES_GLN = 'S')"})),
      FqryDirCliente(Consulta({"SELECT *", "FROM DIRS_CLIENTES", "WHERE DIR_CLI_ID = :DIR_CLI_ID"})),
      FqryGtinArticulo(Consulta({"SELECT A.CLAVE_ARTICULO", "FROM CLAVES_ARTICULOS A", "JOIN ROLES_CLAVES_ARTICULOS B",
                                 "ON (A.ROL_CLAVE_ART_ID = B.ROL_CLAVE_ART_ID)", "WHERE (A.ARTICULO_ID = :ARTICULO_ID)",
                                 "  AND (B.ES_GTIN = 'S')"})),
      FqryArtCli(Consulta({"SELECT *", "FROM ARTICULOS_CLIENTES", "WHERE CLIENTE_ID = :CLIENTE_ID",
                           "  AND ARTICULO_ID = :ARTICULO_ID"})),
      FqryGenId(Consulta({"SELECT GEN_ID(ID_REPORTES,1) AS ID", "FROM RDB$DATABASE"})),
      FqryClaveArticulo(Consulta({"SELECT * FROM GET_CLAVE_ART(:ARTICULO_ID)"})) {}

TbrlAddendaFiller::~TbrlAddendaFiller() = default;

// The one list that SetTransaction walks. A query added to the class must be added here too, or it
// stays without database and transaction.
std::vector<TbrlDAQuery*> TbrlAddendaFiller::Consultas() const {
    return {FqryDoctoVeCamposAddenda.get(), FqryDoctoVeDetCamposAddenda.get(), FqryMoneda.get(), FqryMonedaLocal.get(),
            FqryAduana.get(), FqryCiudad.get(), FqryCondpago.get(), FqryCliente.get(), FqryGlnCliente.get(),
            FqryDirCliente.get(), FqryGtinArticulo.get(), FqryArtCli.get(), FqryGenId.get(), FqryClaveArticulo.get()};
}

void TbrlAddendaFiller::SetTransaction(TbrlDATransaction* Value) {
    // Setting the same transaction again returns early, so queries that are open at that moment
    // stay open.
    if (Value == FTransaction) return;
    FTransaction = Value;
    for (TbrlDAQuery* q : Consultas()) {
        // Each query is closed before its database and transaction change. A null Value detaches
        // them all.
        q->Close();
        q->SetDatabase(Value ? Value->DefaultDatabase() : nullptr);
        q->SetTransaction(Value);
    }
}

// FTipoCambio starts at 0 and nothing in this base sets it, so a derived filler must store the
// rate first or each amount comes out as 0. With a rate of 20.1234, 100 gives 2012.34; at 1 the
// amount skips the rounding and keeps its extra decimals.
double TbrlAddendaFiller::AplicaTipoCambio(double Importe) const {
    if (FTipoCambio == 1) return Importe;
    return static_cast<double>(Redondea(FTipoCambio * Importe, 0.01L));
}

TbrlAddendaFillerFactory::TbrlAddendaFillerFactory()
    : FListaAddendas{"NINGUNA=Ninguna",
                     "AMECE=Homologada AMECE (XML)",
                     "LevicomChedraui=Chedraui-Levicom",
                     "LevicomComer=Comercial mexicana\u2013Levicom",
                     "LevicomCoppel=Coppel-Levicom",
                     "LevicomFemsa=Femsa-Levicom",
                     "LevicomHDepot=Home depot\u2013Levicom",
                     "LevicomLiverpool=Liverpool\u2013Levicom",
                     "CompDetLiverpool=Liverpool\u2013Complemento detallista",
                     "LevicomSoriana=Soriana-Levicom",
                     "LevicomVitro=Vitro-Levicom",
                     "LevicomWalmart=Walmart-Levicom"} {}

bool TbrlAddendaFillerFactory::GetClass(const std::string& /*ClaveAddenda*/, const std::string& /*Sistema*/) {
    return false;
}

std::unique_ptr<TbrlAddendaFiller> TbrlAddendaFillerFactory::CreateInstance(const std::string& ClaveAddenda,
                                                                            const std::string& Sistema) {
    // GetClass ignores its arguments and answers false, so each key ends in this exception,
    // "NINGUNA" included.
    if (!GetClass(ClaveAddenda, Sistema))
        throw std::runtime_error("Error en TbrlAddendaFillerFactory, clave de addendadesconocida: " + ClaveAddenda);
    return nullptr;
}

}  // namespace brl
