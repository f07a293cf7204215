/*
 * Builds mail messages from a bag of named parameters and checks both the object's fields and the
 * rendered MIME text. The rendered text is read back by Python's mail parser, so the check does
 * not rest on the code that wrote it. The last test covers the masked text form of such a bag.
 */
#include "common/CorreoBrl.h"
#include "common/ExceptionBrl.h"
#include "common/MensajeCorreoBrl.h"
#include "common/ParametrosCapturaBrl.h"
#include "support/SmtpSink.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


#include <sstream>

using namespace brl;
using nlohmann::json;

namespace {
// The parser reads from a file, and the temporary folder lives until its JSON answer has been
// parsed.
json Parse(const std::string& rfc822) {
    brl::test::TempDir t;
    brl::test::WriteFile(t / "m.eml", rfc822);
    return json::parse(brl::test::ParseMailWithPython(t / "m.eml"));
}
}  // namespace

TEST(MensajeCorreo, GeneraMensajeFromParams) {
    brl::test::TempDir t;
    brl::test::WriteFile(t / "datos.csv", "a,b\r\n1,2\r\n");
    brl::test::WriteFile(t / "OTROS.CSV", "x");
    TbrlParametrosCaptura p;
    p.SetParamValue("REMITENTE", " Nómina | nomina@empresa.com ");
    p.SetParamValue("DESTINATARIO", "Ana|ana@d.com;beto@d.com");
    p.SetParamValue("ASUNTO", "Aviso de vacaciones");
    p.SetParamValue("CUERPO_MENSAJE", "<html><body>Hola</body></html>");
    // The final semicolon must not produce a third, empty attachment.
    p.SetParamValue("ARCHIVO_ADJUNTO", (t / "datos.csv").string() + ";" + (t / "OTROS.CSV").string() + ";");

    TbrlMensajeCorreo m;
    m.AgregaDestinatario("Previo", "previo@d.com");
    std::string desc;
    ASSERT_TRUE(m.GeneraMensaje(p, desc));
    EXPECT_EQ(m.FromName(), "Nómina");
    EXPECT_EQ(m.FromAddress(), "nomina@empresa.com");
    const auto& mm = m.MensajeCorreo();
    ASSERT_EQ(mm.to.size(), 2u);  // the previous recipient is gone
    EXPECT_EQ(mm.to[0].name, "Ana");
    EXPECT_EQ(mm.to[1].address, "beto@d.com");
    ASSERT_EQ(mm.attachments.size(), 2u);
    EXPECT_EQ(mm.attachments[0].contentType, "text/csv");
    EXPECT_EQ(mm.attachments[0].contentId, "<datos.csv>");
    // The upper-case extension does not get "text/csv" as the lower-case one does. Its type is
    // whatever MimeTypeForFile gives.
    EXPECT_EQ(mm.attachments[1].contentType, brl::mail::MimeTypeForFile("OTROS.CSV"));
    EXPECT_NE(mm.attachments[1].contentType, "text/csv");

    // GetMIME returns the whole message as Base64 on a single line, so it has to be decoded before
    // parsing.
    json j = Parse(brl::test::FromBase64(m.GetMIME()));
    EXPECT_EQ(m.GetMIME().find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(j["headers"]["Subject"], "Aviso de vacaciones");
    EXPECT_EQ(j["headers"]["From"], "Nómina <nomina@empresa.com>");
    // One part for the body and one for each of the two files.
    ASSERT_EQ(j["parts"].size(), 3u);
    EXPECT_EQ(j["parts"][0]["content_type"], "text/html");
    // The text comes back with a final newline that the parameter did not have.
    EXPECT_EQ(j["parts"][0]["text"], "<html><body>Hola</body></html>\n");
    EXPECT_EQ(j["parts"][1]["filename"], "datos.csv");
    // The attachment keeps its CRLF line ends, byte for byte.
    EXPECT_EQ(brl::test::FromBase64(j["parts"][1]["data_b64"].get<std::string>()), "a,b\r\n1,2\r\n");
}

TEST(MensajeCorreo, SenderBodyAndRecipientFailures) {
    TbrlParametrosCaptura p;
    p.SetParamValue("DESTINATARIO", "ana@d.com");
    // The body is split into lines at the CRLF. A "<HTML>" in the middle of the text does not turn
    // it into an HTML message, so no text parts are made and it renders as text/plain.
    p.SetParamValue("CUERPO_MENSAJE", "Línea uno\r\nLínea dos <HTML>");
    TbrlMensajeCorreo m;
    // A sender set beforehand shows whether GeneraMensaje keeps it or replaces it.
    m.SetFromName("Antes");
    m.SetFromAddress("antes@d.com");
    std::string desc;

    p.SetParamValue("REMITENTE", "a|b|c");  // three parts: the sender stays
    ASSERT_TRUE(m.GeneraMensaje(p, desc));
    EXPECT_EQ(m.FromName(), "Antes");
    EXPECT_EQ(m.FromAddress(), "antes@d.com");
    EXPECT_EQ(m.Body(), (std::vector<std::string>{"Línea uno", "Línea dos <HTML>"}));
    EXPECT_TRUE(m.MensajeCorreo().textParts.empty());
    json j = Parse(m.MensajeCorreo().Render());
    EXPECT_EQ(j["content_type"], "text/plain");
    EXPECT_EQ(j["parts"][0]["text"], "Línea uno\nLínea dos <HTML>\n");

    p.SetParamValue("REMITENTE", " solo@d.com ");  // one part: no name, no validation
    ASSERT_TRUE(m.GeneraMensaje(p, desc));
    EXPECT_EQ(m.FromName(), "");
    EXPECT_EQ(m.FromAddress(), "solo@d.com");

    // One bad recipient fails the whole message. The form with a description returns false and
    // fills it, while the form without one throws.
    p.SetParamValue("DESTINATARIO", "ana@d.com;x");
    EXPECT_FALSE(m.GeneraMensaje(p, desc));
    EXPECT_EQ(desc, "Dirección incorrecta: x\rLa dirección no cumple con el formato nombre@dominio.");
    EXPECT_THROW(m.GeneraMensaje(p), TbrlException);

    // With false, the sender set by the earlier calls is cleared as well.
    m.NuevoMensaje(false);
    EXPECT_EQ(m.FromAddress(), "");
}

TEST(MensajeCorreo, SecretsAreMaskedInTheBagText) {
    TbrlParametrosCaptura p;
    p.SetParamValue("USUARIO", "cuenta@d.com");
    p.SetParamValue("PASSWORD", "muy-secreta");
    p.SetParamValue("REFRESH_TOKEN", "1//token-largo");
    std::string texto = TextoParamsCorreoSinSecretos(p);
    EXPECT_EQ(texto.find("muy-secreta"), std::string::npos);
    EXPECT_EQ(texto.find("token-largo"), std::string::npos);
    EXPECT_NE(texto.find("USUARIO=cuenta@d.com"), std::string::npos);
    // The mask is eight asterisks for a value of eleven characters, so it does not give away the
    // length.
    EXPECT_NE(texto.find("PASSWORD=********"), std::string::npos);
    EXPECT_EQ(p.GetParamValue("PASSWORD"), "muy-secreta");  // the bag itself is untouched
}
