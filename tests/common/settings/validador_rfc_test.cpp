#include <gtest/gtest.h>

#include "common/ValidadorRfcBrl.h"

using namespace brl;

namespace {

struct CasoRfc {
    const char* rfc;
    bool homoclaveOpcional;
    bool valido;
    int error;
    const char* estandarizado;
};

}  // namespace

TEST(ValidadorRfc, NormalisationAndErrorCases) {
    const CasoRfc casos[] = {
        // company (3 letters) and person (4 letters)
        {"ABC240315XY1", false, true, 0, "ABC240315XY1"},
        {"GODE561231GR8", false, true, 0, "GODE561231GR8"},
        // lower case, blanks and hyphens are dropped; ñ and & are letters
        {" abc-240315-xy1 ", false, true, 0, "ABC240315XY1"},
        {"ñaño 800101 ab a", false, true, 0, "ÑAÑO800101ABA"},
        {"A&C240315XYA", false, true, 0, "A&C240315XYA"},
        // empty: no error, not valid
        {"", false, false, 0, ""},
        // length
        {"ABC24031XY1", false, false, 2, ""},
        {"GODE561231", false, false, 2, ""},
        {"GODE561231", true, true, 0, "GODE561231"},
        {"ABC240315", true, true, 0, "ABC240315"},
        {"GODE561231GR8X", false, false, 2, ""},
        // letters, date digits, date
        {"A1C240315XY1", false, false, 3, ""},
        {"GOD1561231GR8", false, false, 3, ""},
        {"ABC24O315XY1", false, false, 4, ""},
        {"ABC241315XY1", false, false, 5, ""},
        {"GODE561331GR8", false, false, 5, ""},
        {"ABC230229XY1", false, false, 5, ""},
        {"ABC240229XY1", false, true, 0, "ABC240229XY1"},
        // homoclave: last character only 0-9 or A
        {"ABC240315XYB", false, false, 6, ""},
        {"ABC240315ÑY1", false, false, 6, ""},
        {"ABC240315XYA", false, true, 0, "ABC240315XYA"},
        // accented letters are not RFC letters: dropped, so the length is short
        {"ÁBC240315XY1", false, false, 2, ""},
    };
    for (const auto& c : casos) {
        TbrlValidadorRfc v;
        v.SetHomoClaveOpcional(c.homoclaveOpcional);
        v.SetRfc(c.rfc);
        EXPECT_EQ(v.RfcValido(), c.valido) << c.rfc;
        EXPECT_EQ(v.ErrorCode(), c.error) << c.rfc;
        EXPECT_EQ(v.RfcEstandarizado(), c.estandarizado) << c.rfc;
        EXPECT_EQ(v.Rfc(), c.rfc);
    }
}

TEST(ValidadorRfc, EachValidationStartsAfresh) {
    TbrlValidadorRfc v;
    EXPECT_FALSE(v.RfcValido());
    v.SetRfc("ABC240315XY1");
    ASSERT_TRUE(v.RfcValido());
    v.SetRfc("ABC241315XY1");
    EXPECT_FALSE(v.RfcValido());
    EXPECT_EQ(v.RfcEstandarizado(), "");
    // The option takes effect at the next SetRfc.
    v.SetRfc("GODE561231");
    EXPECT_EQ(v.ErrorCode(), 2);
    v.SetHomoClaveOpcional(true);
    EXPECT_EQ(v.ErrorCode(), 2);
    v.SetRfc("GODE561231");
    EXPECT_TRUE(v.RfcValido());
}
