/*
 * Loads a list of database connections from an XML file and turns the selected one into a Firebird
 * path prefix. Load decodes the bytes, cuts numeric references and the declared encoding, parses,
 * and hands the entries to Add, which decides whether each is kept. FIndex and FConexionActual
 * hold the selection and change together; the accessors read it through Actual, which raises when
 * there is none. Selecting does not load: Load or GetNames must run first, or entries be given
 * through Add.
 */
#include "appsserver/config/ConexionesBrl.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"
#include "appsserver/config/ConversionesBrl.h"
#include "appsserver/config/NodosXmlBrl.h"
#include "platform/xml/XmlDom.h"

namespace brl {

namespace {

using config::ChildElement;
using config::ChildElements;
using config::ChildText;

const char* const kNoValida = "El nombre de la conexión no es válida.";
const char* const kSinConexion = "No esta asignada una conexión.";

std::string ReplaceAll(std::string s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
    return s;
}

// The declared encoding is not the text's any more (it is read as ANSI and handed
// over as UTF-8): drop it from the XML declaration.
std::string DropDeclaredEncoding(std::string text) {
    if (text.rfind("<?xml", 0) != 0) return text;
    std::size_t end = text.find("?>");
    if (end == std::string::npos) return text;
    std::size_t enc = text.find("encoding", 0);
    // A match past end belongs to the document itself and is left alone. Inside the declaration,
    // version="1.0" encoding="latin1" keeps only the version.
    if (enc == std::string::npos || enc > end) return text;
    std::size_t eq = text.find('=', enc);
    if (eq == std::string::npos || eq > end) return text;
    std::size_t q = text.find_first_of("\"'", eq);
    if (q == std::string::npos || q > end) return text;
    std::size_t q2 = text.find(text[q], q + 1);
    if (q2 == std::string::npos || q2 > end) return text;
    text.erase(enc, q2 + 1 - enc);
    return text;
}

}  // namespace

TbrlConexiones::TbrlConexiones() : FPathXml(os::CommonAppDataFolder() + "/Brelanto/") {}

TbrlConexiones::~TbrlConexiones() = default;

std::string TbrlConexiones::EliminaReferenciasNumericas(std::string_view s) {
    // One pass that gives what cutting the first reference and searching again from
    // the start gives: a cut can only make a new "&#" where the kept "&" before it
    // meets the "#" after it.
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        // True only after a cut, since an uncut "&#" is caught at its "&" by the next test. In
        // "&&#1;#2;x" the first "&" is kept, "&#1;" is cut, and the "#" that follows meets the
        // kept "&": both go, up to the next ";", and "x" is left.
        bool atJunction = !out.empty() && out.back() == '&' && s[i] == '#';
        bool here = s[i] == '&' && i + 1 < s.size() && s[i + 1] == '#';
        if (atJunction || here) {
            std::size_t semi = s.find(';', i);
            if (semi == std::string_view::npos) {
                out.append(s.substr(i));
                return out;
            }
            // Done only once a ";" is found: without one the kept "&" must stay in the result.
            if (atJunction) out.pop_back();
            i = semi + 1;
            continue;
        }
        out += s[i++];
    }
    return out;
}

std::string TbrlConexiones::LeeTextoAnsi(std::string_view b) {
    std::string utf8;
    // Plain char may be signed, and then a byte such as 0xEF would never equal the constant.
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    if (b.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) {
        utf8 = os::CodePointsToUtf8(os::Utf8ToCodePoints(b.substr(3)));
    } else if (b.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        bool le = u(0) == 0xFF;
        std::u16string units;
        // An odd byte at the end is dropped, as it makes no whole unit.
        for (std::size_t k = 2; k + 1 < b.size(); k += 2)
            units += static_cast<char16_t>(le ? (u(k) | (u(k + 1) << 8)) : ((u(k) << 8) | u(k + 1)));
        utf8 = os::Utf16ToUtf8(units);
    } else {
        return os::AnsiToUtf8(b);
    }
    return os::AnsiToUtf8(os::Utf8ToAnsi(utf8));
}

void TbrlConexiones::Load() {
    // FLoaded turns true only at the end, so after a raise or a missing path element the next
    // GetNames reads the file again. A selection made before the load is lost.
    FLoaded = false;
    Clear();
    std::string path = FPathXml + NombreArchivo;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("No fue posible leer el archivo ") + NombreArchivo + ".");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error(std::string("No fue posible leer el archivo ") + NombreArchivo + ".");
    std::string text = EliminaReferenciasNumericas(LeeTextoAnsi(ss.str()));

    xml::DocumentPtr doc = xml::LoadXMLData(DropDeclaredEncoding(std::move(text)));
    xml::NodePtr node = doc->DocumentElement();
    for (const char* step : {"LocalMachine", "Software", "Brelanto", "Conexiones"}) {
        node = ChildElement(node, step);
        if (!node) return;
    }
    FEnLoad = true;
    xml::TXMLNodeList children = node->ChildNodes();
    for (int i = 0; i < children.Count(); ++i) {
        try {
            xml::NodePtr e = children[i];
            if (e->NodeType() != xml::TNodeType::Element) continue;
            // XML names cannot hold spaces, so "_" stands for one: Mi_Empresa becomes "Mi
            // Empresa".
            std::string nombre = os::Trim(ReplaceAll(e->NodeName(), '_', ' '));
            int tipo = StrToInt(ChildText(e, "Tipo_de_acceso"));
            std::string servidor = ChildText(e, "Nombre_del_servidor");
            int protocolo = StrToInt(ChildText(e, "Protocolo"));
            std::string directorio = ChildText(e, "Directorio_de_datos");
            // Checked before the casts below, which would otherwise make values that are no
            // enumerator.
            if (tipo < 0 || tipo > 1 || protocolo < 0 || protocolo > 2) continue;
            // The answer is ignored: of two entries with the same name the first stays.
            Add(nombre, static_cast<TTipoAcceso>(tipo), servidor, static_cast<TProtocolo>(protocolo), directorio);
        } catch (const std::exception&) {
            // a bad entry is left out
        }
    }
    FEnLoad = false;
    FLoaded = true;
}

