/*
 * Keeps the list of named database connections, reads it from and writes it to the registry, and
 * builds the connection string of the selected one. Load passes each stored entry through Add, so
 * stored and newly entered connections meet the same checks. SetConexionActual selects by name,
 * and the property readers then go through Actual, which raises an error without a selection.
 * FIndex and FConexionActual describe that selection together and have to change together.
 */
#include "serverconfig/ConexionesBrl.h"

#include <stdexcept>

#include "common/XmlRegistryBrl.h"
#include "common/ui/DialogsSpBrl.h"
#include "platform/os/Encoding.h"

namespace brl::sarmesk {

namespace {

const char* const kSinConexion = "No esta asignada una conexión.";

std::string Reemplaza(std::string s, char de, char a) {
    for (char& c : s)
        if (c == de) c = a;
    return s;
}

}  // namespace

TbrlConexiones::TbrlConexiones(QObject* AOwner) : FOwner(AOwner) {}

// Also drops the selection, because FIndex would otherwise point into an empty list. The loaded
// mark stays, so GetNames does not read the registry again afterwards.
void TbrlConexiones::Clear() {
    FConexiones.clear();
    FIndex = -1;
    FConexionActual.clear();
}

int TbrlConexiones::IndexOf(const std::string& ANombre) const {
    for (std::size_t i = 0; i < FConexiones.size(); ++i)
        if (os::SameTextNoCase(FConexiones[i].first, ANombre)) return static_cast<int>(i);
    return -1;
}

std::string TbrlConexiones::ValidaConexion(const std::string& ANombre, TTipoAcceso ATipoAcceso,
                                           const std::string& ADirDatos, const std::string& AServerName) const {
    std::string nombre = os::Trim(ANombre);
    // Because a name already in the list is refused, this check suits new connections only; an
    // existing one would fail against itself.
    if (nombre.empty() || IndexOf(nombre) >= 0) return "El nombre de la conexión no es válido.";
    if (ATipoAcceso == TTipoAcceso::taRemoto && os::Trim(AServerName).empty())
        return "El nombre del servidor no es válido.";
    if (os::Trim(ADirDatos).empty()) return "El directorio de datos de la conexión no es válido.";
    return {};
}

bool TbrlConexiones::Add(const std::string& ANombre, TTipoAcceso ATipoAcceso, const std::string& ADirDatos,
                         TProtocolo AProtocolo, const std::string& AServerName) {
    std::string error = ValidaConexion(ANombre, ATipoAcceso, ADirDatos, AServerName);
    if (!error.empty()) {
        // While loading, a bad entry is dropped silently instead of opening one warning box per
        // entry.
        if (!FEnLoad) MensajeAdvertencia(FOwner, error);
        return false;
    }
    TDatosConexion d;
    d.TipoAcceso = ATipoAcceso;
    d.DirDatos = ADirDatos;
    // For a local connection the server and protocol passed in are ignored and keep the defaults
    // of TDatosConexion.
    if (ATipoAcceso == TTipoAcceso::taRemoto) {
        d.ServerName = AServerName;
        d.Protocolo = AProtocolo;
    }
    FConexiones.emplace_back(ANombre, std::move(d));
    return true;
}

void TbrlConexiones::Delete(const std::string& ANombre) {
    int i = IndexOf(ANombre);
    if (i < 0) return;
    FConexiones.erase(FConexiones.begin() + i);
    // Erasing shifts later entries down by one. If entry 3 is current and entry 1 is deleted, the
    // index must become 2 to stay on the same connection.
    if (FIndex == i) {
        FIndex = -1;
        FConexionActual.clear();
    } else if (FIndex > i) {
        --FIndex;
    }
}

void TbrlConexiones::Load() {
    TxmlRegistry reg;
    reg.SetRootKey(kHKeyLocalMachine);
    reg.SetAccess(kKeyRead);
    std::vector<std::string> nombres;
    if (reg.OpenKey(Llave, false)) reg.GetKeyNames(nombres);
    reg.CloseKey();
    // The old list goes before the first Add; otherwise its names would make the stored ones fail
    // as duplicates. The current selection is lost as well.
    Clear();
    FEnLoad = true;
    for (const std::string& nombre : nombres) {
        if (!reg.OpenKey(std::string(Llave) + "\\" + nombre, false)) continue;
        try {
            std::string servidor = reg.ReadString("Nombre del servidor");
            int protocolo = reg.ReadInteger("Protocolo");
            std::string directorio = reg.ReadString("Directorio de datos");
            int tipo = reg.ReadInteger("Tipo de acceso");
            // Both numbers are checked before the casts, so a stored value outside 0 to 1 or 0 to
            // 2 never becomes an enumeration value; such an entry is left out.
            if (tipo >= 0 && tipo <= 1 && protocolo >= 0 && protocolo <= 2)
                Add(nombre, static_cast<TTipoAcceso>(tipo), directorio, static_cast<TProtocolo>(protocolo), servidor);
        } catch (const std::exception&) {
            // a connection that cannot be read is left out
        }
        reg.CloseKey();
    }
    FEnLoad = false;
    // Set even when the key does not exist, so an empty list counts as read and GetNames does not
    // try again.
    FLoaded = true;
}

void TbrlConexiones::Save() {
    TxmlRegistry reg;
    reg.SetRootKey(kHKeyLocalMachine);
    // The whole key is removed first so that deleted connections do not survive as old sub-keys.
    // Load the list before saving, since whatever is in memory replaces everything stored.
    reg.DeleteKey(Llave);
    for (const auto& [nombre, d] : FConexiones) {
        reg.OpenKey(std::string(Llave) + "\\" + nombre, true);
        // The enumerations are stored as numbers, so changing the order of their values would
        // alter the meaning of saved connections.
        reg.WriteInteger("Tipo de acceso", static_cast<int>(d.TipoAcceso));
        reg.WriteString("Nombre del servidor", d.ServerName);
        reg.WriteInteger("Protocolo", static_cast<int>(d.Protocolo));
        reg.WriteString("Directorio de datos", d.DirDatos);
        reg.CloseKey();
    }
}

void TbrlConexiones::GetNames(std::vector<std::string>& ANombres) {
    if (!FLoaded) Load();
    ANombres.clear();
    for (const auto& c : FConexiones) ANombres.push_back(c.first);
}

void TbrlConexiones::SetConexionActual(const std::string& ANombre) {
    // A name that is not found also cancels the earlier selection, before the error is raised.
    FIndex = IndexOf(ANombre);
    if (FIndex < 0) {
        FConexionActual.clear();
        throw std::runtime_error("Error al seleccionar conexión. " + ANombre + " no existe.");
    }
    // Keeps the spelling of the list, which may differ in letter case from ANombre.
    FConexionActual = FConexiones[static_cast<std::size_t>(FIndex)].first;
}

// The reference points into the list and is good only until the list changes.
const TDatosConexion& TbrlConexiones::Actual() const {
    if (FIndex < 0 || FIndex >= Count()) throw std::runtime_error(kSinConexion);
    return FConexiones[static_cast<std::size_t>(FIndex)].second;
}

TTipoAcceso TbrlConexiones::TipoAcceso() const { return Actual().TipoAcceso; }
std::string TbrlConexiones::ServerName() const { return Reemplaza(Actual().ServerName, '/', ':'); }
TProtocolo TbrlConexiones::Protocolo() const { return Actual().Protocolo; }
std::string TbrlConexiones::DirDatos() const { return Actual().DirDatos; }

std::string TbrlConexiones::DataBasePath() const {
    const TDatosConexion& c = Actual();
    if (!FUsarSintaxisLegacy) {
        if (c.TipoAcceso == TTipoAcceso::taLocal) return "xnet://" + c.DirDatos;
        return "inet://" + Reemplaza(c.ServerName, '/', ':') + "/" + c.DirDatos;
    }
    if (c.TipoAcceso == TTipoAcceso::taLocal) return c.DirDatos;
    if (c.Protocolo == TProtocolo::prNetBeui) return "\\\\" + c.ServerName + "\\" + c.DirDatos;
    return c.ServerName + ":" + c.DirDatos;
}

}  // namespace brl::sarmesk
