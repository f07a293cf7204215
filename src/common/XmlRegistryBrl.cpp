#include "common/XmlRegistryBrl.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/BitacoraRegistryBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"
#include "platform/os/Folders.h"

namespace fs = std::filesystem;

namespace brl {

namespace {

constexpr const char* kClaseStorage = "TbrlAppXMLFileStorage";
constexpr const char* kDeclaracion = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr int kCarpetaComun = 35;
constexpr int kCarpetaLocal = 28;

// First code point of each run of ten decimal digits (general category Nd).
constexpr char32_t kInicioDigitos[] = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,   0xc66,
    0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,  0x1810,  0x1946,
    0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,  0xa8d0,  0xa900,  0xa9d0,
    0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066, 0x110f0, 0x11136, 0x111d0, 0x112f0,
    0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0, 0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60,
    0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2, 0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0};

bool EsDigitoDecimal(char32_t c) {
    for (char32_t inicio : kInicioDigitos)
        if (c >= inicio && c < inicio + 10) return true;
    return false;
}

// XML 1.0 (fifth edition) name characters; ':' is left out, names here carry no prefix.
bool EsInicioNombre(char32_t c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool EsCaracterNombre(char32_t c) {
    return EsInicioNombre(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool EsCaracterXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

std::vector<std::string> Componentes(const std::string& ruta) {
    std::vector<std::string> partes;
    std::string actual;
    for (char c : ruta) {
        if (c == '\\') {
            if (!actual.empty()) partes.push_back(actual);
            actual.clear();
        } else {
            actual.push_back(c);
        }
    }
    if (!actual.empty()) partes.push_back(actual);
    return partes;
}

bool EnBlanco(const std::string& s) { return os::Trim(s).empty(); }

bool EsElemento(const xml::NodePtr& n) { return n && n->NodeType() == xml::TNodeType::Element; }

bool TieneElementos(const xml::NodePtr& n) {
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling())
        if (EsElemento(c)) return true;
    return false;
}

xml::NodePtr Hijo(const xml::NodePtr& padre, const std::string& nombre) {
    for (xml::NodePtr c = padre->ChildNodes().First(); c; c = c->NextSibling())
        if (EsElemento(c) && c->NodeName() == nombre) return c;
    return nullptr;
}

// Text content of a value element (its text and character-data children).
std::string TextoValor(const xml::NodePtr& n) {
    std::string t;
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling())
        if (c->NodeType() == xml::TNodeType::Text || c->NodeType() == xml::TNodeType::CData) t += c->Text();
    return t;
}

// Indentation between elements is not content: drop white-space text beside elements.
void QuitaSangria(const xml::NodePtr& n) {
    if (!TieneElementos(n)) return;
    std::vector<xml::NodePtr> quitar;
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling()) {
        if (c->NodeType() == xml::TNodeType::Text && EnBlanco(c->Text()))
            quitar.push_back(c);
        else if (EsElemento(c))
            QuitaSangria(c);
    }
    for (const auto& c : quitar) n->ChildNodes().Remove(c);
}

bool LeeArchivo(const std::string& nombre, std::string& texto) {
    std::ifstream in(nombre, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    texto = ss.str();
    return true;
}

[[noreturn]] void FallaEscritura(const std::string& archivo, const std::string& detalle) {
    throw TbrlException("No se pudo guardar el archivo de configuración " + archivo + ".", 0, kClaseStorage,
                        "Flush", detalle);
}

// Writes the text through a temporary file that then replaces the target.
void EscribeArchivo(const std::string& nombre, const std::string& texto, bool respaldo) {
    std::error_code ec;
    fs::path destino(nombre);
    if (destino.has_parent_path()) {
        fs::create_directories(destino.parent_path(), ec);
        if (ec) FallaEscritura(nombre, ec.message());
    }
    std::string temporal = nombre + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
        out.write(texto.data(), static_cast<std::streamsize>(texto.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(temporal, ec);
            FallaEscritura(nombre, "escritura de " + temporal);
        }
    }
    if (respaldo && fs::exists(destino, ec)) {
        fs::copy_file(destino, TbrlAppXMLFileStorage::BackupName(nombre), fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::error_code ec2;
            fs::remove(temporal, ec2);
            FallaEscritura(nombre, "respaldo: " + ec.message());
        }
    }
    fs::rename(temporal, destino, ec);
    if (ec) {
        std::error_code ec2;
        fs::remove(temporal, ec2);
        FallaEscritura(nombre, ec.message());
    }
}

// A free name beside the file for keeping a damaged copy.
std::string NombreAparte(const std::string& nombre) {
    std::string base = nombre + ".corrupto";
    std::string candidato = base;
    std::error_code ec;
    for (int i = 2; fs::exists(candidato, ec); ++i) candidato = base + "." + std::to_string(i);
    return candidato;
}

std::string ConBlancos(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

// ---- TbrlAppXMLFileStorage ----

TbrlAppXMLFileStorage::TbrlAppXMLFileStorage(std::string AFileName, std::string ARootNodeName)
    : FFileName(std::move(AFileName)), FRootNodeName(std::move(ARootNodeName)) {
    Reload();
}

std::string TbrlAppXMLFileStorage::ElementName(const std::string& AComponent) {
    std::u32string cps = os::Utf8ToCodePoints(AComponent);
    for (size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == ' ' || !(i == 0 ? EsInicioNombre(c) : EsCaracterNombre(c))) cps[i] = '_';
    }
    return os::CodePointsToUtf8(cps);
}

std::string TbrlAppXMLFileStorage::BackupName(const std::string& AFileName) {
    fs::path p(AFileName);
    std::string nombre = p.filename().string();
    size_t pos = nombre.size() >= 4 ? nombre.size() - 4 : std::string::npos;
    if (pos != std::string::npos && os::EqualsNoCaseAscii(nombre.substr(pos), ".xml"))
        nombre = nombre.substr(0, pos) + ".~001~";
    else
        nombre += ".~001~";
    return (p.parent_path() / nombre).string();
}

void TbrlAppXMLFileStorage::NuevoDocumento() {
    FDoc = xml::LoadXMLData(std::string(kDeclaracion).append("<").append(ElementName(FRootNodeName)).append("/>"));
}

void TbrlAppXMLFileStorage::SetFileName(const std::string& Value) {
    if (Value == FFileName) return;
    Flush();
    FFileName = Value;
    Reload();
}

void TbrlAppXMLFileStorage::Reload() {
    FFallaCarga = false;
    NuevoDocumento();
    if (FFileName.empty()) return;
    std::error_code ec;
    fs::file_status st = fs::status(FFileName, ec);
    if (st.type() == fs::file_type::not_found) return;  // a new file: empty storage
    std::string texto;
    if (ec || st.type() != fs::file_type::regular || fs::file_size(FFileName, ec) > xml::kMaxXmlBytes || ec ||
        !LeeArchivo(FFileName, texto)) {
        FFallaCarga = true;
        ReportaErrorRegistry("No se pudo leer el archivo de configuración " + FFileName +
                             "; se usa sin cambios y de solo lectura.");
        return;
    }
    if (EnBlanco(texto)) return;
    if (texto.find("<!DOCTYPE") != std::string::npos) {
        // Well-formed perhaps, but refused by the safe parser: leave the file alone.
        FFallaCarga = true;
        ReportaErrorRegistry("El archivo de configuración " + FFileName +
                             " contiene una declaración de tipo de documento; se usa de solo lectura.");
        return;
    }
    try {
        xml::DocumentPtr doc = xml::LoadXMLData(texto, xml::ParseOptions{true});
        if (!doc->DocumentElement()) throw xml::EDOMParseError("no document element", 0, 0);
        QuitaSangria(doc->DocumentElement());
        FDoc = doc;
    } catch (const xml::EDOMParseError& e) {
        Recupera(e.what());
    } catch (const std::exception& e) {
        FFallaCarga = true;
        ReportaErrorRegistry("No se pudo cargar el archivo de configuración " + FFileName + ": " + e.what());
    }
}

void TbrlAppXMLFileStorage::Recupera(const std::string& ADetalle) {
    // Keep the damaged file before anything is written in its place.
    std::string aparte = NombreAparte(FFileName);
    std::error_code ec;
    fs::rename(FFileName, aparte, ec);
    if (ec) {
        FFallaCarga = true;
        ReportaErrorRegistry("El archivo de configuración " + FFileName + " está dañado (" + ADetalle +
                             ") y no se pudo apartar: " + ec.message());
        return;
    }
    std::string respaldo = BackupName(FFileName);
    std::string texto;
    if (fs::exists(respaldo, ec) && LeeArchivo(respaldo, texto) && !EnBlanco(texto)) {
        try {
            EscribeArchivo(FFileName, texto, false);
            xml::DocumentPtr doc = xml::LoadXMLData(texto, xml::ParseOptions{true});
            if (doc->DocumentElement()) {
                QuitaSangria(doc->DocumentElement());
                FDoc = doc;
                ReportaErrorRegistry("El archivo de configuración " + FFileName + " estaba dañado (" + ADetalle +
                                     "); se guardó como " + aparte + " y se restauró de " + respaldo + ".");
                return;
            }
        } catch (const std::exception&) {
            // The backup does not parse either: fall back to the empty document.
        }
    }
    NuevoDocumento();
    try {
        EscribeArchivo(FFileName, XmlText(), false);
    } catch (const std::exception& e) {
        FFallaCarga = true;
    }
    ReportaErrorRegistry("El archivo de configuración " + FFileName + " estaba dañado (" + ADetalle +
                         "); se guardó como " + aparte + " y se inició vacío.");
}

std::string TbrlAppXMLFileStorage::XmlText() const {
    std::string texto = FDoc->XML(true);
    if (texto.rfind("<?xml", 0) == 0) {
        size_t fin = texto.find("?>");
        texto.erase(0, fin == std::string::npos ? 0 : fin + 2);
        while (!texto.empty() && (texto.front() == '\n' || texto.front() == '\r')) texto.erase(0, 1);
    }
    if (texto.empty() || texto.back() != '\n') texto.push_back('\n');
    return kDeclaracion + texto;
}

void TbrlAppXMLFileStorage::Flush() {
    if (ReadOnly() || FFileName.empty()) return;
    EscribeArchivo(FFileName, XmlText(), true);
}

xml::NodePtr TbrlAppXMLFileStorage::Raiz() const { return FDoc->DocumentElement(); }

xml::NodePtr TbrlAppXMLFileStorage::Busca(const std::string& APath) const {
    xml::NodePtr n = Raiz();
    for (const std::string& c : Componentes(APath)) {
        if (!n) break;
        n = Hijo(n, ElementName(c));
    }
    return n;
}

bool TbrlAppXMLFileStorage::PathExists(const std::string& APath) const {
    return !Componentes(APath).empty() && Busca(APath) != nullptr;
}

bool TbrlAppXMLFileStorage::IsFolder(const std::string& APath) const {
    xml::NodePtr n = Busca(APath);
    return n && TieneElementos(n);
}

bool TbrlAppXMLFileStorage::ValueStored(const std::string& APath) const {
    xml::NodePtr n = Componentes(APath).empty() ? nullptr : Busca(APath);
    return n && !TieneElementos(n);
}

std::string TbrlAppXMLFileStorage::ReadValue(const std::string& APath) const {
    xml::NodePtr n = Componentes(APath).empty() ? nullptr : Busca(APath);
    return n && !TieneElementos(n) ? TextoValor(n) : std::string();
}

void TbrlAppXMLFileStorage::WriteValue(const std::string& APath, const std::string& AValue) {
    if (ReadOnly()) return;
    std::vector<std::string> partes = Componentes(APath);
    if (partes.empty()) return;
    if (!os::IsValidUtf8(AValue))
        throw TbrlException("El valor de " + APath + " no es texto UTF-8 válido.", 0, kClaseStorage, "WriteValue",
                            APath);
    for (char32_t c : os::Utf8ToCodePoints(AValue))
        if (!EsCaracterXml(c))
            throw TbrlException("El valor de " + APath + " contiene caracteres que no se pueden guardar en XML.", 0,
                                kClaseStorage, "WriteValue", APath);
    // Check the whole path first so that a refused write changes nothing.
    xml::NodePtr n = Raiz();
    size_t i = 0;
    for (; i < partes.size() && n; ++i) {
        xml::NodePtr h = Hijo(n, ElementName(partes[i]));
        bool ultimo = i + 1 == partes.size();
        if (h && !ultimo && !TieneElementos(h) && !TextoValor(h).empty())
            throw TbrlException("No se puede crear la llave " + APath + ": " + partes[i] + " es un valor.", 0,
                                kClaseStorage, "WriteValue", APath);
        if (h && ultimo && TieneElementos(h))
            throw TbrlException("No se puede escribir el valor " + APath + ": existe una llave con ese nombre.", 0,
                                kClaseStorage, "WriteValue", APath);
        if (!h) break;
        n = h;
    }
    for (; i < partes.size(); ++i) n = n->AddChild(ElementName(partes[i]));
    // Replace the content by the text.
    while (xml::NodePtr c = n->ChildNodes().First()) n->ChildNodes().Remove(c);
    if (!AValue.empty()) n->SetText(AValue);
}

void TbrlAppXMLFileStorage::DeleteSubTree(const std::string& APath) {
    if (ReadOnly() || Componentes(APath).empty()) return;
    xml::NodePtr n = Busca(APath);
    if (n) n->ParentNode()->ChildNodes().Remove(n);
}

void TbrlAppXMLFileStorage::DeleteValue(const std::string& APath) {
    if (ReadOnly() || Componentes(APath).empty()) return;
    xml::NodePtr n = Busca(APath);
    if (n && !TieneElementos(n)) n->ParentNode()->ChildNodes().Remove(n);
}

std::vector<std::string> TbrlAppXMLFileStorage::FolderNames(const std::string& APath) const {
    std::vector<std::string> r;
    xml::NodePtr n = Busca(APath);
    if (!n) return r;
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling())
        if (EsElemento(c) && TieneElementos(c)) r.push_back(c->NodeName());
    return r;
}

std::vector<std::string> TbrlAppXMLFileStorage::ValueNames(const std::string& APath) const {
    std::vector<std::string> r;
    xml::NodePtr n = Busca(APath);
    if (!n) return r;
    for (xml::NodePtr c = n->ChildNodes().First(); c; c = c->NextSibling())
        if (EsElemento(c) && !TieneElementos(c)) r.push_back(c->NodeName());
    return r;
}

// ---- TxmlRegistry ----

namespace {

std::string ArchivoEn(const std::string& carpeta) {
    std::string c = os::Trim(carpeta);
    return c.empty() ? std::string() : c + "/Brelanto/ProgramData.xml";
}

}  // namespace

TxmlRegistry::TxmlRegistry() : TxmlRegistry(ArchivoEn(CarpetaEspecial(kCarpetaComun)), "ProgramData") {
    FCommonAppData = ArchivoEn(CarpetaEspecial(kCarpetaComun));
    FLocalAppData = ArchivoEn(CarpetaEspecial(kCarpetaLocal));
}

TxmlRegistry::TxmlRegistry(const std::string& aFileName, const std::string& aRootNodeName)
    : FsCurrentKey("\\LocalMachine\\"),
      FXmlStorage(std::make_unique<TbrlAppXMLFileStorage>(aFileName, aRootNodeName)) {}

TxmlRegistry::~TxmlRegistry() {
    try {
        if (FFlush) FXmlStorage->Flush();
    } catch (const std::exception& e) {
        ReportaErrorRegistry(e.what());
    }
}

void TxmlRegistry::SetRootKey(TbrlRootKey Value) {
    FRootKey = Value;
    FCurrentKey = Value;
    // A registry made on a given file has no folder paths: it stays on its file.
    if (Value == kHKeyCurrentUser) {
        if (!FLocalAppData.empty()) FXmlStorage->SetFileName(FLocalAppData);
        FsCurrentKey = "\\CurrentUser\\" + os::Trim(NombreUsuarioWindows()) + "\\";
    } else {
        if (!FCommonAppData.empty()) FXmlStorage->SetFileName(FCommonAppData);
        FsCurrentKey = Value == kHKeyLocalMachine ? "\\LocalMachine\\" : "\\Unknown\\";
    }
}

void TxmlRegistry::SetAccess(std::uint32_t Value) {
    FAccess = Value;
    FXmlStorage->SetReadOnly(Value != kKeyAllAccess);
}

bool TxmlRegistry::Exists() const {
    std::error_code ec;
    return !FXmlStorage->FileName().empty() && fs::exists(FXmlStorage->FileName(), ec);
}

std::string TxmlRegistry::NormalizaRuta(const std::string& ARuta) {
    std::string sencilla;
    for (size_t i = 0; i < ARuta.size(); ++i) {
        sencilla.push_back(ARuta[i]);
        if (ARuta[i] == '\\' && i + 1 < ARuta.size() && ARuta[i + 1] == '\\') ++i;
    }
    std::string r;
    for (const std::string& c : Componentes(sencilla)) {
        std::u32string cps = os::Utf8ToCodePoints(c);
        r += '\\';
        r += EsDigitoDecimal(cps.front()) ? "_" + c + "_" : c;
    }
    return r;
}

bool TxmlRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    FCurrentPath = NormalizaRuta(FsCurrentKey + Key);
    if (CanCreate) {
        FFlush = true;
        return true;
    }
    return FXmlStorage->PathExists(FCurrentPath);
}

