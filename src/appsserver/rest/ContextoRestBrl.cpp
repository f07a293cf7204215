// The request context: the routines that turn a request's names into connection
// data, database paths and reader settings. The settings file and the connection
// list are read from disk on every call.
#include <stdexcept>

#include "appsserver/attendance/ConfigLectorBiometricoBrl.h"
#include "appsserver/config/ConexionesBrl.h"
#include "appsserver/config/ConfigServicioBrl.h"
#include "appsserver/config/PoolConexionesBrl.h"
#include "appsserver/rest/RestModuleBrl.h"

namespace brl {

namespace {

const char* const kHintConexion = "Selecciona una conexión válida en la configuración de la aplicación.";
const char* const kHintLector = "Selecciona un dispositivo biométrico válido en la configuración de la aplicación.";

}  // namespace

bool TRestModuleForm::EmpresaSegura(const std::string& AEmpresa) { return TbrlConexiones::NombreEmpresaSeguro(AEmpresa); }

std::string TRestModuleForm::MensajeConexionEmpresa() {
    return std::string(TbrlPoolConexiones::MensajeSinConexion) + "\r\n" + kHintConexion;
}

TbrlPoolConexiones& TRestModuleForm::PoolConexiones() {
    // Created with the first module instance and kept until the process ends, since
    // background work may take connections after every instance is gone.
    return PoolConexionesProceso();
}

std::string TRestModuleForm::GetRutaConexion(const std::string& AConexion) {
    TbrlConexiones conexiones;
    conexiones.Load();
    conexiones.SetConexionActual(AConexion);
    return conexiones.DataBasePath();
}

std::unique_ptr<TBrlDatosConexionBD> TRestModuleForm::GetDatosConexionEmpresa(const std::string& AConexion,
                                                                             const std::string& AEmpresa) {
    try {
        TbrlConfigServicio config;
        const TConexion& conexion = config.GetDatosConexion(AConexion);
        std::string usuario = conexion.Usuario, password = conexion.Contrasena;
        std::string ruta = GetRutaConexion(AConexion);
        // The file is never opened: the answer is the one a missing database gives.
        if (!EmpresaSegura(AEmpresa)) throw std::runtime_error("No fue posible conectarse a la base de datos.");
        auto datos = std::make_unique<TBrlDatosConexionBD>(ruta + "/" + AEmpresa + ".fdb", usuario, password);
        // The name is the file's and EMPRESAS's, matched exactly.
        datos->SetEmpresaListada(ruta + "/System/Config.fdb", AEmpresa);
        datos->SetMensajeInexistente("La empresa seleccionada no existe en la conexión \"" + conexion.NombreConexion +
                                     "\".\r\nConsulte al Administrador del sistema.");
        return datos;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "\r\n" + kHintConexion);
    }
}

std::unique_ptr<TBrlDatosConexionBD> TRestModuleForm::GetDatosConexionConfig(const std::string& AConexion) {
    TbrlConfigServicio config;
    const TConexion& conexion = config.GetDatosConexion(AConexion);
    std::string usuario = conexion.Usuario, password = conexion.Contrasena;
    return std::make_unique<TBrlDatosConexionBD>(GetRutaConexion(AConexion) + "/System/Config.fdb", usuario,
                                                 password);
}

std::unique_ptr<TConfigLectorBiometrico> TRestModuleForm::GetConfigLectorBiometrico(const std::string& ANombre) {
    try {
        TbrlConfigServicio config;
        const TLectorBiometrico& datos = config.GetDatosLectorBiometrico(ANombre);
        auto lector = std::make_unique<TConfigLectorBiometrico>();
        lector->SetNombre(datos.Nombre);
        lector->SetServidor(datos.DireccionIP);
        return lector;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string(e.what()) + "\r\n" + kHintLector);
    }
}

}  // namespace brl
