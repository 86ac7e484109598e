/*
 * Compresses one QImage at a time to JPEG through a libturbojpeg handle that lives as long as the
 * encoder. The factory hands the encoder out behind its interface; encode brings the pixels to a
 * 32-bit layout, compresses them and copies the result out of the library's buffer.
 */
#include "remote/server/jpeg_encoder.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace spotwright::remote {
namespace {

class TurboJpegEncoder final : public JpegEncoder {
public:
    TurboJpegEncoder() : _handle(tjInitCompress()) {
        // A throw here skips the destructor, so tjDestroy never gets a null handle.
        if (_handle == nullptr) throw std::runtime_error(std::string("tjInitCompress: ") + tjGetErrorStr());
    }
    ~TurboJpegEncoder() override { tjDestroy(_handle); }
    TurboJpegEncoder(const TurboJpegEncoder&) = delete;
    TurboJpegEncoder& operator=(const TurboJpegEncoder&) = delete;

    std::vector<std::uint8_t> encode(const QImage& source, int quality) override {
        if (source.isNull() || source.width() <= 0 || source.height() <= 0) return {};
        QImage image = source;
        // Both formats pass unconverted: the compressor skips the fourth byte, so alpha is
        // ignored.
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
            image = image.convertToFormat(QImage::Format_RGB32);
        // 32-bit Qt pixels are 0xAARRGGBB words: B, G, R, X in memory on little-endian hosts.
        const int pixel_format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? TJPF_BGRX : TJPF_XRGB;
        // Null makes the library allocate the output itself, so the buffer has to go back through
        // tjFree.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        const int failed =
            tjCompress2(_handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                        image.height(), pixel_format, &out, &size, TJSAMP_420, quality, TJFLAG_FASTDCT);
        std::vector<std::uint8_t> bytes;
        if (failed == 0 && out != nullptr) bytes.assign(out, out + size);
        tjFree(out);
        return bytes;
    }

private:
    tjhandle _handle;
};

}  // namespace

std::unique_ptr<JpegEncoder> make_turbojpeg_encoder() {
    return std::make_unique<TurboJpegEncoder>();
}

}  // namespace spotwright::remote
