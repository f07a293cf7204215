/*
 * Encodes a plain picture as JPEG, loads and decodes it again, then feeds in bad data that must
 * raise TbrlException and leave the target empty.
 */
#include <gtest/gtest.h>

#include "common/ExceptionBrl.h"
#include "common/ImagenBrl.h"

using namespace brl;

TEST(Jpeg, EncodeDecodeAndBadData) {
    std::vector<std::uint8_t> rgb(8 * 4 * 3, 200);
    TbrlJpeg j = TbrlJpeg::FromRgb(8, 4, rgb);
    ASSERT_FALSE(j.Empty());
    EXPECT_EQ(j.Width(), 8);
    EXPECT_EQ(j.Height(), 4);
    const auto& datos = j.SaveToBytes();
    ASSERT_GE(datos.size(), 4u);
    EXPECT_EQ(datos[0], 0xFF);
    EXPECT_EQ(datos[1], 0xD8);
    TbrlJpeg k;
    k.LoadFromBytes(datos);
    EXPECT_EQ(k.Width(), 8);
    std::vector<std::uint8_t> px = k.DecodeRgb();
    ASSERT_EQ(px.size(), rgb.size());
    // JPEG loses detail, so the colour is compared with a margin.
    EXPECT_NEAR(px[0], 200, 3);

    TbrlJpeg m;
    EXPECT_THROW(m.LoadFromBytes({1, 2, 3}), TbrlException);
    EXPECT_THROW(m.LoadFromBytes({}), TbrlException);
    // Keeps the valid start, so the missing rest must be noticed.
    std::vector<std::uint8_t> cortado(datos.begin(), datos.begin() + datos.size() / 3);
    EXPECT_THROW(m.LoadFromBytes(cortado), TbrlException);
    EXPECT_TRUE(m.Empty());
    // A 2 by 2 picture needs 12 bytes, not 96.
    EXPECT_THROW(TbrlJpeg::FromRgb(2, 2, rgb), TbrlException);
}
