// A request's value as data of one log line.
#include <gtest/gtest.h>

#include <string>

#include "appsserver/config/LogOlvindraBrl.h"

using brl::TbrlLogOlvindra;

TEST(ValorEnLinea, ControlCharactersAndForeignBytesAreShownNotActedOn) {
    const struct {
        std::string value, shown;
    } cases[] = {
        {"Tablet recepción 1", "Tablet recepción 1"},
        {"a\r\nb", "a\\r\\nb"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2J\x07\x7f", "\\x1B[2J\\x07\\x7F"},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9", "a\\u0085b\\u2028c\\u2029"},  // NEL and the separators
        {"\xff(\xc3", "\\xFF(\\xC3"},
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate is no UTF-8
        {"a\\nb", "a\\nb"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(c.value), c.shown) << c.shown;
}

TEST(ValorEnLinea, AValueIsCutAtItsBoundCountingCharactersAndEscapes) {
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(15000, 'A')),
              std::string(TbrlLogOlvindra::LongitudValor, 'A') + "...(15000 bytes)");
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(40, 'A'), 40), std::string(40, 'A'));
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(std::string(41, 'A'), 40), std::string(40, 'A') + "...(41 bytes)");
    // "é" is one character; an escape counts as its four.
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...(6 bytes)");
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea("ab\r\n", 5), "ab\\r...(4 bytes)");
    // However a value is made, its line stays bounded.
    const std::string largo(5000, '\n');
    EXPECT_LE(TbrlLogOlvindra::ValorEnLinea(largo, 100).size(), 100u + 20u);
    EXPECT_EQ(TbrlLogOlvindra::ValorEnLinea(largo, 100).find('\n'), std::string::npos);
}
