#pragma once
// The HTML page of every e-mail of the apps server: a resource of the program (an
// ISO-8859-1 text) with the placeholders "{{sistema}}", "{{contenido}}" and
// "{{correoGeneradoPor}}".
#include <string>
#include <string_view>

namespace brl {

// The template as UTF-8 text, its meta's charset UTF-8, each of its lines followed by CR LF.
std::string PlantillaCorreo();

// The text with the first occurrence of ABuscado (letter case compared) replaced.
std::string ReemplazaPrimera(std::string ATexto, std::string_view ABuscado, std::string_view AReemplazo);

// The template with "{{sistema}}", then "{{contenido}}", then "{{correoGeneradoPor}}"
// replaced, each at its first occurrence only.
std::string LlenaPlantillaCorreo(std::string_view ASistema, std::string_view AContenido,
                                 std::string_view ACorreoGeneradoPor);

// The body of the apps server's e-mails: the template with "Móvil", the HTML
// fragment given and "Brelanto".
std::string CuerpoCorreoMovil(std::string_view AContenidoHtml);

// Text made safe to stand inside HTML: "&", "<" and ">" as entities.
std::string TextoAHtml(std::string_view ATexto);

}  // namespace brl
