// The mail template compiled into the program and its placeholders.
#include <gtest/gtest.h>

#include "appsserver/notify/PlantillaCorreoBrl.h"
#include "platform/os/Encoding.h"
#include "support/test_env.h"

using namespace brl;

namespace {

std::size_t Cuenta(const std::string& texto, const std::string& buscado) {
    std::size_t n = 0;
    for (std::size_t p = texto.find(buscado); p != std::string::npos; p = texto.find(buscado, p + 1)) ++n;
    return n;
}

}  // namespace

TEST(PlantillaCorreo, IsTheIso88591ResourceWithCrLfLines) {
    const std::string t = PlantillaCorreo();
    // The resource file is ISO-8859-1 on disk; the program holds its text as UTF-8.
    const std::string archivo = test::ReadFile(test::SourceDir() / "src/appsserver/notify/Plantilla.html");
    EXPECT_FALSE(os::IsValidUtf8(archivo));  // "á" is one byte there
    EXPECT_NE(archivo.find("charset=ISO-8859-1"), std::string::npos);
    // What the program holds is UTF-8 and its meta says so (the mail's part is UTF-8 too).
    EXPECT_EQ(t, ReemplazaPrimera(os::Latin1ToUtf8(archivo), "charset=ISO-8859-1", "charset=UTF-8"));
    EXPECT_TRUE(os::IsValidUtf8(t));
    EXPECT_NE(t.find("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />"), std::string::npos);
    EXPECT_EQ(t.find("ISO-8859-1"), std::string::npos);
    // The mail layer sends a body as HTML only when it holds exactly "<html>".
    EXPECT_NE(t.find("<html>"), std::string::npos);
    EXPECT_NE(t.find("Correo generado automáticamente por {{correoGeneradoPor}}"), std::string::npos);
    EXPECT_NE(t.find("Notificaciones Brelanto {{sistema}}"), std::string::npos);
    EXPECT_NE(t.find("max-width: 525px"), std::string::npos);
    EXPECT_NE(t.find("mobile-hide"), std::string::npos);
    // Every line ends with CR LF, the last one included.
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
    EXPECT_EQ(Cuenta(t, "\n"), Cuenta(t, "\r\n"));
    EXPECT_EQ(Cuenta(t, "\r"), Cuenta(t, "\r\n"));
    for (const char* p : {"{{sistema}}", "{{contenido}}", "{{correoGeneradoPor}}"}) EXPECT_EQ(Cuenta(t, p), 1u) << p;
}

TEST(PlantillaCorreo, EachPlaceholderIsReplacedAtItsFirstOccurrenceOnly) {
    EXPECT_EQ(ReemplazaPrimera("a {{contenido}} b {{contenido}}", "{{contenido}}", "X"), "a X b {{contenido}}");
    EXPECT_EQ(ReemplazaPrimera("a {{Contenido}}", "{{contenido}}", "X"), "a {{Contenido}}");  // case compared
    EXPECT_EQ(ReemplazaPrimera("sin marcas", "{{sistema}}", "X"), "sin marcas");

    // The order matters: a fragment holding a later placeholder keeps it when the
    // template's own occurrence comes first, and an earlier one was already replaced.
    std::string cuerpo = CuerpoCorreoMovil("<p>{{sistema}} y {{correoGeneradoPor}}</p>");
    EXPECT_EQ(Cuenta(cuerpo, "{{sistema}}"), 1u);
    EXPECT_NE(cuerpo.find("<p>{{sistema}} y {{correoGeneradoPor}}</p>"), std::string::npos);
    EXPECT_NE(cuerpo.find("Notificaciones Brelanto Móvil"), std::string::npos);
    EXPECT_NE(cuerpo.find("Correo generado automáticamente por Brelanto"), std::string::npos);
    EXPECT_EQ(cuerpo.find("{{contenido}}"), std::string::npos);
}

TEST(PlantillaCorreo, TextBecomesHtmlThatCannotChangeTheMarkup) {
    EXPECT_EQ(TextoAHtml("<a href=\"x\">A & B</a>\r\n'c'"), "&lt;a href=\"x\"&gt;A &amp; B&lt;/a&gt;\r\n'c'");
    EXPECT_EQ(TextoAHtml("Tu solicitud está aprobada."), "Tu solicitud está aprobada.");
}
