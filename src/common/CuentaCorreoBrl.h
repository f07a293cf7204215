#pragma once
// A mail account of the configuration database (CUENTAS_CORREO joined to SERVIDORES_CORREO),
// or one filled by hand, offered to the senders as IBrlConfigServidorCorreo.
#include <memory>
#include <string>

#include "common/ConfigSmtpBrl.h"

namespace brl {

class TbrlCuentaEnvioCorreo : public IBrlConfigServidorCorreo {
public:
    TbrlCuentaEnvioCorreo() = default;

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
};

// The account passwords of CUENTAS_CORREO, enciphered with the e-mail key (a secret setting).
// DesencriptaPassword raises on a damaged text or another key.
std::string DesencriptaPassword(const std::string& APassword);
std::string EncriptaPassword(const std::string& APassword);

}  // namespace brl
