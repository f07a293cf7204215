/*
 * Builds and reads the marks that let a message carry outside text and the system's own line
 * breaks in one plain string. TextoAjeno and TextoPropio write marks while a message is composed;
 * TextoEnLinea and TextoLegible resolve them at the end through Compone, which walks the message
 * once and sends outside text to EscapaTexto. All of them depend on one secret, drawn once per
 * process, so a message with own breaks must be resolved by the process that composed it.
 */
#include "common/TextoAjenoBrl.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/os/Encoding.h"

namespace brl {

namespace {

// A mark: SO, the form's letter, the bytes with SO, SI, DLE and NUL each as DLE and the
// byte plus 0x40, then SI. An own break: SO, 's', the break's letter, the process's
// secret, SI.
constexpr char kInicio = '\x0E', kFin = '\x0F', kEscape = '\x10', kSalto = 's';
// Sixteen hexadecimal digits hold the 64 bits of the secret. A whole break is then 3 + 16 + 1 = 20
// bytes, and the scanners use that fixed length to step over it.
constexpr std::size_t kLargoSecreto = 16;
constexpr std::size_t kLargoSalto = 3 + kLargoSecreto + 1;

// Writes the lowest `digits` hexadecimal digits, padded with zeros; higher ones are dropped.
// Hex(0x1B, 2) gives "1B" and Hex(0x85, 4) gives "0085".
std::string Hex(unsigned long long v, int digits) {
    static const char* const d = "0123456789ABCDEF";
    std::string r;
    for (int k = digits - 1; k >= 0; --k) r += d[(v >> (4 * k)) & 0xF];
    return r;
}

// 64 bits of the system's random source, as 16 hexadecimal digits.
const std::string& Secreto() {
    // The static is initialised once, even with several threads, so every break made or checked in
    // the process uses the same value.
    static const std::string secreto = [] {
        unsigned long long v = 0;
        if (::getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v)) {
            try {
                std::random_device rd;
                v = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
            } catch (...) {
                // Last resort when neither random source works: the clock mixed with the process
                // id, which can be guessed far more easily than the random bits.
                v = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (static_cast<unsigned long long>(::getpid()) << 40);
            }
        }
        return Hex(v, static_cast<int>(kLargoSecreto));
    }();
    return secreto;
}

std::string Salto(char ALetra) { return std::string{kInicio, kSalto, ALetra} + Secreto() + kFin; }

// The bytes of the own break at i; empty when there is none.
std::string_view SaltoEn(std::string_view m, std::size_t i) {
    // The size is tested first because the other tests read up to 19 bytes past i. A break with
    // another secret or an unknown letter gives an empty view, and callers then treat its bytes as
    // data.
    if (m.size() - i < kLargoSalto || m[i] != kInicio || m[i + 1] != kSalto || m[i + kLargoSalto - 1] != kFin ||
        m.compare(i + 3, kLargoSecreto, Secreto()) != 0)
        return {};
    switch (m[i + 2]) {
        case 'n': return "\r\n";
        case 'r': return "\r";
        case 'l': return "\n";
        default: return {};
    }
}

// The bytes with each own break as the break it stands for.
std::string SinSaltosPropios(std::string_view m) {
    std::string r;
    std::size_t i = 0;
    for (std::size_t p = m.find(kInicio); p != std::string_view::npos; p = m.find(kInicio, p + 1)) {
        const std::string_view salto = SaltoEn(m, p);
        if (salto.empty()) continue;
        r.append(m.substr(i, p - i)).append(salto);
        i = p + kLargoSalto;
        // The loop's next search starts at p + 1, which is now i, the first byte after the break.
        // Without this step it would search inside the break just replaced.
        p = i - 1;
    }
    return i == 0 ? std::string(m) : r.append(m.substr(i));
}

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
    // The lead byte gives the length: continuation bytes, 0xC0, 0xC1 and everything above 0xF4
    // can't start a sequence. IsValidUtf8 then checks the bytes that follow.
    const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                                                     : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size() || !os::IsValidUtf8(s.substr(i, n))) return 0;
    return n;
}

std::string Escape(char32_t cp) {
    return cp > 0xFFFF ? "\\U" + Hex(cp, 8) : "\\u" + Hex(cp, 4);
}

