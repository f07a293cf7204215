#include "common/TextoAjenoBrl.h"

#include "platform/os/Encoding.h"

namespace brl {

namespace {

// The mark: SO, the form's letter, the bytes with SO, SI, DLE and NUL each as DLE and the
// byte plus 0x40, then SI.
constexpr char kInicio = '\x0E', kFin = '\x0F', kEscape = '\x10';

char LetraDe(TbrlFormaAjena f) {
    switch (f) {
        case TbrlFormaAjena::Cita: return 'c';
        case TbrlFormaAjena::Lineas: return 'l';
        case TbrlFormaAjena::Valor: break;
    }
    return 'v';
}

bool FormaDe(char c, TbrlFormaAjena& f) {
    if (c == 'c') f = TbrlFormaAjena::Cita;
    else if (c == 'v') f = TbrlFormaAjena::Valor;
    else if (c == 'l') f = TbrlFormaAjena::Lineas;
    else return false;
    return true;
}

// The length of the UTF-8 sequence at i, 0 when the bytes there are not one.
std::size_t SecuenciaUtf8(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                                                     : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !os::IsValidUtf8(s.substr(i, n))) return 0;
    return n;
}

std::string Hex(unsigned v, int digits) {
    static const char* const d = "0123456789ABCDEF";
    std::string r;
    for (int k = digits - 1; k >= 0; --k) r += d[(v >> (4 * k)) & 0xF];
    return r;
}

// The text as a line holds it, and each marked text in it so (ATodos: own text too is
// escaped, its line breaks as CR LF; else it stands as it is).
std::string Compone(std::string_view m, bool ALatin1, bool AEnLinea) {
    std::string r;
    std::size_t i = 0;
    while (i < m.size()) {
        TbrlFormaAjena forma{};
        const std::size_t marca = m.find(kInicio, i);
        const bool valida = marca != std::string_view::npos && marca + 1 < m.size() && FormaDe(m[marca + 1], forma);
        const std::size_t propio = valida ? marca : marca == std::string_view::npos ? m.size() : marca + 1;
        const std::string_view suyo = m.substr(i, propio - i);
        if (AEnLinea) {
            TbrlEscape e;
            e.Latin1 = ALatin1;
            e.Saltos = e.SaltoCr = true;
            r += EscapaTexto(suyo, e);
        } else {
            r += suyo;
        }
        i = propio;
        if (!valida) continue;
        std::string bytes;
        for (i = marca + 2; i < m.size() && m[i] != kFin; ++i) {
            if (m[i] == kEscape && i + 1 < m.size()) bytes += static_cast<char>(m[++i] - 0x40);
            else bytes += m[i];
        }
        if (i < m.size()) ++i;  // SI
        TbrlEscape e;
        e.Latin1 = ALatin1;
        e.Comillas = forma == TbrlFormaAjena::Cita;
        e.Saltos = forma == TbrlFormaAjena::Lineas;
        e.Maximo = forma == TbrlFormaAjena::Lineas ? kLongitudLineasAjenas : kLongitudTextoAjeno;
        const std::string escapado = EscapaTexto(bytes, e);
        r += e.Comillas ? "\"" + escapado + "\"" : escapado;
    }
    return r;
}

}  // namespace

std::string TextoAjeno(std::string_view ABytes, TbrlFormaAjena AForma) {
    std::string r;
    r.reserve(ABytes.size() + 3);
    r += kInicio;
    r += LetraDe(AForma);
    for (char c : ABytes) {
        if (c == '\0' || c == kInicio || c == kFin || c == kEscape) {
            r += kEscape;
            r += static_cast<char>(c + 0x40);
        } else {
            r += c;
        }
    }
    r += kFin;
    return r;
}

std::string EscapaTexto(std::string_view AValor, const TbrlEscape& AEscape) {
    std::string r;
    std::size_t caracteres = 0, i = 0;
    while (i < AValor.size()) {
        std::string pieza;
        std::size_t n = SecuenciaUtf8(AValor, i);
        const auto b = static_cast<unsigned char>(AValor[i]);
        const bool crlf = b == '\r' && i + 1 < AValor.size() && AValor[i + 1] == '\n';
        if (AEscape.Saltos && (crlf || b == '\n' || (b == '\r' && AEscape.SaltoCr))) {
            pieza = "\r\n";
            n = crlf ? 2 : 1;
        } else if (n == 0) {
            pieza = "\\x" + Hex(b, 2);
        } else if (n == 1) {
            if (b == '\r') pieza = "\\r";
            else if (b == '\n') pieza = "\\n";
            else if (b == '\t') pieza = "\\t";
            else if (b < 0x20 || b == 0x7F) pieza = "\\x" + Hex(b, 2);
            else if (AEscape.Comillas && (b == '"' || b == '\\')) pieza = std::string("\\") + static_cast<char>(b);
            else pieza.assign(1, static_cast<char>(b));
        } else {
            const char32_t cp = os::Utf8ToCodePoints(AValor.substr(i, n)).front();
            // C1 controls, the line and paragraph separators and, in an ISO-8859-1 file,
            // what it can't hold.
            if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (AEscape.Latin1 && cp > 0xFF))
                pieza = cp > 0xFFFF ? "\\U" + Hex(static_cast<unsigned>(cp), 8) : "\\u" + Hex(static_cast<unsigned>(cp), 4);
            else
                pieza.assign(AValor.substr(i, n));
        }
        const std::size_t largo = n > 1 && pieza.size() == n ? 1 : pieza.size();
        if (AEscape.Maximo != static_cast<std::size_t>(-1) && caracteres + largo > AEscape.Maximo) {
            r += "...(" + std::to_string(AValor.size()) + " bytes)";
            return r;
        }
        r += pieza;
        caracteres += largo;
        i += n == 0 ? 1 : n;
    }
    return r;
}

std::string TextoEnLinea(std::string_view AMensaje, bool ALatin1) { return Compone(AMensaje, ALatin1, true); }

std::string TextoLegible(std::string_view AMensaje) { return Compone(AMensaje, false, false); }

}  // namespace brl
