#pragma once
// The product's connection list as the configuration program reads it: the sub-keys
// of "\Software\Brelanto\Conexiones" in the machine-wide XML-file registry, each one a
// named folder of payroll databases on this machine or on a database server. Names are
// compared without letter case.
#include <string>
#include <utility>
#include <vector>

#include "appsserver/config/ConexionesBrl.h"

class QObject;

namespace brl::sarmesk {

using brl::TDatosConexion;
using brl::TProtocolo;
using brl::TTipoAcceso;

class TbrlConexiones {
public:
    static constexpr const char* Llave = "\\Software\\Brelanto\\Conexiones";

    // AOwner: the window that owns the warning boxes (nullptr: the application).
    explicit TbrlConexiones(QObject* AOwner = nullptr);

    void Clear();
    // Reads the list; invalid stored connections are left out without a message.
    void Load();
    // Replaces the stored list with this one.
    void Save();
    bool Loaded() const { return FLoaded; }

    // Reads the list first when it has not been read.
    void GetNames(std::vector<std::string>& ANombres);

    // Validates (a warning box for each failure, except while loading) and appends.
    bool Add(const std::string& ANombre, TTipoAcceso ATipoAcceso, const std::string& ADirDatos,
             TProtocolo AProtocolo, const std::string& AServerName);
    void Delete(const std::string& ANombre);

    // Raises "Error al seleccionar conexión. <name> no existe." for a name not in the list.
    void SetConexionActual(const std::string& ANombre);
    const std::string& ConexionActual() const { return FConexionActual; }
    bool HayConexionActual() const { return FIndex >= 0; }

    // Of the current connection; each raises "No esta asignada una conexión." without one.
    TTipoAcceso TipoAcceso() const;
    std::string ServerName() const;  // "/" written as ":"
    TProtocolo Protocolo() const;
    std::string DirDatos() const;
    std::string DataBasePath() const;

    int Count() const { return static_cast<int>(FConexiones.size()); }

    // The first failed check's text, or empty when the connection is valid.
    std::string ValidaConexion(const std::string& ANombre, TTipoAcceso ATipoAcceso, const std::string& ADirDatos,
                               const std::string& AServerName) const;

private:
    int IndexOf(const std::string& ANombre) const;
    const TDatosConexion& Actual() const;

    QObject* FOwner;
    std::vector<std::pair<std::string, TDatosConexion>> FConexiones;
    int FIndex = -1;
    std::string FConexionActual;
    bool FLoaded = false;
    bool FEnLoad = false;
    bool FUsarSintaxisLegacy = false;
};

}  // namespace brl::sarmesk
