/*
 * Holds the server's settings in memory and moves them to and from one XML file. Load reads the
 * connection list first, empties the two lists of entries, then fills them through AddConexion and
 * AddLectorBiometrico, deciphering passwords on the way; Save walks the same lists in the other
 * direction and replaces the file. The getters that look up or list entries run Load when nothing
 * has been loaded yet, while Save and the Add methods work on whatever is in memory. No lock
 * guards this state.
 */
#include "appsserver/config/ConfigServicioBrl.h"

#include <libxml/tree.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "common/EncryptBrl.h"
#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"
#include "appsserver/config/NodosXmlBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

namespace {

using config::ChildElement;
using config::ChildElements;
using config::ChildText;

// An element for a name the user typed: it must be a plain XML name (no prefix).
xml::NodePtr AddNamedChild(const xml::NodePtr& parent, const std::string& name) {
    // xmlValidateNCName returns 0 for a valid name. A name such as "3_Norte" is refused because an
    // XML name can't begin with a digit, and one with a colon because that would be a prefix.
    if (name.empty() || xmlValidateNCName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0)
        throw xml::EXmlError("El nombre \"" + name + "\" no es válido como nombre de elemento XML.");
    return parent->AddChild(name);
}

void AddValue(const xml::NodePtr& parent, const std::string& name, const std::string& value) {
    parent->AddChild(name)->SetText(value);
}

}  // namespace

TbrlConfigServicio::TbrlConfigServicio()
    : FPathXml(os::CommonAppDataFolder() + "/Brelanto/"), FConexBrl(std::make_unique<TbrlConexiones>()) {}

TbrlConfigServicio::~TbrlConfigServicio() = default;

std::string TbrlConfigServicio::NombreElemento(const std::string& ANombre) {
    std::string s = ANombre;
    for (char& c : s)
        if (c == ' ') c = '_';
    return os::Trim(s);
}

// The trim comes after the replacement, so underscores at the ends go too: "_Caja_1_" gives "Caja
// 1".
std::string TbrlConfigServicio::NombreDeElemento(const std::string& AElemento) {
    std::string s = AElemento;
    for (char& c : s)
        if (c == '_') c = ' ';
    return os::Trim(s);
}

// Marks the keys as ready, so ObtenClaves won't consult the deployment settings afterwards. Call
// it before the first Load or Save that has connections to handle.
void TbrlConfigServicio::SetClaves(const std::string& AClave1, const std::string& AClave2) {
    FClave1 = AClave1;
    FClave2 = AClave2;
    FClavesListas = true;
}

// The flag is set only once both values are in; if either one is missing the exception leaves it
// false and the next call tries again.
void TbrlConfigServicio::ObtenClaves() {
    if (FClavesListas) return;
    TbrlAjustesDespliegue ajustes;
    FClave1 = ajustes.ValorRequerido(TbrlAjustesDespliegue::ClaveConfig1);
    FClave2 = ajustes.ValorRequerido(TbrlAjustesDespliegue::ClaveConfig2);
    FClavesListas = true;
}

// Destroys the entries, so pointers from AddConexion and references from the getters are no longer
// valid after this or after Load. The authentication type, the keys and FLoaded stay as they are.
void TbrlConfigServicio::Clear() {
    FConexiones.clear();
    FLectoresBiometricos.clear();
}

