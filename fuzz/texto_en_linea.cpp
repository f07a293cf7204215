// Any bytes from outside, marked or not, as a log line writes them: one line, no control byte
// at all, in an ISO-8859-1 file no character it can't hold, a quoted text closed by its own
// quote only; beside the system's own breaks, which stay the line's ends, the bytes make none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/TextoAjenoBrl.h"
#include "platform/os/Encoding.h"

namespace {

void Exige(bool ACondicion) {
    if (!ACondicion) std::abort();
}

// No control but CR LF pairs (and, with ALatin1, nothing past U+00FF); the count of CR LF.
std::size_t Comprueba(const std::string& t, bool ALatin1) {
    Exige(brl::os::IsValidUtf8(t));
    std::size_t saltos = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto b = static_cast<unsigned char>(t[i]);
        if (b == '\r') {
            Exige(i + 1 < t.size() && t[i + 1] == '\n');
            ++saltos;
            ++i;
            continue;
        }
        Exige(b >= 0x20 && b != 0x7F);
    }
    for (char32_t c : brl::os::Utf8ToCodePoints(t)) {
        Exige(!(c >= 0x80 && c <= 0x9F));
        if (ALatin1) Exige(c <= 0xFF);
    }
    return saltos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const bool latin1 : {true, false}) {
        // Quoted and as a value: one line, whatever the bytes; the quote ends where it ends.
        const std::string cita = brl::TextoEnLinea("dijo: " + brl::CitaAjena(bytes) + " fin", latin1);
        Exige(Comprueba(cita, latin1) == 0);
        Exige(cita.size() >= 12 && cita.compare(0, 7, "dijo: \"") == 0 && cita.compare(cita.size() - 5, 5, "\" fin") == 0);
        for (std::size_t i = 7; i + 5 < cita.size(); ++i)
            if (cita[i] == '"') {
                std::size_t barras = 0;
                for (std::size_t k = i; k > 7 && cita[k - 1] == '\\'; --k) ++barras;
                Exige(barras % 2 == 1);
            }
        Exige(Comprueba(brl::TextoEnLinea(brl::TextoAjeno(bytes), latin1), latin1) == 0);
        // A program's lines, and bytes no one marked: one line all the same.
        Exige(Comprueba(brl::TextoEnLinea(brl::TextoAjeno(bytes, brl::TbrlFormaAjena::Lineas), latin1), latin1) == 0);
        Exige(Comprueba(brl::TextoEnLinea(bytes, latin1), latin1) == 0);
        // Between the system's own sentences and breaks, as many lines as the own breaks make.
        const std::string propio = brl::TextoPropio("Uno.\r\nDos.\r") + bytes + brl::SaltoPropio() + "Fin.";
        Exige(Comprueba(brl::TextoEnLinea(propio, latin1), latin1) == 3);
    }
    // The mark keeps the bytes: as an answer gives it, the quote is the escape of the bytes.
    brl::TbrlEscape e;
    e.Comillas = true;
    e.Maximo = brl::kLongitudTextoAjeno;
    Exige(brl::TextoLegible(brl::CitaAjena(bytes)) == "\"" + brl::EscapaTexto(bytes, e) + "\"");
    return 0;
}
