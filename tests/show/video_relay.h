// The remote video relay as a client on the far host receives it: a UDP port of its own that a
// logged-in client names in its video subscription, the show machine's datagrams ("SWV1", the frame
// id, the chunk index and count, each big-endian, then up to 1188 bytes of the JPEG) put together
// here and the JPEG decoded with libjpeg-turbo, independently of the program's own encoder.
//
// What a test reads of a picture is its geometry: its size, and the box of the pixels that are not
// the canvas backdrop (where the zone's camera picture was drawn).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/private_net.h"

namespace spotwright::show_test {

using namespace test::private_net;

// A relayed canvas picture: its size and where something other than the backdrop was drawn.
struct RelayPicture {
    int width = 0;
    int height = 0;
    // The box of the pixels that differ from the top-left one (the backdrop) by more than the JPEG
    // noise, inclusive; all -1 when there is none.
    int left = -1, top = -1, right = -1, bottom = -1;

    bool has_picture() const { return left >= 0; }
    // Whether two pictures have the same geometry, each edge within `slack` pixels.
    bool same_geometry(const RelayPicture& other, int slack) const {
        const auto near = [slack](int a, int b) { return std::abs(a - b) <= slack; };
        return width == other.width && height == other.height && near(left, other.left) &&
               near(top, other.top) && near(right, other.right) && near(bottom, other.bottom);
    }
};

inline std::string describe(const RelayPicture& p) {
    return std::to_string(p.width) + "x" + std::to_string(p.height) + " picture [" + std::to_string(p.left) +
           "," + std::to_string(p.top) + " .. " + std::to_string(p.right) + "," + std::to_string(p.bottom) +
           "]";
}

// The geometry of a decoded RGB picture.
inline RelayPicture measure(const std::vector<std::uint8_t>& rgb, int width, int height) {
    constexpr int NOISE = 48;  // summed over the three channels
    RelayPicture out;
    out.width = width;
    out.height = height;
    const auto at = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; };
    const std::uint8_t* backdrop = at(0, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = at(x, y);
            const int diff =
                std::abs(p[0] - backdrop[0]) + std::abs(p[1] - backdrop[1]) + std::abs(p[2] - backdrop[2]);
            if (diff <= NOISE) continue;
            if (out.left < 0 || x < out.left) out.left = x;
            if (out.top < 0 || y < out.top) out.top = y;
            out.right = std::max(out.right, x);
            out.bottom = std::max(out.bottom, y);
        }
    }
    return out;
}

inline std::optional<RelayPicture> decode_relay_jpeg(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::optional<RelayPicture> out;
    if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colourspace) == 0 &&
        width > 0 && height > 0) {
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), rgb.data(), width, 0,
                          height, TJPF_RGB, 0) == 0)
            out = measure(rgb, width, height);
    }
    tjDestroy(handle);
    return out;
}

class VideoRelay {
public:
    // A UDP socket of the far host on a port the system chooses.
    explicit VideoRelay(PrivateNet& net) {
        _fd = net.far_socket(SOCK_DGRAM);
        const int buffer = 4 << 20;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ::inet_pton(AF_INET, FAR_IP, &addr.sin_addr);
        if (::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
        socklen_t size = sizeof addr;
        if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0) _port = ntohs(addr.sin_port);
    }
    ~VideoRelay() {
        if (_fd >= 0) ::close(_fd);
    }
    VideoRelay(const VideoRelay&) = delete;
    VideoRelay& operator=(const VideoRelay&) = delete;

    int port() const { return _port; }

    // The next whole picture that arrives; nothing after the bound.
    std::optional<RelayPicture> next(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::vector<std::uint8_t> datagram(2048);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::recv(_fd, datagram.data(), datagram.size(), 0);
            if (n < 12 || std::string(reinterpret_cast<const char*>(datagram.data()), 4) != "SWV1") continue;
            const auto u16 = [&](int at) { return (datagram[at] << 8) | datagram[at + 1]; };
            const std::uint32_t id = (std::uint32_t{datagram[4]} << 24) | (std::uint32_t{datagram[5]} << 16) |
                                     (std::uint32_t{datagram[6]} << 8) | datagram[7];
            const int index = u16(8);
            const int count = u16(10);
            if (count == 0 || index >= count) continue;
            Partial& partial = _partial[id];
            partial.count = count;
            partial.chunks[index].assign(datagram.begin() + 12, datagram.begin() + n);
            if (static_cast<int>(partial.chunks.size()) < count) continue;
            std::vector<std::uint8_t> jpeg;
            for (const auto& [i, chunk] : partial.chunks) jpeg.insert(jpeg.end(), chunk.begin(), chunk.end());
            // Older frames that never completed are given up.
            _partial.erase(_partial.begin(), _partial.upper_bound(id));
            if (std::optional<RelayPicture> picture = decode_relay_jpeg(jpeg)) return picture;
        }
    }
    // Waits for a picture that satisfies `wanted`; the last picture seen either way (nothing when
    // none came).
    template <typename Wanted>
    std::optional<RelayPicture> wait_for(Wanted wanted, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::optional<RelayPicture> last;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return last;
            std::optional<RelayPicture> picture = next(left);
            if (!picture) return last;
            last = picture;
            if (wanted(*picture)) return last;
        }
    }

private:
    struct Partial {
        int count = 0;
        std::map<int, std::vector<std::uint8_t>> chunks;
    };
    int _fd = -1;
    int _port = 0;
    std::map<std::uint32_t, Partial> _partial;
};

}  // namespace spotwright::show_test
