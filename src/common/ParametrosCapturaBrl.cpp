/*
 * Keeps parameters as an ordered list of "name=value" lines that are found by name and can each
 * carry an object. Line breaks inside names and values are stored as a marker, so a parameter
 * fills one line and the list can go to a text or file and back. A parameter's precedence is
 * itself a parameter, named with a prefix, and so travels along; objects do not. Setters encode
 * and go through one lookup, and the getters by name decode what it finds.
 */
#include "common/ParametrosCapturaBrl.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/os/Encoding.h"

namespace brl {

namespace {

// Written as separate literals because "b" is a hexadecimal digit: joined to "\x1E" it would be
// read as part of the escape.
const std::string kSeparador = "\x1E"
                               "brl"
                               "\x1F";
const std::string kPrefijoPrecedencia = "@Pre:";
const std::string kCrLf = "\r\n";

// One pass from left to right that never looks again at what it put in, so a replacement may
// contain the searched text. `from` must not be empty: it would be found at the same place
// forever.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = s.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(s, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
}

std::string EncodeName(const std::string& name) { return ReplaceAll(name, kCrLf, kSeparador); }

// The pair goes first, so that CR LF gives one marker and not two. A lone CR or LF gives the same
// marker and thus comes back as CR LF: "a\nb" is read as "a\r\nb".
std::string EncodeValue(const std::string& value) {
    std::string s = ReplaceAll(value, kCrLf, kSeparador);
    s = ReplaceAll(std::move(s), "\r", kSeparador);
    return ReplaceAll(std::move(s), "\n", kSeparador);
}

std::string DecodeValue(const std::string& value) { return ReplaceAll(value, kSeparador, kCrLf); }

// Text as a file holds it: a byte-order mark selects UTF-8 or UTF-16, otherwise Windows-1252.
std::string DecodeFileText(const std::string& bytes) {
    auto starts = [&](const char* bom, size_t n) { return bytes.size() >= n && bytes.compare(0, n, bom, n) == 0; };
    if (starts("\xEF\xBB\xBF", 3)) return bytes.substr(3);
    bool le = starts("\xFF\xFE", 2);
    if (le || starts("\xFE\xFF", 2)) {
        std::u16string u;
        // Starts past the two-byte mark and takes whole pairs; an odd last byte is dropped. The
        // bytes 41 00 in little-endian order and 00 41 in big-endian both give 0x0041. The
        // unsigned casts keep bytes from 0x80 up from turning negative.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
            auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
            u.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        return os::Utf16ToUtf8(u);
    }
    return os::AnsiToUtf8(bytes);
}

}  // namespace

TbrlParametrosCaptura::TbrlParametrosCaptura() = default;

// Cuts at the first "=", so "A=B=C" is the name "A" with the value "B=C". A line without "=" stays
// in the list and its text, but no lookup by name finds it.
TbrlParametrosCaptura::Linea TbrlParametrosCaptura::NuevaLinea(std::string texto) {
    Linea l;
    l.texto = std::move(texto);
    size_t eq = l.texto.find('=');
    if (eq != std::string::npos) {
        l.tieneNombre = true;
        l.nombre = l.texto.substr(0, eq);
        l.clave = os::ToUpperText(l.nombre);
    }
    return l;
}

// Expects a name already encoded. The first match wins when loaded text repeats a name; -1 when
// there is none. Without case sensitivity it compares the upper-case copy kept in each line.
int TbrlParametrosCaptura::IndexOfName(const std::string& encodedName) const {
    if (FCaseSensitive) {
        for (size_t i = 0; i < FLista.size(); ++i)
            if (FLista[i].tieneNombre && FLista[i].nombre == encodedName) return static_cast<int>(i);
        return -1;
    }
    std::string clave = os::ToUpperText(encodedName);
    for (size_t i = 0; i < FLista.size(); ++i)
        if (FLista[i].tieneNombre && FLista[i].clave == clave) return static_cast<int>(i);
    return -1;
}