void TxmlRegistry::CloseKey() {
    if (!FFlush) return;
    FXmlStorage->Flush();
    FFlush = false;
}

std::string TxmlRegistry::RutaValor(const std::string& Name) const { return NormalizaRuta(FCurrentPath + "\\" + Name); }

void TxmlRegistry::Escribe(const std::string& Name, const std::string& Value) {
    FXmlStorage->WriteValue(RutaValor(Name), Value);
    // Every write is pending until CloseKey or destruction, however the key was opened.
    if (!FXmlStorage->ReadOnly()) FFlush = true;
}

void TxmlRegistry::WriteString(const std::string& Name, const std::string& Value) { Escribe(Name, Value); }

std::string TxmlRegistry::ReadString(const std::string& Name) const { return FXmlStorage->ReadValue(RutaValor(Name)); }

void TxmlRegistry::WriteBool(const std::string& Name, bool Value) { Escribe(Name, Value ? "1" : "0"); }

bool TxmlRegistry::ReadBool(const std::string& Name) const {
    std::string ruta = RutaValor(Name);
    if (!FXmlStorage->ValueStored(ruta)) return true;
    std::string v = os::Trim(FXmlStorage->ReadValue(ruta));
    if (v == "0" || os::EqualsNoCaseAscii(v, "false")) return false;
    return true;
}

