// JPEG compression of relay frames. The encode thread owns one encoder (and so one compressor
// handle); tests give the server encoders of their own.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace spotwright::remote {

class JpegEncoder {
public:
    virtual ~JpegEncoder() = default;
    // The image as JPEG at `quality` (30..95), 4:2:0; empty bytes when it cannot be encoded. Throws
    // only for failures outside the compression itself (out of memory).
    virtual std::vector<std::uint8_t> encode(const QImage& image, int quality) = 0;
};

using JpegEncoderFactory = std::function<std::unique_ptr<JpegEncoder>()>;

// The libturbojpeg encoder. Not thread-safe: one per thread.
std::unique_ptr<JpegEncoder> make_turbojpeg_encoder();

}  // namespace spotwright::remote