int TbrlConexiones::IndexOf(const std::string& ANombre) const {
    for (std::size_t i = 0; i < FConexiones.size(); ++i)
        if (os::SameTextNoCase(FConexiones[i].first, ANombre)) return static_cast<int>(i);
    return -1;
}

void TbrlConexiones::SetConexionActual(const std::string& ANombre) {
    FIndex = IndexOf(ANombre);
    // A failed selection also drops the previous one, so the accessors raise instead of answering
    // for the old connection.
    if (FIndex < 0) {
        FConexionActual.clear();
        throw std::runtime_error(kNoValida);
    }
    FConexionActual = FConexiones[static_cast<std::size_t>(FIndex)].first;
}

const TDatosConexion& TbrlConexiones::Actual() const {
    if (FIndex < 0 || FIndex >= Count()) throw std::runtime_error(kSinConexion);
    return FConexiones[static_cast<std::size_t>(FIndex)].second;
}

bool TbrlConexiones::NombreEmpresaSeguro(const std::string& AEmpresa) {
    if (AEmpresa.find("..") != std::string::npos) return false;
    // Unsigned, so that the bytes of accented UTF-8 letters count as above 127 and pass. The test
    // above refuses ".." even inside a name such as "a..b".
    for (unsigned char c : AEmpresa)
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

std::string TbrlConexiones::DataBasePath() const {
    const TDatosConexion& c = Actual();
    if (c.TipoAcceso == TTipoAcceso::taLocal) return "xnet://" + c.DirDatos;
    return "inet://" + ReplaceAll(c.ServerName, '/', ':') + "/" + c.DirDatos;
}

bool TbrlConexiones::Add(const std::string& ANombre, TTipoAcceso ATipoAcceso, const std::string& AServidor,
                         TProtocolo AProtocolo, const std::string& ADirectorio) {
    // Outside a load the messages would go to the interactive user; this program
    // has none, so the answer is the result alone.
    std::string nombre = os::Trim(ANombre);
    // The trimmed copy serves only the test for emptiness; the name is compared and stored as
    // passed, and Load passes it trimmed.
    if (nombre.empty() || IndexOf(ANombre) >= 0) return false;
    if (ATipoAcceso == TTipoAcceso::taRemoto && os::Trim(AServidor).empty()) return false;
    if (os::Trim(ADirectorio).empty()) return false;
    TDatosConexion d;
    d.TipoAcceso = ATipoAcceso;
    d.DirDatos = ADirectorio;
    if (ATipoAcceso == TTipoAcceso::taLocal) {
        d.Protocolo = TProtocolo::prTCP;
    } else {
        d.ServerName = AServidor;
        d.Protocolo = AProtocolo;
    }
    // Growing the vector may move its entries, so a reference from GetConexion must not be kept
    // across an Add.
    FConexiones.emplace_back(ANombre, std::move(d));
    return true;
}

void TbrlConexiones::Clear() {
    // FLoaded is left as it is, so GetNames after clearing a loaded list gives no names and does
    // not read the file.
    FConexiones.clear();
    FIndex = -1;
    FConexionActual.clear();
}

void TbrlConexiones::Delete(const std::string& ANombre) {
    int i = IndexOf(ANombre);
    if (i < 0) return;
    FConexiones.erase(FConexiones.begin() + i);
    if (FIndex == i) {
        FIndex = -1;
        FConexionActual.clear();
    } else if (FIndex > i) {
        // The entries after the erased one move down: with 3 selected, deleting 1 makes it 2.
        --FIndex;
    }
}

TTipoAcceso TbrlConexiones::TipoAcceso() const { return Actual().TipoAcceso; }
std::string TbrlConexiones::ServerName() const { return ReplaceAll(Actual().ServerName, '/', ':'); }
TProtocolo TbrlConexiones::Protocolo() const { return Actual().Protocolo; }
std::string TbrlConexiones::DirDatos() const { return Actual().DirDatos; }

const TDatosConexion& TbrlConexiones::GetConexion(const std::string& ANombre) {
    // The selection stays changed for later calls of the accessors, not only for this one.
    SetConexionActual(ANombre);
    return Actual();
}

void TbrlConexiones::GetNames(std::vector<std::string>& ANombres) {
    // A raise from Load leaves ANombres untouched, since it is cleared only afterwards.
    if (!FLoaded) Load();
    ANombres.clear();
    for (const auto& c : FConexiones) ANombres.push_back(c.first);
}

}  // namespace brl
