#pragma once
// The product's connection list, read from the machine-wide settings file
// ProgramData.xml (written by the payroll back office, never by this program): each
// connection names a folder of payroll databases on this machine or on a database
// server, and yields the Firebird path prefix of those databases.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brl {

enum class TTipoAcceso { taRemoto = 0, taLocal = 1 };
enum class TProtocolo { prTCP = 0, prNetBeui = 1, prSPX = 2 };

struct TDatosConexion {
    TTipoAcceso TipoAcceso = TTipoAcceso::taLocal;
    std::string ServerName;  // empty for a local connection; may hold "/port"
    TProtocolo Protocolo = TProtocolo::prTCP;
    std::string DirDatos;
};

class TbrlConexiones {
public:
    static constexpr const char* NombreArchivo = "ProgramData.xml";

    TbrlConexiones();
    ~TbrlConexiones();

    // Reads the file; earlier entries are dropped first. A missing or unreadable
    // file, or a text that is not XML, raises. Missing path elements leave the list
    // empty and not loaded. Bad entries are skipped.
    void Load();
    bool Loaded() const { return FLoaded; }

    // Selects the connection of that name (letter case ignored); raises
    // "El nombre de la conexión no es válida." when there is none.
    void SetConexionActual(const std::string& ANombre);
    const std::string& ConexionActual() const { return FConexionActual; }

    // "xnet://" + folder (local) or "inet://" + server with "/" as ":" + "/" + folder.
    // Raises "No esta asignada una conexión." without a current connection.
    std::string DataBasePath() const;

    bool Add(const std::string& ANombre, TTipoAcceso ATipoAcceso, const std::string& AServidor,
             TProtocolo AProtocolo, const std::string& ADirectorio);
    void Clear();
    void Delete(const std::string& ANombre);

    // Of the current connection (each raises "No esta asignada una conexión." without one).
    TTipoAcceso TipoAcceso() const;
    std::string ServerName() const;  // "/" written as ":"
    TProtocolo Protocolo() const;
    std::string DirDatos() const;

    // Selects and returns the entry (raises as SetConexionActual).
    const TDatosConexion& GetConexion(const std::string& ANombre);
    // The names in file order; loads first when not loaded.
    void GetNames(std::vector<std::string>& ANombres);
    int Count() const { return static_cast<int>(FConexiones.size()); }

    // Folder of the file, ending in "/".
    const std::string& PathXml() const { return FPathXml; }

    // A company name names a database file inside the connection's folder
    // (<folder>/<company>.fdb): nothing in it may lead elsewhere.
    static bool NombreEmpresaSeguro(const std::string& AEmpresa);

    // Removes every numeric character reference ("&#" up to the next ";"), searching
    // again from the start after each cut; a "&#" without a ";" after it ends the
    // removal and stays.
    static std::string EliminaReferenciasNumericas(std::string_view ATexto);
    // The file's bytes as text: a byte-order mark selects UTF-8 or UTF-16, else the
    // bytes are ANSI; then reduced to what ANSI can hold ("?" for the rest).
    static std::string LeeTextoAnsi(std::string_view ABytes);

private:
    int IndexOf(const std::string& ANombre) const;
    const TDatosConexion& Actual() const;

    std::vector<std::pair<std::string, TDatosConexion>> FConexiones;
    int FIndex = -1;
    std::string FConexionActual;
    bool FLoaded = false;
    bool FEnLoad = false;
    std::string FPathXml;
};

}  // namespace brl
