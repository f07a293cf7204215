/*
 * Loads mail account settings from the database and hands them to the senders through the
 * configuration interface. TbrlCuentaEnvioCorreo reads one account by id together with its server
 * row; TbrlCuentaAvisosEmpresa finds which account serves a company's notices and has an inner
 * account object load it. Each owns a query and a transaction, which SetDatabase must bind before
 * anything is read. Reads go through EnTransaccion, so no transaction stays open between calls.
 */
#include "common/CuentaCorreoBrl.h"

#include "common/DADatabaseBrl.h"
#include "common/DADatasetBrl.h"
#include "common/EncryptBrl.h"
#include "common/SecretosBrl.h"

namespace brl {

namespace {

// read_committed with rec_version reads the last committed version of a row even while another
// transaction is changing it, and nowait makes a lock conflict fail at once. The transaction has
// no database until Enlaza gives it one.
std::unique_ptr<TbrlDATransaction> NuevaTransaccion() {
    auto t = std::make_unique<TbrlDATransaction>();
    t->SetTPBMode(tpbDefault);
    t->TRParams() = {"read_committed", "rec_version", "nowait"};
    return t;
}

void Enlaza(TbrlDATransaction& t, TbrlDAQuery& q, TbrlDADatabase* db) {
    q.Close();
    t.SetDefaultDatabase(db);
    q.SetDatabase(db);
    q.SetTransaction(&t);
}

// Runs f inside the own transaction: commit after it, roll back on failure; the query is
// closed either way.
template <class F>
auto EnTransaccion(TbrlDATransaction& t, TbrlDAQuery& q, F f) {
    try {
        if (!t.InTransaction()) t.StartTransaction();
        // The result is taken before the query closes, so f must return plain values and nothing
        // that points into the query.
        auto r = f();
        q.Close();
        t.Commit();
        return r;
    } catch (...) {
        // A rollback that fails is swallowed, so the throw below passes on the error that started
        // it all.
        try {
            if (t.InTransaction()) t.Rollback();
        } catch (...) {
        }
        q.Close();
        throw;
    }
}

}  // namespace

TbrlCuentaEnvioCorreo::TbrlCuentaEnvioCorreo()
    : FTransaction(NuevaTransaccion()), FqryGetCuentaCorreo(std::make_unique<TbrlDAQuery>()) {
    auto& sql = FqryGetCuentaCorreo->SQL();
    sql.Add("SELECT A.*, B.SERVIDOR, B.PUERTO, B.PROVEEDOR_AUTENTICACION");
    sql.Add("FROM CUENTAS_CORREO A");
    // An inner join: an account whose server row is missing gives no row, and LoadFromId treats it
    // as not found.
    sql.Add("JOIN SERVIDORES_CORREO B");
    sql.Add("ON A.SERVIDOR_CORREO_ID = B.SERVIDOR_CORREO_ID");
    sql.Add("WHERE A.CUENTA_CORREO_ID = :CUENTA_CORREO_ID");
    FqryGetCuentaCorreo->SetTransaction(FTransaction.get());
}

TbrlCuentaEnvioCorreo::TbrlCuentaEnvioCorreo(int aCuentaCorreoId, TbrlDADatabase* aDataBaseConfig)
    : TbrlCuentaEnvioCorreo() {
    // The database must be bound before the load. An id that is not found leaves the fields as
    // Clear sets them.
    SetDatabase(aDataBaseConfig);
    LoadFromId(aCuentaCorreoId);
}

TbrlCuentaEnvioCorreo::~TbrlCuentaEnvioCorreo() {
    // The query points to the transaction, so it goes first.
    FqryGetCuentaCorreo.reset();
    FTransaction.reset();
}

void TbrlCuentaEnvioCorreo::SetDatabase(TbrlDADatabase* Value) {
    FDataBase = Value;
    Enlaza(*FTransaction, *FqryGetCuentaCorreo, Value);
}

bool TbrlCuentaEnvioCorreo::LoadFromId(int aCuentaCorreoId) {
    TbrlDAQuery& q = *FqryGetCuentaCorreo;
    return EnTransaccion(*FTransaction, q, [&] {
        q.Close();
        q.ParamByName("CUENTA_CORREO_ID").SetAsInteger(aCuentaCorreoId);
        q.Open();
        if (q.IsEmpty() || q.FieldByName("CUENTA_CORREO_ID").IsNull()) {
            Clear();
            return false;
        }
        FCuentaCorreoId = q.FieldByName("CUENTA_CORREO_ID").AsInteger();
        FOwnerType = q.FieldByName("TIPO").AsString();
        // Type "U" is owned by a user; every other type takes the company's id.
        FOwnerId = FOwnerType == "U" ? q.FieldByName("USUARIO_ID").AsInteger() : q.FieldByName("EMPRESA_ID").AsInteger();
        FServidorId = q.FieldByName("SERVIDOR_CORREO_ID").AsInteger();
        FUserName = q.FieldByName("DIR_CORREO").AsString();
        FDescripcion = q.FieldByName("DESCRIPCION").AsString();
        // A password that cannot be decrypted does not stop the load: the other fields are filled
        // and the result is still true, with an empty password.
        try {
            FPassWord = DesencriptaPassword(q.FieldByName("PASSWORD").AsString());
        } catch (const std::exception&) {
            FPassWord.clear();  // damaged text or another key
        }
        FPort = q.FieldByName("PUERTO").AsInteger();
        FSenderName = q.FieldByName("NOMBRE_REMITENTE").AsString();
        FHost = q.FieldByName("SERVIDOR").AsString();
        FClaveProveedor = q.FieldByName("PROVEEDOR_AUTENTICACION").AsString();
        FRefreshToken = q.FieldByName("REFRESH_TOKEN").AsString();
        return true;
    });
}

void TbrlCuentaEnvioCorreo::Clear() {
    FCuentaCorreoId = -1;
    FOwnerType.clear();
    FOwnerId = -1;
    FDescripcion.clear();
    FServidorId = -1;
    FHost.clear();
    FPort = 0;
    FUserName.clear();
    FPassWord.clear();
    FSenderName.clear();
    // 'N' is the provider for which TbrlCorreo::Enviar demands a server and a password.
    FClaveProveedor.assign(1, 'N');
    FRefreshToken.clear();
}

// FIConfigServidorCorreo points to the same object as FCuentaEnvioCorreo, so whatever that account
// loads shows through the interface. Members start in declaration order, so the account must be
// declared before it.
TbrlCuentaAvisosEmpresa::TbrlCuentaAvisosEmpresa(int aEmpresaId)
    : FEmpresaId(aEmpresaId),
      FCuentaEnvioCorreo(std::make_shared<TbrlCuentaEnvioCorreo>()),
      FIConfigServidorCorreo(FCuentaEnvioCorreo),
      FTransaction(NuevaTransaccion()),
      FqryGetCuentaCorreo(std::make_unique<TbrlDAQuery>()) {
    FqryGetCuentaCorreo->SetTransaction(FTransaction.get());
}

TbrlCuentaAvisosEmpresa::~TbrlCuentaAvisosEmpresa() {
    FqryGetCuentaCorreo.reset();
    FTransaction.reset();
}

void TbrlCuentaAvisosEmpresa::SetDatabase(TbrlDADatabase* Value) {
    FDataBase = Value;
    Enlaza(*FTransaction, *FqryGetCuentaCorreo, Value);
    FCuentaEnvioCorreo->SetDatabase(Value);
}

// Looks for the company's own type 'A' account, then for the one with no company. For company 7
// without a row, the general account is used. Each call returns the same shared object, so a later
// call also changes what earlier callers see.
std::shared_ptr<IBrlConfigServidorCorreo> TbrlCuentaAvisosEmpresa::GetIConfigServidorCorreo() {
    TbrlDAQuery& q = *FqryGetCuentaCorreo;
    const int id = EnTransaccion(*FTransaction, q, [&] {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add("SELECT *");
        q.SQL().Add("FROM CUENTAS_CORREO");
        q.SQL().Add("WHERE TIPO = 'A'");
        q.SQL().Add("AND EMPRESA_ID = :EMPRESA_ID");
        q.ParamByName("EMPRESA_ID").SetAsInteger(FEmpresaId);
        q.Open();
        if (q.IsEmpty()) {
            q.Close();
            q.SQL().Clear();
            q.SQL().Add("SELECT *");
            q.SQL().Add("FROM CUENTAS_CORREO");
            q.SQL().Add("WHERE TIPO = 'A'");
            q.SQL().Add("AND EMPRESA_ID IS NULL");
            q.Open();
            // 0 stands for no account and goes to LoadFromId like any id; if no row has it, the
            // caller gets cleared settings, not a null pointer.
            if (q.IsEmpty()) return 0;
        }
        return q.FieldByName("CUENTA_CORREO_ID").AsInteger();
    });
    FCuentaEnvioCorreo->LoadFromId(id);
    return FIConfigServidorCorreo;
}

// Uses the same key as EncriptaPassword, so passwords already stored depend on that key staying
// the same.
std::string DesencriptaPassword(const std::string& APassword) {
    return Desencripta(APassword, SecretosConfig().LlaveCorreo);
}

std::string EncriptaPassword(const std::string& APassword) { return Encripta(APassword, SecretosConfig().LlaveCorreo); }

}  // namespace brl
