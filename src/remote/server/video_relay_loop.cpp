// The video relay's encode thread: newest frame per zone, one JPEG per frame, its datagrams to
// every subscriber of the zone.
#include <algorithm>
#include <exception>
#include <set>
#include <string>

#include "core/log/log.h"
#include "net/udp_socket.h"
#include "remote/server/video_datagram.h"
#include "remote/server/video_relay.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

}  // namespace

void VideoRelay::run_encode_loop(const ServerRun& run) {
    std::unique_ptr<JpegEncoder> encoder;
    std::set<std::string> logged;  // the kinds of failure this thread has reported
    while (!run.stopped.load()) {
        _trigger.wait_for(_encode_wait);
        _trigger.clear();
        if (run.stopped.load()) return;
        // A failing step is logged once per kind and the thread goes on: it must not leave the relay
        // dark until the next restart.
        std::string step = "encoder setup";
        try {
            if (!encoder) encoder = _encoders();
            if (!encoder) {
                if (logged.insert("no encoder").second)
                    LOG.error("The video relay has no JPEG encoder; frames are dropped");
                std::lock_guard lock(_pending_lock);
                _pending.clear();
                continue;
            }
            encode_send_pass(*encoder, step);
        } catch (const std::exception& error) {
            if (logged.insert(step).second) LOG.error("Video relay {} failed: {}", step, error.what());
        } catch (...) {
            if (logged.insert(step).second) LOG.error("Video relay {} failed", step);
        }
    }
}

void VideoRelay::encode_send_pass(JpegEncoder& encoder, std::string& step) {
    step = "frame take";
    std::vector<std::pair<std::string, QImage>> frames;
    {
        std::lock_guard lock(_pending_lock);
        frames.swap(_pending);
    }
    if (frames.empty()) return;
    step = "socket";
    const auto sock = ensure_socket();
    if (!sock) return;
    for (const auto& [zone, image] : frames) {
        if (image.isNull()) continue;
        const auto addresses = addresses_of(zone);
        if (addresses.empty()) continue;
        step = "encoding";
        const std::vector<std::uint8_t> jpeg = encode_frame(image, encoder);
        if (jpeg.empty()) continue;
        step = "sending";
        send_frame(*sock, addresses, jpeg);
    }
}

std::vector<std::pair<std::string, int>> VideoRelay::addresses_of(const std::string& zone) const {
    std::vector<std::pair<std::string, int>> addresses;
    std::lock_guard lock(_lock);
    const auto found = _subscribers.find(zone);
    if (found == _subscribers.end()) return addresses;
    const auto order = _subscribe_order.find(zone);
    std::vector<std::pair<std::uint64_t, std::pair<std::string, int>>> ranked;
    for (const auto& [client, address] : found->second) {
        std::uint64_t made = 0;
        if (order != _subscribe_order.end()) {
            if (const auto seq = order->second.find(client); seq != order->second.end()) made = seq->second;
        }
        ranked.emplace_back(made, address);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& entry : ranked) addresses.push_back(std::move(entry.second));
    return addresses;
}

void VideoRelay::send_frame(net::UdpSocket& sock, const std::vector<std::pair<std::string, int>>& addresses,
                            const std::vector<std::uint8_t>& jpeg) {
    std::uint32_t frame_id = 0;
    {
        std::lock_guard lock(_lock);
        frame_id = ++_frame_id;  // unsigned: 4294967295 is followed by 0
    }
    const auto datagrams = encode_video_datagrams(frame_id, jpeg);
    if (datagrams.empty()) return;  // more chunks than a frame may have; the id stays used
    for (const auto& datagram : datagrams) {
        for (const auto& [host, port] : addresses) {
            try {
                sock.send_to(datagram.data(), datagram.size(), host, static_cast<std::uint16_t>(port));
            } catch (const std::exception& error) {
                LOG.debug("Failed to send video packet to {}:{}: {}", host, port, error.what());
            }
        }
    }
    note_frame_sent(_clock());
}

}  // namespace spotwright::remote
