/*
 * Pins the address rules and the exact Spanish error texts for a single address, a "name|address"
 * recipient and a semicolon-separated list. The list reports a bad entry by quoting it ahead of
 * the validator's own message, so a change in the validator's texts shows up in all three tests.
 */
#include "common/DestinatarioEmailBrl.h"
#include "common/ListaDestinatariosEmailBrl.h"
#include "common/ValidadorEmailBrl.h"

#include <gtest/gtest.h>

using namespace brl;

namespace {
const std::string kFormato = "La dirección no cumple con el formato nombre@dominio.";
const std::string kSubdominios =
    "La sección del dominio debe contener al menos dos subdominios separados por un punto.\rEjemplo: nombre@dominio.com";
std::string Invalido(const std::string& seccion, const std::string& c) {
    return "Se encontró un caracter inválido dentro de la sección del " + seccion + ".\rCaracter inválido: " + c;
}
}  // namespace

TEST(ValidadorEmail, Table) {
    struct Case {
        std::string email;
        bool ok;
        std::string desc;
    };
    const Case cases[] = {
        {"", false, kFormato},
        {"sinarroba", false, kFormato},
        {"juan@localhost", false, kSubdominios},
        {"juan@dominio.com.", false, kFormato},
        {"juan.@dominio.com", false, Invalido("nombre", "@")},
        {"juan@-dominio.com", false, Invalido("dominio", "-")},
        {"juan@dom-.com", false, Invalido("dominio", ".")},
        {"juan@dom--io.com", true, ""},
        {"\"juan perez\"@dominio.com", true, ""},
        {"\"juan\\\"x\"@dominio.com", true, ""},
        {"a&b@dominio.com", true, ""},
        {"a/b@dominio.com", false, Invalido("nombre", "/")},
        {"a@b&c.com", false, Invalido("dominio", "&&")},
        {"josé@dominio.com", true, ""},             // 'é' is 233: in the local-part set
        {"jo€@dominio.com", false, Invalido("nombre", "€")},  // above 255
        {"\"jo€\"@dominio.com", false, Invalido("nombre", "€")},
        {"\"a\rb\"@dominio.com", false, Invalido("nombre", "\r")},
        {"juan@dominio.com", true, ""},
        {"j.u.an@sub.dominio.com.mx", true, ""},
        {"juan..x@dominio.com", false, Invalido("nombre", ".")},
        {"juan@dominio..com", false, Invalido("dominio", ".")},
        {"juan@domínio.com", false, Invalido("dominio", "í")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email);
        // The old text proves that a valid address clears the description.
        std::string desc = "previo";
        EXPECT_EQ(TbrlValidadorEmail::ValidarEmail(c.email, desc), c.ok);
        EXPECT_EQ(desc, c.desc);
    }
}

TEST(DestinatarioEmail, LoadFromString) {
    TbrlDestinatarioEmail d;
    std::string desc;
    EXPECT_TRUE(d.LoadFromString("  José Pérez  |  jose@dominio.com  ", desc));
    EXPECT_EQ(d.Nombre(), "José Pérez");
    EXPECT_EQ(d.Email(), "jose@dominio.com");
    EXPECT_TRUE(d.Loaded());
    EXPECT_TRUE(d.LoadFromString(" ana@dominio.com ", desc));
    EXPECT_EQ(d.Nombre(), "");
    EXPECT_EQ(d.Email(), "ana@dominio.com");
    // An empty part after the bar is a format error, and the failure also resets Loaded from the
    // earlier success.
    EXPECT_FALSE(d.LoadFromString("Ana|", desc));
    EXPECT_EQ(desc, kFormato);
    EXPECT_FALSE(d.Loaded());
    EXPECT_FALSE(d.LoadFromString("Ana|ana@localhost", desc));
    EXPECT_EQ(desc, kSubdominios);
}

TEST(ListaDestinatariosEmail, LoadFromString) {
    TbrlListaDestinatariosEmail l;
    std::string desc;
    // Empty pieces are skipped: this text splits into four, two of them empty, which leaves two
    // recipients.
    EXPECT_TRUE(l.LoadFromString("Uno|uno@d.com;;dos@d.com;", desc));
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l.Destinatario(0).Nombre(), "Uno");
    EXPECT_EQ(l.Destinatario(1).Email(), "dos@d.com");
    auto it = l.CreateIterator();
    ASSERT_TRUE(it->HasNext());
    EXPECT_EQ(it->Next()->Email(), "uno@d.com");
    EXPECT_EQ(it->Next()->Nombre(), "");
    // Past the end the iterator returns null and does not throw.
    EXPECT_EQ(it->Next(), nullptr);

    // A piece of blanks is not empty, so it is validated and fails. The message quotes it
    // untrimmed, with its three spaces, and the list ends up empty although the first address was
    // good.
    EXPECT_FALSE(l.LoadFromString("uno@d.com;   ;dos@d.com", desc));
    EXPECT_EQ(desc, "Dirección incorrecta:    \r" + kFormato);
    EXPECT_EQ(l.Count(), 0);

    EXPECT_FALSE(l.LoadFromString("uno@d.com;malo;dos@d.com", desc));
    EXPECT_EQ(desc, "Dirección incorrecta: malo\r" + kFormato);

    // Separators alone count as no recipients, which is an error with its own message.
    for (const char* vacia : {";", "", ";;"}) {
        EXPECT_FALSE(l.LoadFromString(vacia, desc));
        EXPECT_EQ(desc, "La lista de destinatarios debe contener al menos un destinatario.");
    }
}
