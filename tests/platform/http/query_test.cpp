/*
 * Checks three decoders for text that a client sends: percent escapes, query strings and the Basic
 * authorization header. Broken input must not make them fail, and bytes that are not UTF-8 come
 * out as U+FFFD. Tables set raw input beside the expected result, and a small Base64 encoder
 * builds the headers.
 */
#include <gtest/gtest.h>

#include "platform/http/Query.h"
#include "platform/os/Encoding.h"

using namespace brl::http;

TEST(UrlDecode, MalformedEscapesStayAndResultIsUtf8) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a+b%20c", "a b c"},
        {"%C3%A9", "é"},
        {"%", "%"},
        {"%4", "%4"},
        {"abc%", "abc%"},
        {"%zz%41", "%zzA"},
        {"%FF", "\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
        {"%00x", std::string("\0x", 2)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UrlDecode(c.in), c.out) << c.in;
        EXPECT_TRUE(brl::os::IsValidUtf8(UrlDecode(c.in)));
    }
    // With false as second argument a plus sign stays as it is; the default turns it into a space.
    EXPECT_EQ(UrlDecode("a+b", false), "a+b");
}

TEST(QueryString, FieldsSplitAtAmpersandThenAtFirstEquals) {
    QueryFields f = ParseQueryString("Empresa=DEMO&Conexion=Demo%20Local&&x=a=b&flag&%3D=v&Empresa=OTRA");
    // Six ampersands make seven pieces; the empty one between the doubled ampersands is dropped.
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], (std::pair<std::string, std::string>{"Empresa", "DEMO"}));
    EXPECT_EQ(f[1], (std::pair<std::string, std::string>{"Conexion", "Demo Local"}));
    EXPECT_EQ(f[2], (std::pair<std::string, std::string>{"x", "a=b"}));
    EXPECT_EQ(f[3], (std::pair<std::string, std::string>{"flag", ""}));
    // Decoding comes before the split: an encoded "=" splits too.
    EXPECT_EQ(f[4], (std::pair<std::string, std::string>{"", "=v"}));
    // A repeated name keeps both its fields, in order. The field before it came from "%3D=v",
    // which decodes to "==v" and then splits at its first "=".
    EXPECT_EQ(f[5].second, "OTRA");
    EXPECT_TRUE(ParseQueryString("").empty());
    // A long query of escapes cut short does not fail.
    std::string big(65536, '%');
    EXPECT_EQ(ParseQueryString(big).size(), 1u);
}

TEST(BasicAuthorization, SplitsAtFirstColonAndSurvivesGarbage) {
    // Base64: bytes are shifted into acc and taken out six bits at a time, high bits first. "u:p"
    // is 24 bits, so it gives four characters and no padding.
    auto enc = [](const std::string& s) {
        static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        unsigned acc = 0;
        int bits = 0;
        for (unsigned char c : s) {
            acc = (acc << 8) | c;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                out += t[(acc >> bits) & 63];
            }
        }
        // A last group of one or two bytes leaves 2 or 4 bits, filled with zeros on the right to
        // make six.
        if (bits) out += t[(acc << (6 - bits)) & 63];
        while (out.size() % 4) out += '=';
        return out;
    };
    struct Case {
        std::string header, user, password;
    } cases[] = {
        {"Basic " + enc("GOMJ800101AB1:Demo.2026"), "GOMJ800101AB1", "Demo.2026"},
        {"Basic " + enc(" u : a:b "), "u", "a:b"},           // two colons: the password keeps the second
        {"Basic " + enc("sinDosPuntos"), "", "sinDosPuntos"},  // no colon: all is the password
        // The scheme, in any case; any other is no credential.
        {"basic " + enc("u:p"), "u", "p"},
        {" BASIC\t" + enc("u:p"), "u", "p"},
        {"xxxxxx" + enc("u:p"), "", ""},
        {"Bearer " + enc("u:p"), "", ""},
        {"Basicx " + enc("u:p"), "", ""},
        {"Basi " + enc("u:p"), "", ""},
        {"Basic" + enc("u:p"), "", ""},
        {"Basic   " + enc("u:p") + "  ", "u", "p"},
        {"", "", ""},
        {"Basic", "", ""},
        {"Basic " + enc("\xff\xfe:\xc3"), "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD"},
    };
    // What junk decodes to is left open: it must raise nothing and give valid UTF-8.
    for (std::string junk : {"Basic !!!not base64***", "Basic ====", "Basic \x01\x02", "Basic %%%"}) {
        BasicCredentials b = ParseBasicAuthorization(junk);
        EXPECT_TRUE(brl::os::IsValidUtf8(b.user) && brl::os::IsValidUtf8(b.password)) << junk;
    }
    for (const auto& c : cases) {
        BasicCredentials b = ParseBasicAuthorization(c.header);
        EXPECT_EQ(b.user, c.user) << c.header;
        EXPECT_EQ(b.password, c.password) << c.header;
    }
}
