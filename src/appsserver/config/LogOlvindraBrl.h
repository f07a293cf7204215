#pragma once
// The apps server's logs in "$SYSTEMDRIVE/ServidorBrelanto": the server log
// LogOlvindra.txt ("dd-mm-yyyy hh:mm:ss: text" lines, written in order by one writer
// thread so that the caller never waits) and the error log LogErrores.txt
// ("dd-mm-yyyy: message" entries, written by the caller; a message may run over
// several lines). Lines are ANSI with CR LF;
// a file that begins with a byte-order mark keeps its encoding. Each line is written as
// TextoEnLinea gives it (TextoAjenoBrl.h): only the system's own breaks (TextoPropio) end a
// line; every other byte is data, its controls (CR and LF among them) escaped, and the text
// marked as from outside bounded, for the file's encoding. Appends to one file
// are serialised by a lock per file; a line that cannot be written goes to standard
// error instead, after one line naming the file and why (once until a write succeeds).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/TextoAjenoBrl.h"

namespace brl {

class TbrlLogOlvindra {
public:
    static constexpr const char* ArchivoLog = "LogOlvindra.txt";
    static constexpr const char* ArchivoErrores = "LogErrores.txt";

    // Copies the text and returns at once; the writer thread appends the line (after
    // Terminar the caller does).
    static void RegistrarEnLog(const std::string& ATexto);
    // Appends the server-log line on the calling thread.
    static void EscribirLineaLog(const std::string& ATexto);
    // Appends an error-log line on the calling thread.
    static void RegistrarEnLogErrores(const std::string& AMensaje);
    // Appends one dated entry per message, all in one write.
    static void RegistrarEnLogErrores(const std::vector<std::string>& AMensajes);

    // The log folder (created on the first append).
    static std::string CarpetaLog();
    // Appends one line (CR LF added) to a file under that file's lock; false (the line
    // then on standard error) when the file could not take it.
    static bool AgregarLinea(const std::string& ARuta, const std::string& ALinea);

    // A value a request brought (or a message that may quote one) as data of one line:
    // CR, LF, tab and every other control character written as an escape ("\r",
    // "\n", "\t", "\x1B", "\u2028"), a byte that is not UTF-8 as "\xFF", and past
    // AMaximo characters (an escape counted as its characters) cut, with "...(<n> bytes)"
    // (EscapaTexto, the escape of every text a line quotes).
    static constexpr std::size_t LongitudValor = 200;
    static constexpr std::size_t LongitudMensaje = kLongitudTextoAjeno;
    static std::string ValorEnLinea(std::string_view AValor, std::size_t AMaximo = LongitudValor);

    // Waits until every line given to RegistrarEnLog is written.
    static bool EsperarPendientes(std::chrono::milliseconds ATiempo);
    // At the end of the process: waits as EsperarPendientes, then ends the writer thread
    // (a line it has begun is written first); false when lines were left.
    static bool Terminar(std::chrono::milliseconds ATiempo);
};

}  // namespace brl