void TbrlConfigServicio::Load() {
    // Stays false until the last line, so after a Load that throws the next getter tries again.
    FLoaded = false;
    // Set before the attempt so that AddConexion doesn't load the connection list again for each
    // entry. The list must be loaded before the entries are read, because AddConexion checks new
    // names against it.
    FConexBrlIntentada = true;
    FConexBrl->Load();
    Clear();
    std::string path = FPathXml + NombreArchivo;
    std::error_code ec;
    // A missing file is no error: the object counts as loaded, with both lists empty.
    if (std::filesystem::exists(path, ec)) {
        xml::DocumentPtr doc = xml::LoadXMLDocument(path);
        xml::NodePtr root = doc->DocumentElement();
        if (xml::NodePtr conexiones = ChildElement(root, "Conexiones")) {
            std::vector<xml::NodePtr> entries = ChildElements(conexiones);
            // Called outside the try below, so a missing key stops the whole Load instead of
            // making each connection look malformed. A file without connections needs no keys.
            if (!entries.empty()) ObtenClaves();
            for (const auto& e : entries) {
                try {
                    std::string nombre = NombreDeElemento(e->NodeName());
                    std::string usuario = ChildText(e, "UsuarioBD");
                    std::string cifrado = ChildText(e, "PasswordBD");
                    std::string password, error;
                    DesencriptaValor(cifrado, FClave1, FClave2, password, error);
                    // A password that can't be deciphered leaves the connection in the list with
                    // an empty one.
                    if (!error.empty()) password.clear();
                    AddConexion(nombre, usuario, password, true);
                } catch (const std::exception&) {
                    // a malformed entry is left out
                }
            }
        }
        FTipoAutenticacion = ChildText(root, "TipoAutenticacion");
        if (xml::NodePtr lectores = ChildElement(root, "LectoresBiometricos")) {
            for (const auto& e : ChildElements(lectores)) {
                try {
                    AddLectorBiometrico(NombreDeElemento(e->NodeName()), ChildText(e, "DireccionIP"));
                } catch (const std::exception&) {
                }
            }
        }
    }
    FLoaded = true;
}

// Writes only what is in memory and doesn't read the old file, so Load must come first if its
// entries are to be kept. The document is built in full before the disk is touched: an invalid
// name throws while the old file is still intact.
void TbrlConfigServicio::Save() {
    if (!FConexiones.empty()) ObtenClaves();
    xml::DocumentPtr doc = xml::NewXMLDocument("1.0");
    xml::NodePtr root = doc->AddChild("Settings");
    AddValue(root, "Puerto", std::to_string(FPuerto));
    xml::NodePtr conexiones = root->AddChild("Conexiones");
    for (const auto& [nombre, c] : FConexiones) {
        xml::NodePtr e = AddNamedChild(conexiones, NombreElemento(nombre));
        AddValue(e, "UsuarioBD", c->Usuario);
        std::string cifrado, error;
        EncriptaValor(c->Contrasena, FClave1, FClave2, cifrado, error);
        AddValue(e, "PasswordBD", cifrado);
    }
    AddValue(root, "TipoAutenticacion", FTipoAutenticacion);
    xml::NodePtr lectores = root->AddChild("LectoresBiometricos");
    for (const auto& [nombre, l] : FLectoresBiometricos) {
        xml::NodePtr e = AddNamedChild(lectores, NombreElemento(nombre));
        AddValue(e, "DireccionIP", l->DireccionIP);
    }
    std::string text = doc->XML(true);
    const std::string plain = "<?xml version=\"1.0\"?>";
    // Only an exact declaration at the very start is replaced; a text that begins otherwise is
    // written unchanged.
    if (text.rfind(plain, 0) == 0) text.replace(0, plain.size(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

    // Written beside the file and renamed over it, so a reader never meets half a file.
    std::string path = FPathXml + NombreArchivo;
    // The process id keeps two processes from writing to the same temporary file. Being in the
    // same folder, it is on the same file system, which rename needs to replace the target in one
    // step.
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(std::string("No fue posible escribir el archivo ") + NombreArchivo + ".");
        out << text;
        // Closed before the check because buffered data may reach the disk only here; a full disk
        // would otherwise go unnoticed and a short file would be renamed into place.
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            throw std::runtime_error(std::string("No fue posible escribir el archivo ") + NombreArchivo + ".");
        }
    }
    ::chmod(tmp.c_str(), 0640);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error(std::string("No fue posible escribir el archivo ") + NombreArchivo + ".");
    }
}

// Case is ignored, so "Norte" and "NORTE" are the same connection; -1 when there is none.
int TbrlConfigServicio::IndexConexion(const std::string& ANombre) const {
    for (std::size_t i = 0; i < FConexiones.size(); ++i)
        if (os::SameTextNoCase(FConexiones[i].first, ANombre)) return static_cast<int>(i);
    return -1;
}

