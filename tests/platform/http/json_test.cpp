/*
 * Pins down the exact text the JSON writer produces and how the parser reads text back. Fixed
 * pairs of input and output cover escaping, member order and repeated names; then the two sides
 * are joined by parsing what was written and writing it again. Malformed or very deeply nested
 * text must raise EJsonParseError.
 */
#include <gtest/gtest.h>

#include "platform/http/Json.h"

using namespace brl::http;

// The expected text includes the surrounding quotes. For U+1F600, subtracting 0x10000 leaves
// 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
TEST(JsonWriter, EscapesEveryCharacterOutsidePrintableAscii) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"José", "\"Jos\\u00E9\""},
        {"a/b", "\"a\\/b\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001F\""},
        {std::string(1, '\0'), "\"\\u0000\""},
        {"\x7f", "\"\x7f\""},                       // 127 stays
        {"ñÑ€", "\"\\u00F1\\u00D1\\u20AC\""},
        {"\xF0\x9F\x98\x80", "\"\\uD83D\\uDE00\""},  // beyond the BMP: surrogate pair
        {"\xff", "\"\\uFFFD\""},                    // a byte that is not UTF-8
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteJson(c.in), c.out) << c.in;
}

TEST(JsonWriter, CompactObjectsAndArraysInInsertionOrder) {
    TJsonArray arr;
    arr.Add(TJsonObject().AddPair("nombre", "Demo"));
    arr.Add("x");
    TJsonObject o;
    o.AddPair("z", "1").AddPair("a", "Gómez/Martínez").AddPair("Lista", arr).AddPair("vacio", TJsonObject());
    o.AddPair("z", "2");  // a repeated name is written twice
    EXPECT_EQ(o.ToJSON(),
              "{\"z\":\"1\",\"a\":\"G\\u00F3mez\\/Mart\\u00EDnez\",\"Lista\":[{\"nombre\":\"Demo\"},\"x\"],"
              "\"vacio\":{},\"z\":\"2\"}");
    // Without the cast, a byte such as 0xC3 would be negative where char is signed and would pass
    // the check.
    for (char c : o.ToJSON()) EXPECT_LT(static_cast<unsigned char>(c), 128);
}

TEST(JsonParser, FirstOfDuplicateMembersWins) {
    TJsonObject o = ParseJsonObject(
        R"({"NUM_EMPLEADO":"1","x":{"a":"1"},"NUM_EMPLEADO":"2","x":[1,2,{"b":3}],"CONTRASENA":"p","n":12.50,"t":true,"z":null})");
    EXPECT_EQ(o.GetValue("NUM_EMPLEADO"), "1");
    ASSERT_TRUE(o.Find("x")->IsObject());
    EXPECT_EQ(o.Find("x")->AsObject().GetValue("a"), "1");
    EXPECT_EQ(o.GetValue("CONTRASENA"), "p");
    // A number keeps its source text, so the trailing zero stays.
    EXPECT_EQ(o.GetValue("n"), "12.50");
    EXPECT_EQ(o.GetValue("t"), "true");
    EXPECT_TRUE(o.Find("z")->IsNull());
    // Eight members are written, two of them repeats, which leaves six.
    EXPECT_EQ(o.Count(), 6u);
}

TEST(JsonParser, RoundTripsTheWriter) {
    TJsonObject o;
    o.AddPair("nombre", "Juana Gómez \"J\" / 😀\r\n").AddPair("arr", TJsonArray().Add("1").Add(TJsonObject()));
    TJsonObject back = ParseJsonObject(o.ToJSON());
    EXPECT_EQ(back.ToJSON(), o.ToJSON());
    EXPECT_EQ(back.GetValue("nombre"), "Juana Gómez \"J\" / 😀\r\n");
}

TEST(JsonParser, MalformedTextRaises) {
    const char* bad[] = {"", "{", "{\"a\":}", "{\"a\":\"1\"} x", "[1,]", "{\"a\":\"\\uZZZZ\"}", "nul"};
    for (const char* t : bad) EXPECT_THROW(ParseJson(t), EJsonParseError) << t;
    EXPECT_THROW(ParseJsonObject("[1]"), EJsonParseError);
    // Deep nesting is refused instead of exhausting the stack.
    EXPECT_THROW(ParseJson(std::string(100000, '[') + std::string(100000, ']')), EJsonParseError);
    // The depth limit must lie between these two: 100 levels pass, 100,000 do not.
    EXPECT_NO_THROW(ParseJson(std::string(100, '[') + std::string(100, ']')));
}
