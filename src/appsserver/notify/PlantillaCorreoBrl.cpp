/*
 * Turns an HTML template embedded in the program into the page of an e-mail. The template is
 * converted once and kept; each message starts from a copy and has its placeholders filled one
 * after another. Values are inserted as they are, so plain text has to go through TextoAHtml
 * first.
 */
#include "appsserver/notify/PlantillaCorreoBrl.h"

#include <cstddef>

#include "platform/os/Encoding.h"

namespace brl {

extern const unsigned char kPlantillaRecurso[];
extern const std::size_t kPlantillaRecursoTam;

std::string PlantillaCorreo() {
    static const std::string plantilla = [] {
        std::string ansi(reinterpret_cast<const char*>(kPlantillaRecurso), kPlantillaRecursoTam);
        // Read as lines, joined again with CR LF after every line.
        std::string texto;
        texto.reserve(ansi.size() + 64);
        std::size_t inicio = 0;
        while (inicio < ansi.size()) {
            std::size_t fin = ansi.find_first_of("\r\n", inicio);
            if (fin == std::string::npos) fin = ansi.size();
            texto.append(ansi, inicio, fin - inicio).append("\r\n");
            // CR LF counts as one break: in "a\r\nb" fin moves from 1 to 2 and the next line
            // starts at 3. Without this step the LF would add an empty line.
            if (fin < ansi.size() && ansi[fin] == '\r' && fin + 1 < ansi.size() && ansi[fin + 1] == '\n') ++fin;
            inicio = fin + 1;
        }
        // The text is UTF-8 now, and its meta says so.
        return ReemplazaPrimera(os::AnsiToUtf8(texto), "charset=ISO-8859-1", "charset=UTF-8");
    }();
    return plantilla;
}

std::string ReemplazaPrimera(std::string ATexto, std::string_view ABuscado, std::string_view AReemplazo) {
    // An empty search text would match at position 0 and put the replacement in front.
    if (ABuscado.empty()) return ATexto;
    std::size_t p = ATexto.find(ABuscado);
    if (p != std::string::npos) ATexto.replace(p, ABuscado.size(), AReemplazo);
    return ATexto;
}

std::string LlenaPlantillaCorreo(std::string_view ASistema, std::string_view AContenido,
                                 std::string_view ACorreoGeneradoPor) {
    std::string s = ReemplazaPrimera(PlantillaCorreo(), "{{sistema}}", ASistema);
    s = ReemplazaPrimera(std::move(s), "{{contenido}}", AContenido);
    return ReemplazaPrimera(std::move(s), "{{correoGeneradoPor}}", ACorreoGeneradoPor);
}

std::string CuerpoCorreoMovil(std::string_view AContenidoHtml) {
    return LlenaPlantillaCorreo("Móvil", AContenidoHtml, "Brelanto");
}

std::string TextoAHtml(std::string_view ATexto) {
    std::string s;
    s.reserve(ATexto.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again: "a<b"
    // gives "a&lt;b".
    for (char c : ATexto) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            default: s += c;
        }
    }
    return s;
}

}  // namespace brl
