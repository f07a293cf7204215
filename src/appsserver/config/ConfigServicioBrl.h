#pragma once
// The apps server's settings file ServicioBrelanto.xml: the connections it serves
// with their database accounts, the authentication the mobile application offers
// and the biometric readers. The database passwords are stored enciphered under two
// key texts that are a deployment setting shared with the configuration program.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appsserver/config/ConexionesBrl.h"

namespace brl {

struct TConexion {
    std::string NombreConexion;
    std::string Usuario;
    std::string Contrasena;  // in clear inside the process only
    bool Habilitar = true;
};

struct TLectorBiometrico {
    std::string Nombre;
    std::string DireccionIP;
};

class TbrlConfigServicio {
public:
    static constexpr const char* NombreArchivo = "ServicioBrelanto.xml";
    static constexpr int PuertoFijo = 53279;

    // Reads nothing; Puerto is 53279.
    TbrlConfigServicio();
    ~TbrlConfigServicio();

    // Never read from the file.
    int Puerto() const { return FPuerto; }

    void Load();
    // Writes the file (replacing it at once); the folder must exist.
    void Save();
    void Clear();
    bool Loaded() const { return FLoaded; }

    // Enable false removes the entry; a new name must be in the connection list, or
    // nothing is added (nullptr).
    TConexion* AddConexion(const std::string& ANombre, const std::string& AUsuario, const std::string& APassword,
                           bool AHabilitar);
    TLectorBiometrico* AddLectorBiometrico(const std::string& ANombre, const std::string& ADireccionIP);

    // Load first when not loaded. Raise "El nombre de la conexión no es válida." /
    // "El nombre del dispositivo biométrico no es válido.".
    const TConexion& GetDatosConexion(const std::string& ANombre);
    const TLectorBiometrico& GetDatosLectorBiometrico(const std::string& ANombre);
    std::vector<std::string> GetNombresConexiones();
    std::vector<std::string> GetNombresLectoresBiometricos();

    // "A", "B", "C" or empty.
    const std::string& TipoAutenticacion();
    void SetTipoAutenticacion(const std::string& AValor) { FTipoAutenticacion = AValor; }

    const std::vector<std::pair<std::string, std::unique_ptr<TConexion>>>& Conexiones() const { return FConexiones; }
    const std::vector<std::pair<std::string, std::unique_ptr<TLectorBiometrico>>>& LectoresBiometricos() const {
        return FLectoresBiometricos;
    }

    // Folder of the file, ending in "/".
    const std::string& PathXml() const { return FPathXml; }

    // The key texts of the password cipher; by default they are read from the
    // deployment settings when first needed (raising when they are missing).
    void SetClaves(const std::string& AClave1, const std::string& AClave2);

    // The element name of a connection or reader name: blanks as "_", trimmed.
    static std::string NombreElemento(const std::string& ANombre);
    // Back from an element name: "_" as blanks, trimmed.
    static std::string NombreDeElemento(const std::string& AElemento);

private:
    void CargaSiHaceFalta();
    void ObtenClaves();
    int IndexConexion(const std::string& ANombre) const;
    int IndexLector(const std::string& ANombre) const;

    int FPuerto = PuertoFijo;
    std::string FPathXml;
    bool FLoaded = false;
    std::vector<std::pair<std::string, std::unique_ptr<TConexion>>> FConexiones;
    std::vector<std::pair<std::string, std::unique_ptr<TLectorBiometrico>>> FLectoresBiometricos;
    std::unique_ptr<TbrlConexiones> FConexBrl;
    bool FConexBrlIntentada = false;
    std::string FTipoAutenticacion;
    bool FClavesListas = false;
    std::string FClave1;
    std::string FClave2;
};

}  // namespace brl
