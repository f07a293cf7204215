#pragma once
// Text that comes from outside the process (a server's reply, the provider's answer, a
// library's or the database engine's text, another program's standard error) inside a
// message of this system. TextoAjeno marks it where the message is composed; whatever path
// carries the message on (exceptions, their what(), lists of entries), the mark keeps the
// text's bytes as they came, a NUL included, and holds no NUL of its own. Where a line is
// written (TextoEnLinea) the marked text becomes data of that line: every control
// character, DEL and byte that is not UTF-8 escaped ("\r", "\n", "\t", "\x1B", "\u0085"),
// in an ISO-8859-1 file every character outside it too ("\u20AC"), a quote's `"` and `\`
// escaped, and past its bound cut with "...(<n> bytes)". The system's own text around it
// is written as it stands, its line breaks as the file's line end (CR LF).
#include <cstddef>
#include <string>
#include <string_view>

namespace brl {

enum class TbrlFormaAjena {
    Cita,    // quoted: "..." with `"` and `\` escaped inside
    Valor,   // as it stands, on the line
    Lineas,  // several lines (a program's standard error): its line ends kept
};

// The bound of a marked text, in characters (an escape counted as its characters).
constexpr std::size_t kLongitudTextoAjeno = 1000;
constexpr std::size_t kLongitudLineasAjenas = 16384;

// The text marked as outside text of that form.
std::string TextoAjeno(std::string_view ABytes, TbrlFormaAjena AForma = TbrlFormaAjena::Valor);
inline std::string CitaAjena(std::string_view ABytes) { return TextoAjeno(ABytes, TbrlFormaAjena::Cita); }

// One escape of bytes for a line: controls, DEL, C1, U+2028/9 and bytes that are not UTF-8
// escaped; with ALatin1 every character outside ISO-8859-1 too; with AComillas `"` and `\`;
// past AMaximo characters cut with "...(<n> bytes)". ASaltos: line ends written as CR LF
// instead (every CR, LF and CR LF with ASaltoCr, else LF and CR LF only).
struct TbrlEscape {
    std::size_t Maximo = static_cast<std::size_t>(-1);
    bool Comillas = false;
    bool Latin1 = false;
    bool Saltos = false;
    bool SaltoCr = false;
};
std::string EscapaTexto(std::string_view ABytes, const TbrlEscape& AEscape);

// A message as a line of a log: the system's own text with its line breaks as CR LF (and
// any control in it escaped all the same), the marked texts escaped as above.
std::string TextoEnLinea(std::string_view AMensaje, bool ALatin1);
// The same message for an answer or a store: the own text as it stands, the marked texts
// escaped as on a line of a UTF-8 file.
std::string TextoLegible(std::string_view AMensaje);

}  // namespace brl