void TbrlParametrosCaptura::StoreLine(const std::string& encodedName, const std::string& encodedValue) {
    int i = IndexOfName(encodedName);
    if (i < 0) {
        FLista.push_back(NuevaLinea(encodedName + "=" + encodedValue));
        return;
    }
    // In place: the line keeps its position and its object.
    Linea& l = FLista[static_cast<size_t>(i)];
    // An empty value rebuilds the line with the caller's spelling of the name, while any other
    // value keeps the stored one. When case is ignored and "Asunto=x" is stored, setting "ASUNTO"
    // to "y" gives "Asunto=y", and setting it to "" gives "ASUNTO=".
    if (encodedValue.empty()) {
        // Held aside because the assignment below replaces the whole line and would let go of its
        // object.
        std::shared_ptr<void> objeto = std::move(l.objeto);
        l = NuevaLinea(encodedName + "=");
        l.objeto = std::move(objeto);
    } else {
        l.texto = l.nombre + "=" + encodedValue;
    }
}

void TbrlParametrosCaptura::SetParamValue(const std::string& AParamName, const std::string& AParamValue,
                                          const std::string& APrecedencia) {
    StoreLine(EncodeName(AParamName), EncodeValue(AParamValue));
    // After the value, since a precedence is refused for a parameter that does not exist. An empty
    // one leaves any stored precedence as it was.
    if (!APrecedencia.empty()) SetParamPrecedencia(AParamName, APrecedencia);
}

void TbrlParametrosCaptura::SetParamPrecedencia(const std::string& AParamName, const std::string& APrecedencia) {
    if (!ParamExists(AParamName))
        throw std::runtime_error("Error en TbrlParametrosCaptura.SetParamPrecedencia, el parámetro " + AParamName +
                                 " no existe.");
    if (APrecedencia.empty() || (APrecedencia[0] != 'P' && APrecedencia[0] != 'U'))
        throw std::runtime_error("Error en TbrlParametrosCaptura.SetParamPrecedencia, la precedencia es incorrecta.");
    // Just the first letter is kept, so "Primero" is stored as "P".
    StoreLine(EncodeName(kPrefijoPrecedencia + AParamName), std::string(1, APrecedencia[0]));
}

// A missing parameter is added with an empty value, and from then on it exists for the other
// methods.
void TbrlParametrosCaptura::SetParamObject(const std::string& AParamName, std::shared_ptr<void> AObjeto) {
    std::string name = EncodeName(AParamName);
    int i = IndexOfName(name);
    if (i < 0) {
        FLista.push_back(NuevaLinea(name + "="));
        i = Count() - 1;
    }
    FLista[static_cast<size_t>(i)].objeto = std::move(AObjeto);
}

const TbrlParametrosCaptura::Linea& TbrlParametrosCaptura::LineAt(int Index) const {
    if (Index < 0 || Index >= Count()) throw std::runtime_error("Error en TbrlParametrosCaptura. Indice fuera de rango.");
    return FLista[static_cast<size_t>(Index)];
}

std::string TbrlParametrosCaptura::GetParamName(int Index) const { return LineAt(Index).nombre; }

std::string TbrlParametrosCaptura::GetParamValue(const std::string& AParamName) const {
    int i = IndexOfName(EncodeName(AParamName));
    if (i < 0) return std::string();
    const Linea& l = FLista[static_cast<size_t>(i)];
    // Skips the name and its "=", which relies on texto always beginning with nombre. A missing
    // parameter and an empty value both answer ""; ParamExists tells them apart.
    return DecodeValue(l.texto.substr(l.nombre.size() + 1));
}

// Goes by the line's name, so among lines with matching names each index answers the first one's
// value.
std::string TbrlParametrosCaptura::GetParamValue(int Index) const { return GetParamValue(GetParamName(Index)); }

std::string TbrlParametrosCaptura::GetParamPrecedencia(const std::string& AParamName) const {
    // A name that already carries the prefix is read directly, without the default. For other
    // names the default stands in when no precedence is stored.
    if (AParamName.compare(0, kPrefijoPrecedencia.size(), kPrefijoPrecedencia) == 0) return GetParamValue(AParamName);
    std::string p = GetParamValue(kPrefijoPrecedencia + AParamName);
    return p.empty() ? FPrecedenciaDefault : p;
}