void TxmlRegistry::WriteInteger(const std::string& Name, int Value) { Escribe(Name, std::to_string(Value)); }

int TxmlRegistry::ReadInteger(const std::string& Name) const {
    std::string v = os::Trim(ReadString(Name));
    if (v.empty()) return 0;
    size_t i = (v[0] == '-' || v[0] == '+') ? 1 : 0;
    if (i == v.size() || v.find_first_not_of("0123456789", i) != std::string::npos) return 0;
    try {
        return std::stoi(v);
    } catch (const std::exception&) {
        return 0;
    }
}

bool TxmlRegistry::KeyExists(const std::string& APath) const { return FXmlStorage->PathExists(NormalizaRuta(APath)); }

bool TxmlRegistry::ValueExists(const std::string& Name) const { return FXmlStorage->ValueStored(RutaValor(Name)); }

void TxmlRegistry::GetKeyNames(std::vector<std::string>& AList) const {
    AList.clear();
    for (const std::string& n : FXmlStorage->FolderNames(FCurrentPath)) AList.push_back(os::Trim(ConBlancos(n)));
}

void TxmlRegistry::GetValueNames(std::vector<std::string>& AList) const {
    AList.clear();
    for (const std::string& n : FXmlStorage->ValueNames(FCurrentPath)) AList.push_back(ConBlancos(n));
}

bool TxmlRegistry::DeleteKey(const std::string& Key) {
    try {
        FXmlStorage->DeleteSubTree(NormalizaRuta(FsCurrentKey + Key));
        FXmlStorage->Flush();
    } catch (const std::exception& e) {
        // Kept pending, so the next CloseKey tries again and reports.
        FFlush = true;
        ReportaErrorRegistry(e.what());
    }
    return true;
}

bool TxmlRegistry::DeleteValue(const std::string& Name) {
    try {
        FXmlStorage->DeleteValue(RutaValor(Name));
        FXmlStorage->Flush();
    } catch (const std::exception& e) {
        FFlush = true;
        ReportaErrorRegistry(e.what());
    }
    return true;
}

bool TxmlRegistry::HasSubKeys() const { return !FXmlStorage->FolderNames(FCurrentPath).empty(); }

// ---- unit routines ----

std::string DirTemporal() { return os::TempFolder(); }

std::string CarpetaEspecial(int ACarpeta) {
    switch (ACarpeta) {
        case kCarpetaComun: return os::CommonAppDataFolder();
        case kCarpetaLocal: return os::LocalAppDataFolder();
        default: return std::string();
    }
}

std::string NombreUsuarioWindows() { return os::LoginName(); }

}  // namespace brl
