#pragma once
// The notices mail account of a company in the configuration database
// (CUENTAS_CORREO of kind 'A' with its SERVIDORES_CORREO row), its password
// deciphered, and the company's EMPRESA_ID.
#include <memory>
#include <string>

#include "appsserver/notify/DatosCorreoBrl.h"
#include "appsserver/notify/PersistorBaseBrl.h"
#include "common/DADatasetBrl.h"

namespace brl {

class TBrlPersistorDatosCorreo {
public:
    static constexpr const char* MensajeSinCuenta =
        "No fue posible obtener la cuenta avisos del sistema de la empresa.\r\nConsulta a tu administrador Brelanto.";

    // Own pooled connection to the configuration database and own transaction.
    explicit TBrlPersistorDatosCorreo(const TBrlDatosConexionBD& aDatosConexion);
    // The caller's transaction, never freed here.
    explicit TBrlPersistorDatosCorreo(TbrlDATransaction& aTransaction);
    ~TBrlPersistorDatosCorreo();

    // The account of kind 'A' of the company named by its short name (exact
    // comparison) or, when it has none, the general one (no company). No account:
    // TbrlException 400 MensajeSinCuenta. The stored password is deciphered with the
    // mail-account key; a text that deciphers to nothing is taken as stored, and one
    // that is no cipher text raises the cipher's error.
    std::unique_ptr<TBrlDatosCorreo> GetDatosCorreo(const std::string& aEmpresa);

private:
    void PreparaConsultas();

    char FTipo = 'A';
    TbrlTransaccionPersistor FTransaccion;
    TbrlDAQuery FibsqlGetDatosCorreo;
    TbrlDAQuery FibsqlGetInfoEmpresa;
};

}  // namespace brl
