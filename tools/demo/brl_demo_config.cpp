// Developer tool of scripts/demo: writes the apps server's settings file through the
// same code the server reads it with, and gives bcrypt hashes for demo passwords.
//   brl_demo_config settings <connection> <db user> <db password> <authentication type>
//                   [<biometric reader name> <reader address>]
//   brl_demo_config hash <password>
//   brl_demo_config mail-password <password>   (enciphered as CUENTAS_CORREO keeps it)
// SystemDrive and the deployment settings (key texts) come from the environment.
#include <cstdio>
#include <exception>
#include <string>

#include "appsserver/config/ConfigServicioBrl.h"
#include "common/CuentaCorreoBrl.h"
#include "common/EncryptBrl.h"
#include "common/SecretosBrl.h"

int main(int argc, char** argv) {
    try {
        std::string cmd = argc > 1 ? argv[1] : "";
        if (cmd == "settings" && (argc == 6 || argc == 8)) {
            brl::TbrlConfigServicio config;
            config.Load();
            config.Clear();
            if (!config.AddConexion(argv[2], argv[3], argv[4], true)) {
                std::fprintf(stderr, "brl_demo_config: la conexión %s no está en ProgramData.xml\n", argv[2]);
                return 1;
            }
            config.SetTipoAutenticacion(argv[5]);
            if (argc == 8) config.AddLectorBiometrico(argv[6], argv[7]);
            config.Save();
            return 0;
        }
        if (cmd == "hash" && argc == 3) {
            std::printf("%s\n", brl::GeneraHashContrasena(argv[2]).c_str());
            return 0;
        }
        if (cmd == "mail-password" && argc == 3) {
            if (brl::LlaveCorreoIntegrada())
                std::fputs("brl_demo_config: aviso: se cifra con la llave integrada del programa; un servicio con "
                           "su propia BRL_LLAVE_CORREO no podrá descifrarla\n",
                           stderr);
            std::printf("%s\n", brl::EncriptaPassword(argv[2]).c_str());
            return 0;
        }
        std::fputs("uso: brl_demo_config settings CONEXION USUARIO PASSWORD TIPO [LECTOR IP] | hash PASSWORD | "
                   "mail-password PASSWORD\n",
                   stderr);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brl_demo_config: %s\n", e.what());
        return 1;
    }
}
