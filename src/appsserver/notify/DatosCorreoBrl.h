#pragma once
// The company's notices mail account, as read from the configuration database.
#include <string>

namespace brl {

class TbrlParametrosCaptura;

class TBrlDatosCorreo {
public:
    std::string FProveedorAutenticacion;  // "N": SMTP with user and password; other keys: OAuth2
    std::string FServidor;
    int FPuerto = 0;
    std::string FRemitente;               // sender's display name (not used by the apps server's mails)
    std::string FRefreshTokenCorreo;
    std::string FDirCorreo;               // login user and sender address
    std::string FPassword;                // in clear, in memory only
    int FEmpresaId = 0;                   // EMPRESA_ID of the company; 0 when it is not in EMPRESAS
};

// Sets SERVIDOR, PUERTO (decimal), PROVEEDOR, REFRESH_TOKEN, USUARIO, PASSWORD and
// REMITENTE of a mail parameter bag from the account, in this order: the account's
// address is both the login and the sender.
void AsignaCuentaCorreo(const TBrlDatosCorreo& aCuenta, TbrlParametrosCaptura& aParams);

}  // namespace brl
