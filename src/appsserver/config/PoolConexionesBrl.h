#pragma once
// The target of a database connection and the process-wide factory of pooled
// Firebird connections.
#include <string>

namespace brl {

class TBrlDatosConexionBD {
public:
    TBrlDatosConexionBD() = default;
    TBrlDatosConexionBD(std::string ADatabasePath, std::string AUsuario, std::string APassword)
        : FDatabasePath(std::move(ADatabasePath)), FUsuario(std::move(AUsuario)), FPassword(std::move(APassword)) {}

    const std::string& DatabasePath() const { return FDatabasePath; }
    void SetDatabasePath(const std::string& v) { FDatabasePath = v; }
    const std::string& Usuario() const { return FUsuario; }
    void SetUsuario(const std::string& v) { FUsuario = v; }
    // In clear, in memory only.
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& v) { FPassword = v; }

private:
    std::string FDatabasePath;
    std::string FUsuario;
    std::string FPassword;
};

class TbrlPoolConexiones {
public:
    TbrlPoolConexiones();
    ~TbrlPoolConexiones();
    TbrlPoolConexiones(const TbrlPoolConexiones&) = delete;
    TbrlPoolConexiones& operator=(const TbrlPoolConexiones&) = delete;
};

}  // namespace brl
