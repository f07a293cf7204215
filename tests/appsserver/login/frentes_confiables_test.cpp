// The trusted fronts and the client address they give a request: addresses and CIDR
// ranges of both families, the last X-Forwarded-For of a front, anyone else's ignored.
#include <gtest/gtest.h>

#include "appsserver/config/AjustesDespliegueBrl.h"
#include "appsserver/login/FrentesConfiablesBrl.h"
#include "support/test_env.h"

using brl::TbrlFrentesConfiables;

TEST(FrentesConfiables, AddressesAndRangesOfBothFamilies) {
    const TbrlFrentesConfiables f("192.0.2.10, 10.1.0.0/16\t2001:db8:aa::/48 ::1 172.16.0.0/12,fd00::7/128");
    EXPECT_TRUE(f.Invalidas().empty());
    const struct {
        const char* direccion;
        // The text is compared as an address, not as characters: the long spelling of fd00::7
        // matches, while an empty text or a range given as the address is simply outside.
        bool dentro;
    } casos[] = {
        {"192.0.2.10", true},        {"192.0.2.11", false},         {"10.1.255.3", true},
        {"10.2.0.1", false},         {"172.31.255.255", true},      {"172.32.0.1", false},
        {"::ffff:10.1.0.9", true},   {"2001:db8:aa:ffff::1", true}, {"2001:db8:ab::1", false},
        {"::1", true},               {"::2", false},                {"fd00::7", true},
        {"fd00:0:0:0:0:0:0:7", true}, {"fd00::8", false},           {"", false},
        {"no-es-direccion", false},  {"10.1.0.0/16", false},
    };
    for (const auto& c : casos) EXPECT_EQ(f.Contiene(c.direccion), c.dentro) << c.direccion;
    // An IPv4 range holds no IPv6 address but those mapped from IPv4.
    EXPECT_FALSE(TbrlFrentesConfiables("0.0.0.0/0").Contiene("2001:db8::1"));
    // A prefix of zero compares no bits, so every address of that family is inside.
    EXPECT_TRUE(TbrlFrentesConfiables("0.0.0.0/0").Contiene("203.0.113.5"));
    EXPECT_TRUE(TbrlFrentesConfiables("::/0").Contiene("2001:db8::1"));
    // An empty list trusts nobody, not even the loopback address.
    EXPECT_FALSE(TbrlFrentesConfiables().Contiene("127.0.0.1"));

    // Each bad entry fails in its own way: no address at all, a prefix over 32 or over 128 bits,
    // text after the prefix, an octet over 255, a prefix without an address, a slash without a
    // prefix.
    const TbrlFrentesConfiables malas("10.0.0.1 nada 10.0.0.0/33 ::1/129 10.0.0.0/8x 300.1.1.1 /8 10.0.0.0/");
    // Rejected entries come back as written and in list order, and do not stop the valid one from
    // counting.
    EXPECT_EQ(malas.Invalidas(), (std::vector<std::string>{"nada", "10.0.0.0/33", "::1/129", "10.0.0.0/8x",
                                                           "300.1.1.1", "/8", "10.0.0.0/"}));
    EXPECT_TRUE(malas.Contiene("10.0.0.1"));
    EXPECT_FALSE(malas.Contiene("10.0.0.2"));
}

