#pragma once
// JPEG pictures (libjpeg) and the image holder the settings registry reads pictures
// into: its size, its stretch flag and its picture.
#include <cstdint>
#include <vector>

namespace brl {

class TbrlJpeg {
public:
    TbrlJpeg() = default;

    bool Empty() const { return FDatos.empty(); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void Clear();

    // Takes JPEG data; raises TbrlException when it does not decode.
    void LoadFromBytes(const std::vector<std::uint8_t>& ADatos);
    // The JPEG data (empty when there is no picture).
    const std::vector<std::uint8_t>& SaveToBytes() const { return FDatos; }

    // Encodes RGB pixels (3 bytes per pixel, rows top to bottom).
    static TbrlJpeg FromRgb(int AWidth, int AHeight, const std::vector<std::uint8_t>& ARgb, int AQuality = 90);
    // Decodes to RGB pixels.
    std::vector<std::uint8_t> DecodeRgb() const;

private:
    std::vector<std::uint8_t> FDatos;
    int FWidth = 0;
    int FHeight = 0;
};

struct TbrlImagen {
    int Width = 0;
    int Height = 0;
    bool Stretch = false;
    TbrlJpeg Picture;
};

}  // namespace brl
