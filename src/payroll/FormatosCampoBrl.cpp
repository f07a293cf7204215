/*
 * Translates field format codes into a TbrlFormatoCampo and converts values between their stored
 * and their visible form. AnalizaFormato picks the class and its parameters, the Muestra functions
 * turn a stored value into screen text, and the Captura functions turn typed text into the value
 * to store. Text captures return nullopt when there is nothing to store, while numeric ones return
 * 0 for text they cannot read. No state is kept between calls.
 */
#include "payroll/FormatosCampoBrl.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "common/UtilBrl.h"
#include "platform/os/Encoding.h"

namespace brl {

namespace {

// from_chars does not accept a leading plus sign, so it is removed first. The whole trimmed text
// has to be consumed: " +12 " gives 12, but "12a" fails.
bool LeeEntero(const std::string& s, std::int64_t& out) {
    std::string t = os::Trim(s);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

bool EsDigito(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// The one-letter codes must match the whole text, while lists, numbers and digit groups are
// recognised by their first character. A code that matches nothing keeps the default class.
TbrlFormatoCampo AnalizaFormato(const std::string& Formato) {
    TbrlFormatoCampo f;
    if (Formato == "F") {
        f.Clase = TbrlClaseFormato::Folio;
    } else if (Formato == "P") {
        f.Clase = TbrlClaseFormato::FolioLibre;
    } else if (Formato == "D") {
        f.Clase = TbrlClaseFormato::Fecha;
    } else if (Formato == "T") {
        f.Clase = TbrlClaseFormato::Hora;
    } else if (!Formato.empty() && Formato.front() == '{') {
        f.Clase = TbrlClaseFormato::ListaValores;
    } else if (!Formato.empty() && Formato.front() == '[') {
        f.Clase = TbrlClaseFormato::Numero;
        std::vector<std::string> partes;
        // "[10;2;0]" loses its brackets and gives width 10, 2 decimals and a minimum of 0. A
        // fourth part, when present, is kept as text.
        Separa(Formato.size() >= 2 ? Formato.substr(1, Formato.size() - 2) : std::string(), ";", partes);
        std::int64_t w = 0, d = 0, m = 0;
        if (partes.size() < 3 || !LeeEntero(partes[0], w) || !LeeEntero(partes[1], d) || !LeeEntero(partes[2], m) ||
            w < 0 || d < 0 || m < 0 || w > 64 || d > 18 || m > 18)
            throw std::invalid_argument("Formato numérico no válido: " + Formato);
        f.Ancho = static_cast<int>(w);
        f.Decimales = static_cast<int>(d);
        f.MinDecimales = static_cast<int>(m);
        if (partes.size() > 3) f.Especificacion = partes[3];
    } else if (!Formato.empty() && Formato.front() == 'S') {
        f.Clase = TbrlClaseFormato::GruposDigitos;
        std::u16string t = os::Utf8ToUtf16(Formato);
        // Three units are the least that hold the S, a separator and one group. "S-334" gives the
        // separator "-" and groups of 3, 3 and 4 digits.
        if (t.size() < 3) throw std::invalid_argument("Formato de grupos no válido: " + Formato);
        f.Separador = t.substr(1, 1);
        for (size_t i = 2; i < t.size(); ++i) {
            if (!EsDigito(t[i])) throw std::invalid_argument("Formato de grupos no válido: " + Formato);
            f.Grupos.push_back(t[i] - u'0');
        }
    }
    return f;
}

std::vector<std::string> EntradasListaValores(const std::string& Formato) {
    std::vector<std::string> entradas;
    std::u16string t = os::Utf8ToUtf16(Formato);
    if (t.size() >= 2) Separa(os::Utf16ToUtf8(t.substr(1, t.size() - 2)), ";", entradas);
    return entradas;
}

namespace {
void ParteEntrada(const std::string& e, std::string& codigo, std::string& descripcion) {
    // Splits at the first equals sign, so a description may contain others: "A=B=C" is code "A"
    // with description "B=C". Without a sign the whole entry is the code.
    size_t p = e.find('=');
    codigo = p == std::string::npos ? e : e.substr(0, p);
    descripcion = p == std::string::npos ? std::string() : e.substr(p + 1);
}
}  // namespace

std::string DescripcionListaValores(const std::vector<std::string>& Entradas, const std::string& Codigo) {
    std::string c, d;
    for (const auto& e : Entradas) {
        ParteEntrada(e, c, d);
        if (c == Codigo) return d;
    }
    return std::string();
}

// The first matching entry wins. An optional is returned because an entry may have an empty code,
// which differs from a description not found.
std::optional<std::string> CodigoListaValores(const std::vector<std::string>& Entradas,
                                              const std::string& Descripcion) {
    std::string c, d;
    for (const auto& e : Entradas) {
        ParteEntrada(e, c, d);
        if (d == Descripcion) return c;
    }
    return std::nullopt;
}

long double CapturaNumeroReal(const std::string& Texto, int Decimales) {
    std::string t = os::Trim(Texto);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double r = 0;
    auto res = std::from_chars(v.data(), v.data() + v.size(), r);
    // from_chars also accepts "inf" and "nan", hence the finite test.
    if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size() || !std::isfinite(r)) return 0;
    // Two decimals give a rounding step of 0.01.
    return Redondea(r, std::pow(10.0L, -Decimales));
}

std::int64_t CapturaNumeroEntero(const std::string& Texto, bool Corto, bool Largo) {
    std::int64_t r = 0;
    if (!LeeEntero(Texto, r)) return 0;
    // Short integers are clamped, so 40000 becomes 32767, whereas an ordinary integer outside 32
    // bits becomes 0. Corto takes precedence over Largo.
    if (Corto) return std::clamp<std::int64_t>(r, -32768, 32767);
    if (!Largo && (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()))
        return 0;
    return r;
}

std::string MuestraFolio(const std::string& Valor) {
    if (!Valor.empty() && Valor.front() == '_') return std::string();
    return DesjustificaFolio(Valor);
}

std::optional<std::string> CapturaFolio(const std::string& Texto) {
    std::string j = JustificaFolio(Texto, false);
    if (j.empty()) return std::nullopt;
    return j;
}

std::string MuestraFolioLibre(const std::string& Valor) {
    // Text that is not a valid folio is shown unchanged, except a lone dash, which is shown as
    // blank.
    if (!ValidaFolio(Valor, false)) return os::Trim(Valor) == "-" ? std::string() : Valor;
    if (!Valor.empty() && Valor.front() == '_') return std::string();
    return DesjustificaFolio(Valor);
}

std::optional<std::string> CapturaFolioLibre(const std::string& Texto) {
    if (os::Trim(Texto).empty()) return std::nullopt;
    if (ValidaFolio(Texto, false)) return JustificaFolio(Texto, false);
    return Texto;
}

std::string MuestraFecha(TDateTime Valor) { return Valor.Format("dd/mmm/yyyy"); }

std::string MuestraHora(TDateTime Valor) {
    int h, m, s, ms;
    Valor.DecodeTime(h, m, s, ms);
    const char* sufijo = h < 12 ? "AM" : "PM";
    // Midnight and noon both show as 12: hour 0 is 12 AM, 12 is 12 PM and 13 is 01 PM.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", h12, m, s, sufijo);
    return buf;
}

std::string MuestraGruposDigitos(const std::string& Valor, const TbrlFormatoCampo& Formato) {
    std::u16string v = os::Utf8ToUtf16(Valor), r;
    size_t pos = 0;
    for (size_t k = 0; k < Formato.Grupos.size(); ++k) {
        if (k > 0) r += Formato.Separador;
        size_t g = static_cast<size_t>(Formato.Grupos[k]);
        // The test keeps substr from throwing once the value has run out. Separators are still
        // added: "12345" in groups of 3, 3 and 4 gives "123-45-".
        if (pos < v.size()) r += v.substr(pos, g);
        pos += g;
    }
    return os::Utf16ToUtf8(r);
}

std::optional<std::string> CapturaGruposDigitos(const std::string& Texto, const TbrlFormatoCampo& Formato) {
    if (os::Trim(Texto).empty()) return std::nullopt;
    const auto& grupos = Formato.Grupos;
    std::u16string t = os::Utf8ToUtf16(Texto);
    std::string r, buf;
    size_t k = 0, i = 0;
    auto cierra = [&]() {
        r += Rellena(buf, u'0', -grupos[k]);
        buf.clear();
        ++k;
    };
    while (i < t.size() && k < grupos.size()) {
        char16_t c = t[i++];
        if (EsDigito(c)) {
            buf += static_cast<char>(c);
            // A full group is closed here only if more text follows; the last one is closed after
            // the loop.
            if (static_cast<int>(buf.size()) >= grupos[k] && i < t.size()) {
                cierra();
                // Without this skip, the separator in "123-456" would close the next group while
                // it is still empty.
                if (i < t.size() && !EsDigito(t[i])) ++i;  // the separator
            }
        } else {
            // A separator typed early closes a short group, which Rellena fills with zeros.
            cierra();
        }
    }
    if (k < grupos.size() && !buf.empty()) cierra();
    // Groups never reached become zeros, and separators are not stored.
    for (; k < grupos.size(); ++k) r += std::string(static_cast<size_t>(grupos[k]), '0');
    return r;
}

}  // namespace brl