TEST(FrentesConfiables, TheClientIsThePeerOrTheLastAddressAFrontForwarded) {
    const TbrlFrentesConfiables f("127.0.0.1, 2001:db8::/32");
    using V = std::vector<std::string>;
    const struct {
        std::string par;
        // One element per header received, in order; each may hold several entries separated by
        // commas, and the last entry of the last element decides.
        V reenviado;
        std::string cliente;
    } casos[] = {
        // Not a front: its header changes nothing.
        {"127.0.0.2", {"203.0.113.9"}, "127.0.0.2"},
        {"::ffff:127.0.0.3", {}, "127.0.0.3"},
        // A front: the last address it put, in the usual form.
        {"127.0.0.1", {"203.0.113.9"}, "203.0.113.9"},
        {"::ffff:127.0.0.1", {"198.51.100.1, 203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {"198.51.100.1", " 2001:DB8:0:0::5 "}, "2001:db8::5"},
        {"2001:db8::1", {"::ffff:203.0.113.7"}, "203.0.113.7"},
        // No header: the front itself.
        {"127.0.0.1", {}, "127.0.0.1"},
        // The front's last entry is no address, or empty: no client ("-"), so nothing is
        // counted against the front; an earlier entry is the client's own claim.
        {"127.0.0.1", {""}, "-"},
        {"127.0.0.1", {" \t "}, "-"},
        {"127.0.0.1", {" , "}, "-"},
        {"127.0.0.1", {"203.0.113.9, "}, "-"},
        {"127.0.0.1", {"203.0.113.9,"}, "-"},
        {"127.0.0.1", {"203.0.113.9", ""}, "-"},
        {"127.0.0.1", {"203.0.113.9", " "}, "-"},
        {"::ffff:127.0.0.1", {"203.0.113.9,,"}, "-"},
        {"127.0.0.1", {"", "203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {", 203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.1", {"203.0.113.9 "}, "203.0.113.9"},
        {"127.0.0.2", {""}, "127.0.0.2"},
        {"127.0.0.1", {"desconocido"}, "-"},
        {"127.0.0.1", {"203.0.113.9:4444"}, "-"},
        {"127.0.0.1", {"203.0.113.9", "unknown"}, "-"},
        {"127.0.0.1", {"basura, 203.0.113.9"}, "203.0.113.9"},
        {"127.0.0.2", {"basura"}, "127.0.0.2"},
    };
    for (const auto& c : casos) {
        // The brackets show in a failure where each header begins and ends, so an empty or blank
        // one can be seen.
        std::string r;
        for (const auto& v : c.reenviado) r += "[" + v + "]";
        // Cliente gives an empty optional when a front names no usable address; "-" stands for it
        // here, as no address is written that way.
        EXPECT_EQ(f.Cliente(c.par, c.reenviado).value_or("-"), c.cliente) << c.par << " " << r;
    }
    // Without fronts every header is ignored.
    EXPECT_EQ(TbrlFrentesConfiables().Cliente("127.0.0.1", {"203.0.113.9"}), "127.0.0.1");
}

TEST(FrentesConfiables, EachEntryThatIsNoAddressIsNamedAtStart) {
    brl::test::TempDir dir("frentes");
    const std::string ruta = (dir / "AjustesDespliegue.conf").string();
    brl::test::WriteFile(ruta, "FrentesConfiables=10.0.0.1, nada,10.0.0.0/33\n");
    const std::vector<std::string> esperadas = {
        "Ajuste de despliegue FrentesConfiables en la línea 1 de " + ruta +
            ": nada no es una dirección IP ni un intervalo CIDR; se ignora.",
        "Ajuste de despliegue FrentesConfiables en la línea 1 de " + ruta +
            ": 10.0.0.0/33 no es una dirección IP ni un intervalo CIDR; se ignora."};
    EXPECT_EQ(brl::TbrlAjustesDespliegue(ruta).Observaciones(), esperadas);
}

TEST(FrentesConfiables, AClientIsCountedByItsAddressOrItsIPv6Network) {
    const struct {
        const char* cliente;
        const char* red;
    } casos[] = {
        {"203.0.113.9", "203.0.113.9"},
        {"2001:db8:7:1::1", "2001:db8:7:1::/64"},
        {"2001:db8:7:1:ffff:ffff:ffff:ffff", "2001:db8:7:1::/64"},
        {"::1", "::/64"},
        {"desconocido", "desconocido"},
    };
    // An IPv6 client is reduced to its first four groups, so 2001:db8:7:1::1 and
    // 2001:db8:7:1:ffff:ffff:ffff:ffff share one count and changing the low 64 bits gains nothing.
    // IPv4 addresses, and text that is no address, stay as they are.
    for (const auto& c : casos) EXPECT_EQ(TbrlFrentesConfiables::Red(c.cliente), c.red) << c.cliente;
}