// Own text for an ISO-8859-1 store: what it can't hold escaped, the rest as it stands.
std::string SoloLatin1(std::string_view s) {
    // The result is still UTF-8, with no character above U+00FF left in it. Controls and line ends
    // pass through, unlike in EscapaTexto.
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = SecuenciaUtf8(s, i);
        if (n == 0) {
            r += "\\x" + Hex(static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        const char32_t cp = n == 1 ? static_cast<unsigned char>(s[i]) : os::Utf8ToCodePoints(s.substr(i, n)).front();
        if (cp > 0xFF) r += Escape(cp);
        else r.append(s.substr(i, n));
        i += n;
    }
    return r;
}

// The message as a line holds it (AEnLinea) or as an answer gives it.
std::string Compone(std::string_view m, bool ALatin1, bool AEnLinea) {
    std::string r;
    // Unmarked text has no length bound. It is escaped only for a line; for an answer it stays as
    // it is, apart from what ISO-8859-1 can't hold.
    const auto propio = [&](std::string_view suyo) {
        if (AEnLinea) {
            TbrlEscape e;
            e.Latin1 = ALatin1;
            r += EscapaTexto(suyo, e);
        } else {
            r += ALatin1 ? SoloLatin1(suyo) : std::string(suyo);
        }
    };
    std::size_t i = 0;
    while (i < m.size()) {
        const std::size_t marca = m.find(kInicio, i);
        propio(m.substr(i, (marca == std::string_view::npos ? m.size() : marca) - i));
        if (marca == std::string_view::npos) break;
        // Breaks are tried before forms because 's' is no form letter. A break that fails its
        // check therefore falls through to the data branch below, where only its first byte is
        // consumed and the rest is read as ordinary text.
        if (const std::string_view salto = SaltoEn(m, marca); !salto.empty()) {
            r += AEnLinea ? std::string_view("\r\n") : salto;
            i = marca + kLargoSalto;
            continue;
        }
        TbrlFormaAjena forma{};
        if (marca + 1 >= m.size() || !FormaDe(m[marca + 1], forma)) {
            // A byte of the marks that begins none: data.
            propio(m.substr(marca, 1));
            i = marca + 1;
            continue;
        }
        std::string bytes;
        // Undoes the escaping of TextoAjeno: DLE '@' gives NUL back and DLE 'N' gives SO. A mark
        // cut off before its SI runs to the end of the message.
        for (i = marca + 2; i < m.size() && m[i] != kFin; ++i) {
            if (m[i] == kEscape && i + 1 < m.size()) bytes += static_cast<char>(m[++i] - 0x40);
            else bytes += m[i];
        }
        if (i < m.size()) ++i;  // SI
        TbrlEscape e;
        e.Latin1 = ALatin1;
        e.Comillas = forma == TbrlFormaAjena::Cita;
        // Line ends survive only for Lineas outside a log line. SaltoCr stays false, so a lone CR
        // is still shown as "\r".
        e.Saltos = !AEnLinea && forma == TbrlFormaAjena::Lineas;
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
        // Escaping these four bytes keeps the first bare SI as the mark's end, whatever the text
        // holds, and leaves no NUL that would cut the message short in a C string.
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

std::string TextoPropio(std::string_view ATexto) {
    std::string r;
    for (std::size_t i = 0; i < ATexto.size(); ++i) {
        const char c = ATexto[i];
        // CR LF is taken as a pair first; otherwise it would become two breaks.
        if (c == '\r' && i + 1 < ATexto.size() && ATexto[i + 1] == '\n') {
            r += Salto('n');
            ++i;
        } else if (c == '\r' || c == '\n') {
            r += Salto(c == '\r' ? 'r' : 'l');
        } else {
            r += c;
        }
    }
    return r;
}

const std::string& SaltoPropio() {
    static const std::string salto = Salto('n');
    return salto;
}

std::string EscapaTexto(std::string_view ABytes, const TbrlEscape& AEscape) {
    // Own breaks are resolved first, so they are escaped or kept like other line ends, and the
    // byte count in the cut notice refers to the text after this step.
    const std::string valor = SinSaltosPropios(ABytes);
    std::string r;
    std::size_t caracteres = 0, i = 0;
    while (i < valor.size()) {
        std::string pieza;
        std::size_t n = SecuenciaUtf8(valor, i);
        const auto b = static_cast<unsigned char>(valor[i]);
        const bool crlf = b == '\r' && i + 1 < valor.size() && valor[i + 1] == '\n';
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
            const char32_t cp = os::Utf8ToCodePoints(std::string_view(valor).substr(i, n)).front();
            // C1 controls, the line and paragraph separators and, in an ISO-8859-1 file,
            // what it can't hold.
            if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || (AEscape.Latin1 && cp > 0xFF))
                pieza = Escape(cp);
            else
                pieza.assign(valor, i, n);
        }
        const std::size_t largo = n > 1 && pieza.size() == n ? 1 : pieza.size();
        // The test comes before the append, so a character or escape is never split. With Maximo
        // 3, "abcd" gives "abc...(4 bytes)"; the notice itself is not counted.
        if (AEscape.Maximo != static_cast<std::size_t>(-1) && caracteres + largo > AEscape.Maximo) {
            r += "...(" + std::to_string(valor.size()) + " bytes)";
            return r;
        }
        r += pieza;
        caracteres += largo;
        i += n == 0 ? 1 : n;
    }
    return r;
}

std::string TextoEnLinea(std::string_view AMensaje, bool ALatin1) { return Compone(AMensaje, ALatin1, true); }

std::string TextoLegible(std::string_view AMensaje, bool ALatin1) { return Compone(AMensaje, ALatin1, false); }

}  // namespace brl
