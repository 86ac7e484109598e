// A frame number burned into a picture as a row of large black and white blocks, so that it survives
// H.264 coding and scaling: STAMP_BITS blocks of STAMP_BLOCK × STAMP_BLOCK pixels from the top-left
// corner, the number's low 20 bits and then its low 4 bits again as a check.
#pragma once

#include <cstdint>
#include <optional>

namespace spotwright::test {

inline constexpr int STAMP_BLOCK = 48;
inline constexpr int STAMP_NUMBER_BITS = 20;
inline constexpr int STAMP_BITS = STAMP_NUMBER_BITS + 4;
inline constexpr std::uint8_t STAMP_LUMA_ON = 235;
inline constexpr std::uint8_t STAMP_LUMA_OFF = 16;

inline int stamp_bit(std::int64_t number, int index) {
    const int bit = index < STAMP_NUMBER_BITS ? index : index - STAMP_NUMBER_BITS;
    return static_cast<int>((number >> bit) & 1);
}

// Writes the stamp into the luma plane of a picture at least STAMP_BITS × STAMP_BLOCK wide.
inline void stamp_luma(std::uint8_t* luma, int stride, std::int64_t number) {
    for (int index = 0; index < STAMP_BITS; ++index) {
        const std::uint8_t value = stamp_bit(number, index) ? STAMP_LUMA_ON : STAMP_LUMA_OFF;
        for (int y = 0; y < STAMP_BLOCK; ++y) {
            std::uint8_t* row = luma + static_cast<std::ptrdiff_t>(y) * stride + index * STAMP_BLOCK;
            for (int x = 0; x < STAMP_BLOCK; ++x) row[x] = value;
        }
    }
}

// Reads the stamp of a 4-byte-per-pixel picture (BGRA or RGBA) of the size it was stamped at; none
// when the check bits disagree.
inline std::optional<std::int64_t> read_stamp(const std::uint8_t* pixels, int bytes_per_line) {
    std::int64_t number = 0;
    int check = 0;
    for (int index = 0; index < STAMP_BITS; ++index) {
        const std::uint8_t* px = pixels + static_cast<std::ptrdiff_t>(STAMP_BLOCK / 2) * bytes_per_line +
                                 (index * STAMP_BLOCK + STAMP_BLOCK / 2) * 4;
        const bool on = (px[0] + px[1] + px[2]) / 3 > 128;
        if (index < STAMP_NUMBER_BITS) {
            number |= static_cast<std::int64_t>(on) << index;
        } else {
            check |= static_cast<int>(on) << (index - STAMP_NUMBER_BITS);
        }
    }
    if (check != static_cast<int>(number & 0xf)) return std::nullopt;
    return number;
}

}  // namespace spotwright::test
