#pragma once
// What a line of a log holds. The system's own text is its sentences; every other byte in a
// message is data. A line break of the system's own is made with TextoPropio / SaltoPropio:
// a mark that holds a secret of the process (drawn at its start and written nowhere), so
// that no text from elsewhere can hold one, whoever put that text in the message and
// whether or not anyone marked it. Where a line is written (TextoEnLinea) such a break is the
// file's line end (CR LF), and everything else is written as data of the line: every
// control character (CR and LF included), DEL, C1 and byte that is not UTF-8 escaped ("\r",
// "\n", "\t", "\x1B", "\u0085"), in an ISO-8859-1 file every character outside it too
// ("\u20AC"). In an answer or a store (TextoLegible) the break is given back as the own
// text had it ("\r\n", a lone "\r" or "\n"), so the system's texts read exactly.
//
// Text that comes from outside the process (a server's reply, the provider's answer, a
// library's or the database engine's text, another program's standard error) may also be
// marked where the message is composed, with TextoAjeno: the mark keeps the text's bytes as
// they came, a NUL included, through exceptions, their what() and lists of entries, holds
// no NUL of its own, and tells the line how to show the text: quoted (`"` and `\` escaped
// inside), and bounded, past its bound cut with "...(<n> bytes)".
#include <cstddef>
#include <string>
#include <string_view>

namespace brl {

enum class TbrlFormaAjena {
    Cita,    // quoted: "..." with `"` and `\` escaped inside
    Valor,   // as it stands, on the line
    Lineas,  // a program's standard error: a longer bound; in an answer or a store its line ends kept
};

// The bound of a marked text, in characters (an escape counted as its characters).
constexpr std::size_t kLongitudTextoAjeno = 1000;
constexpr std::size_t kLongitudLineasAjenas = 16384;

// The text marked as outside text of that form.
std::string TextoAjeno(std::string_view ABytes, TbrlFormaAjena AForma = TbrlFormaAjena::Valor);
inline std::string CitaAjena(std::string_view ABytes) { return TextoAjeno(ABytes, TbrlFormaAjena::Cita); }

// The system's own text (a literal of its own, never one that holds data) with each of its
// line breaks (CR LF, a lone CR, a lone LF) made a break of its own.
std::string TextoPropio(std::string_view ATexto);
// The system's own line break (CR LF).
const std::string& SaltoPropio();

// One escape of bytes for a line: controls, DEL, C1, U+2028/9 and bytes that are not UTF-8
// escaped; with ALatin1 every character outside ISO-8859-1 too; with AComillas `"` and `\`;
// past AMaximo characters cut with "...(<n> bytes)". ASaltos: line ends written as CR LF
// instead (every CR, LF and CR LF with ASaltoCr, else LF and CR LF only). An own break in
// the bytes counts as the break it stands for.
struct TbrlEscape {
    std::size_t Maximo = static_cast<std::size_t>(-1);
    bool Comillas = false;
    bool Latin1 = false;
    bool Saltos = false;
    bool SaltoCr = false;
};
std::string EscapaTexto(std::string_view ABytes, const TbrlEscape& AEscape);

// A message as a line of a log: the own breaks as CR LF, nothing else as a line end, every
// control escaped, the marked texts escaped and bounded as above.
std::string TextoEnLinea(std::string_view AMensaje, bool ALatin1);
// The same message for an answer or a store: the own text as it stands, its own breaks as
// it had them, the marked texts escaped as on a line of a UTF-8 file (ALatin1: of an
// ISO-8859-1 one, for a column that holds no more).
std::string TextoLegible(std::string_view AMensaje, bool ALatin1 = false);

}  // namespace brl
