#include <gtest/gtest.h>

#include <cstdlib>

#include "common/CodificaTextoBrl.h"
#include "common/ExceptionBrl.h"
#include "platform/os/Encoding.h"

using namespace brl;

TEST(CodificaTexto, OddCodesMoveDownEvenCodesMoveUp) {
    EXPECT_EQ(CodificaCaracter(u'a', 3), u'^');  // 97 odd -> 94
    EXPECT_EQ(CodificaCaracter(u'b', 3), u'e');  // 98 even -> 101
    // Wrapping at 16 bits.
    EXPECT_EQ(CodificaCaracter(char16_t(1), 3), char16_t(0xFFFE));
    EXPECT_EQ(CodificaCaracter(char16_t(0xFFFE), 3), char16_t(1));
    EXPECT_EQ(CodificaCaracter(char16_t(0xFFFF), 1), char16_t(0xFFFE));
}

TEST(CodificaTexto, EveryCharacterIsRestoredByASecondShift) {
    for (std::uint16_t d : {std::uint16_t(1), std::uint16_t(3), std::uint16_t(7), std::uint16_t(65535)}) {
        for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
            char16_t x = static_cast<char16_t>(c);
            char16_t y = CodificaCaracter(x, d);
            ASSERT_NE(y, x) << c;
            ASSERT_EQ(CodificaCaracter(y, d), x) << "shift " << d << " code " << c;
        }
    }
}

TEST(CodificaTexto, TextsRoundTripWithTheDefaultAmount) {
    EXPECT_EQ(DesplazamientoCodificaTexto() % 2, 1);
    EXPECT_EQ(DesplazamientoCodificaTexto(), kDesplazamientoCodificaTextoPredet);
    for (std::string t : {"", "Contraseña#2024", "ÁÉÍÓÚ ü ¿?", "\xF0\x9F\x98\x80 emoji"}) {
        std::string c = CodificaTexto(t);
        EXPECT_EQ(os::Utf8ToUtf16(c).size(), os::Utf8ToUtf16(t).size());
        if (!t.empty()) {
            EXPECT_NE(c, t);
        }
        EXPECT_EQ(DecodificaTexto(c), t);
        EXPECT_EQ(CodificaTexto(DecodificaTexto(t)), t);
    }
    std::u16string u = u"clave\u00F1";
    EXPECT_EQ(CodificaTexto(CodificaTexto(u)), u);
}

TEST(CodificaTexto, EvenAmountsAreRefused) {
    EXPECT_THROW(SetDesplazamientoCodificaTexto(4), TbrlException);
    EXPECT_THROW(SetDesplazamientoCodificaTexto(0), TbrlException);
    EXPECT_THROW(SetDesplazamientoCodificaTexto(65537), TbrlException);
    EXPECT_THROW(CodificaTexto(std::u16string(u"x"), 2), TbrlException);
    SetDesplazamientoCodificaTexto(5);
    EXPECT_EQ(DesplazamientoCodificaTexto(), 5);
    EXPECT_EQ(CodificaTexto(std::string("b")), "g");
    SetDesplazamientoCodificaTexto(kDesplazamientoCodificaTextoPredet);
}

TEST(CodificaTexto, AmountTextOfTheSetting) {
    struct Case {
        const char* texto;
        int esperado;  // 0 = refused
    } casos[] = {{"3", 3}, {"1", 1}, {"65535", 65535}, {"8", 0}, {"0", 0}, {"-3", 0},
                 {"65537", 0}, {"3x", 0}, {"", 0}, {" 3", 0}};
    for (const auto& c : casos) {
        if (c.esperado == 0)
            EXPECT_THROW(DesplazamientoDeTexto(c.texto), TbrlException) << c.texto;
        else
            EXPECT_EQ(DesplazamientoDeTexto(c.texto), c.esperado) << c.texto;
    }
}

TEST(CodificaTexto, ShiftThatLeavesAnUnpairedSurrogateIsRefused) {
    // U+D7FE is even: shifted by 3 it lands on U+D801, a lone surrogate.
    EXPECT_THROW(CodificaTexto(std::string("\xED\x9F\xBE")), TbrlException);
    // Invalid UTF-8 input is refused, not altered.
    EXPECT_THROW(CodificaTexto(std::string("\xC3")), TbrlException);
}
