#pragma once
// A mail account of the configuration database (CUENTAS_CORREO joined to SERVIDORES_CORREO),
// or one filled by hand, offered to the senders as IBrlConfigServidorCorreo.
#include <memory>
#include <string>

#include "common/ConfigSmtpBrl.h"

namespace brl {

class TbrlDADatabase;
class TbrlDATransaction;
class TbrlDAQuery;

class TbrlCuentaEnvioCorreo : public IBrlConfigServidorCorreo {
public:
    // Not bound to a database; the settings start empty (ids 0).
    TbrlCuentaEnvioCorreo();
    // Bound to the configuration database and loaded with the account of that id.
    TbrlCuentaEnvioCorreo(int aCuentaCorreoId, TbrlDADatabase* aDataBaseConfig);
    ~TbrlCuentaEnvioCorreo() override;
    TbrlCuentaEnvioCorreo(const TbrlCuentaEnvioCorreo&) = delete;
    TbrlCuentaEnvioCorreo& operator=(const TbrlCuentaEnvioCorreo&) = delete;

    TbrlDADatabase* Database() const { return FDataBase; }
    void SetDatabase(TbrlDADatabase* Value);
    // True when the account exists; otherwise the settings are cleared. A password that
    // cannot be deciphered loads as the empty text. Database failures roll back and propagate.
    bool LoadFromId(int aCuentaCorreoId);

    // Ids -1, texts empty, port 0, provider key "N".
    void Clear();

    int CuentaCorreoId() const { return FCuentaCorreoId; }
    const std::string& OwnerType() const { return FOwnerType; }
    int OwnerId() const { return FOwnerId; }
    const std::string& Descripcion() const { return FDescripcion; }
    int ServidorId() const { return FServidorId; }

    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& v) { FHost = v; }
    int Port() const { return FPort; }
    void SetPort(int v) { FPort = v; }
    const std::string& UserName() const { return FUserName; }
    void SetUserName(const std::string& v) { FUserName = v; }
    const std::string& PassWord() const { return FPassWord; }
    void SetPassWord(const std::string& v) { FPassWord = v; }
    const std::string& SenderName() const { return FSenderName; }
    void SetSenderName(const std::string& v) { FSenderName = v; }
    const std::string& ClaveProveedor() const { return FClaveProveedor; }
    void SetClaveProveedor(const std::string& v) { FClaveProveedor = v; }
    const std::string& RefreshToken() const { return FRefreshToken; }
    void SetRefreshToken(const std::string& v) { FRefreshToken = v; }

    std::string GetHost() const override { return FHost; }
    int GetPort() const override { return FPort; }
    std::string GetUserName() const override { return FUserName; }
    std::string GetPassWord() const override { return FPassWord; }
    std::string GetSenderName() const override { return FSenderName; }
    std::string GetClaveProveedor() const override { return FClaveProveedor; }
    std::string GetRefreshToken() const override { return FRefreshToken; }

protected:
    TbrlDADatabase* FDataBase = nullptr;
    int FCuentaCorreoId = 0;
    std::string FOwnerType;
    int FOwnerId = 0;
    std::string FDescripcion;
    int FServidorId = 0;
    std::string FHost;
    int FPort = 0;
    std::string FUserName;
    std::string FPassWord;
    std::string FSenderName;
    std::string FClaveProveedor;
    std::string FRefreshToken;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::unique_ptr<TbrlDAQuery> FqryGetCuentaCorreo;
};

// The notices account of a company: its account of kind 'A', else the general one (kind 'A'
// without company), else empty settings with provider key "N".
class TbrlCuentaAvisosEmpresa {
public:
    explicit TbrlCuentaAvisosEmpresa(int aEmpresaId);
    ~TbrlCuentaAvisosEmpresa();
    TbrlCuentaAvisosEmpresa(const TbrlCuentaAvisosEmpresa&) = delete;
    TbrlCuentaAvisosEmpresa& operator=(const TbrlCuentaAvisosEmpresa&) = delete;

    TbrlDADatabase* Database() const { return FDataBase; }
    void SetDatabase(TbrlDADatabase* Value);
    int EmpresaId() const { return FEmpresaId; }
    void SetEmpresaId(int Value) { FEmpresaId = Value; }

    // Finds and loads the account; database failures roll back and propagate.
    std::shared_ptr<IBrlConfigServidorCorreo> GetIConfigServidorCorreo();
    std::shared_ptr<IBrlConfigServidorCorreo> IConfigServidorCorreo() { return GetIConfigServidorCorreo(); }

private:
    TbrlDADatabase* FDataBase = nullptr;
    int FEmpresaId = 0;
    std::shared_ptr<TbrlCuentaEnvioCorreo> FCuentaEnvioCorreo;
    std::shared_ptr<IBrlConfigServidorCorreo> FIConfigServidorCorreo;
    std::unique_ptr<TbrlDATransaction> FTransaction;
    std::unique_ptr<TbrlDAQuery> FqryGetCuentaCorreo;
};

// The account passwords of CUENTAS_CORREO, enciphered with the e-mail key (a secret setting).
// DesencriptaPassword raises on a damaged text or another key.
std::string DesencriptaPassword(const std::string& APassword);
std::string EncriptaPassword(const std::string& APassword);

}  // namespace brl