int TbrlConfigServicio::IndexLector(const std::string& ANombre) const {
    for (std::size_t i = 0; i < FLectoresBiometricos.size(); ++i)
        if (os::SameTextNoCase(FLectoresBiometricos[i].first, ANombre)) return static_cast<int>(i);
    return -1;
}

// Removes, updates or adds, in that order of tests. Only a new name is checked against the
// connection list; an existing entry just takes the new account and password and keeps its
// address.
TConexion* TbrlConfigServicio::AddConexion(const std::string& ANombre, const std::string& AUsuario,
                                           const std::string& APassword, bool AHabilitar) {
    int i = IndexConexion(ANombre);
    if (!AHabilitar) {
        if (i >= 0) FConexiones.erase(FConexiones.begin() + i);
        return nullptr;
    }
    if (i >= 0) {
        TConexion& c = *FConexiones[static_cast<std::size_t>(i)].second;
        c.Usuario = AUsuario;
        c.Contrasena = APassword;
        return &c;
    }
    // The list is loaded here at most once, for callers that add without a prior Load. A failure
    // is swallowed and the name check below decides.
    if (!FConexBrl->Loaded() && !FConexBrlIntentada) {
        FConexBrlIntentada = true;
        try {
            FConexBrl->Load();
        } catch (const std::exception&) {
        }
    }
    try {
        // Serves as the test of the name: an exception means that the connection can't be used,
        // and nothing is added.
        FConexBrl->SetConexionActual(ANombre);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto c = std::make_unique<TConexion>(TConexion{ANombre, AUsuario, APassword, true});
    // The vector holds owning pointers, so this address stays good when the vector grows or other
    // entries are erased.
    TConexion* p = c.get();
    FConexiones.emplace_back(ANombre, std::move(c));
    return p;
}

TLectorBiometrico* TbrlConfigServicio::AddLectorBiometrico(const std::string& ANombre,
                                                           const std::string& ADireccionIP) {
    int i = IndexLector(ANombre);
    if (i >= 0) {
        TLectorBiometrico& l = *FLectoresBiometricos[static_cast<std::size_t>(i)].second;
        l.Nombre = ANombre;
        l.DireccionIP = ADireccionIP;
        return &l;
    }
    auto l = std::make_unique<TLectorBiometrico>(TLectorBiometrico{ANombre, ADireccionIP});
    TLectorBiometrico* p = l.get();
    FLectoresBiometricos.emplace_back(ANombre, std::move(l));
    return p;
}

// Load clears the lists, so entries added to an object that was never loaded are dropped by the
// first getter that comes through here. Load before adding.
void TbrlConfigServicio::CargaSiHaceFalta() {
    if (!FLoaded) Load();
}

// The reference points into the list: it lasts until the entry is removed or the lists are cleared
// or reloaded.
const TConexion& TbrlConfigServicio::GetDatosConexion(const std::string& ANombre) {
    CargaSiHaceFalta();
    int i = IndexConexion(ANombre);
    if (i < 0) throw std::runtime_error("El nombre de la conexión no es válida.");
    return *FConexiones[static_cast<std::size_t>(i)].second;
}

const TLectorBiometrico& TbrlConfigServicio::GetDatosLectorBiometrico(const std::string& ANombre) {
    CargaSiHaceFalta();
    int i = IndexLector(ANombre);
    if (i < 0) throw std::runtime_error("El nombre del dispositivo biométrico no es válido.");
    return *FLectoresBiometricos[static_cast<std::size_t>(i)].second;
}

std::vector<std::string> TbrlConfigServicio::GetNombresConexiones() {
    CargaSiHaceFalta();
    std::vector<std::string> out;
    for (const auto& c : FConexiones) out.push_back(c.first);
    return out;
}

std::vector<std::string> TbrlConfigServicio::GetNombresLectoresBiometricos() {
    CargaSiHaceFalta();
    std::vector<std::string> out;
    for (const auto& l : FLectoresBiometricos) out.push_back(l.first);
    return out;
}

const std::string& TbrlConfigServicio::TipoAutenticacion() {
    CargaSiHaceFalta();
    return FTipoAutenticacion;
}

}  // namespace brl