std::string TbrlParametrosCaptura::GetParamPrecedencia(int Index) const {
    return GetParamPrecedencia(GetParamName(Index));
}

std::shared_ptr<void> TbrlParametrosCaptura::GetParamObject(const std::string& AParamName) const {
    int i = IndexOfName(EncodeName(AParamName));
    return i < 0 ? nullptr : FLista[static_cast<size_t>(i)].objeto;
}

std::shared_ptr<void> TbrlParametrosCaptura::GetParamObject(int Index) const {
    return GetParamObject(GetParamName(Index));
}

bool TbrlParametrosCaptura::ParamExists(const std::string& AParamName) const {
    return IndexOfName(EncodeName(AParamName)) >= 0;
}

// Removes the first matching line with its hold on the object. The precedence is a line of its own
// and stays.
void TbrlParametrosCaptura::DeleteParam(const std::string& AParamName) {
    int i = IndexOfName(EncodeName(AParamName));
    if (i >= 0) FLista.erase(FLista.begin() + i);
}

void TbrlParametrosCaptura::Clear(bool LiberarObjetos) { FLista.clear(); }

// With the value "5" and a last capture of "7", precedence "P" gives "5" and any other gives "7";
// whichever is empty yields to the other. A value of "@NULL", in any case, gives the empty text
// before either is weighed.
std::string TbrlParametrosCaptura::CalcParamDefault(const std::string& AParamName,
                                                    const std::string& UltimoValorCapturado) const {
    std::string value = GetParamValue(AParamName);
    if (os::ToUpperText(value) == "@NULL") return std::string();
    if (GetParamPrecedencia(AParamName) == "P") return value.empty() ? UltimoValorCapturado : value;
    return UltimoValorCapturado.empty() ? value : UltimoValorCapturado;
}

// Values go out still encoded, so AddLines can read the text back line for line.
std::string TbrlParametrosCaptura::GetParamsText() const {
    std::string out;
    for (const Linea& l : FLista) {
        out += l.texto;
        out += kCrLf;
    }
    return out;
}

// Appends to the list. Empty lines between breaks are kept as lines without a name:
// "A=1\r\n\r\nB=2" adds three lines. A final break adds none.
void TbrlParametrosCaptura::AddLines(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t brk = text.find_first_of("\r\n", pos);
        if (brk == std::string::npos) {
            FLista.push_back(NuevaLinea(text.substr(pos)));
            break;
        }
        FLista.push_back(NuevaLinea(text.substr(pos, brk - pos)));
        pos = brk + 1;
        if (text[brk] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
}

void TbrlParametrosCaptura::SetParamsText(const std::string& Value) {
    Clear(true);
    AddLines(Value);
}

// An empty list answers false before the file is opened, so an existing file is not cut to
// nothing; trouble with the file itself is raised.
bool TbrlParametrosCaptura::SaveToFile(const std::string& AFileName, std::string& AMsgError) const {
    if (FLista.empty()) {
        AMsgError = "No fue posible guardar el archivo, debido a que la lista de parámetros se encuentra vacía";
        return false;
    }
    std::ofstream out(AFileName, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("No se puede crear el archivo \"" + AFileName + "\".");
    std::string bytes = os::Utf8ToAnsi(GetParamsText());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check, because buffered bytes may fail to be written only at this point.
    out.close();
    if (!out) throw std::runtime_error("Error al escribir el archivo \"" + AFileName + "\".");
    return true;
}

bool TbrlParametrosCaptura::LoadFromFile(const std::string& AFileName) {
    std::ifstream in(AFileName, std::ios::binary);
    if (!in) throw std::runtime_error("No se puede abrir el archivo \"" + AFileName + "\".");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("Error al leer el archivo \"" + AFileName + "\".");
    // Only now, with the bytes in hand, so a file that cannot be opened leaves the list untouched.
    Clear(false);
    AddLines(DecodeFileText(bytes));
    return true;
}

}  // namespace brl
