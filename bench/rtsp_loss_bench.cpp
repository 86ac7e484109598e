// bench-links: sw_ui sw_rtsp_test_server
// Pictures through a lossy link, as a screen shows them: a live 1080p30 H.264 stream whose pictures
// carry their numbers (a key frame each second) from the RTSP test server, through a relay that
// loses RTP packets at random (seeded) at 1, 5 and 20 %, every session the same packets. Two RTSP
// receivers with low latency on read it at the same time, each with its worker, one through the own
// RTSP client and one through FFmpeg's RTSP demuxer with the same options; each receiver's pictures
// go to a video tile of one window that the software backend draws at about 60 frames a second, as
// a screen refreshes. A picture counts when a drawn frame shows a newer picture number than the
// tile showed before (a picture that never reached the screen, or one whose number the loss
// smeared, does not count), and so does one that reached the window's thread (delivered). The number
// is read from the stamp in the picture's top 48 rows only: a picture whose stamp arrived whole but
// whose lower part the decoder concealed (filled in from an earlier picture after a lost packet)
// counts as shown, so the on-screen figures are an upper bound of the pictures the screen showed
// whole, and the gap between them at a loss rate is not seen here. Beside
// them a zero-latency viewer (GStreamer's rtspsrc with latency 0) straight on the server, over a
// lossless link: its time from a picture's leaving the server to its decoding, against each
// receiver's time to the screen, picture by picture. Over one 20 s window per loss rate. Run inside
// scripts/netns.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "latency_support.h"
#include "lossy_relay.h"
#include "rtsp_reference_client.h"
#include "rtsp_screen_support.h"
#include "rtsp_test_server.h"
#include "video/rtsp/rtsp_receiver.h"

namespace {

using namespace spotwright;

constexpr double WARM_UP_S = 4.0;
constexpr double WINDOW_S = 20.0;
using bench::CountingTile;
using bench::FFMPEG_WORKER_KIND;
using bench::stamp_of;

// One receiver and its tile, with the pictures the screen showed of it.
struct Feed {
    Feed(const std::string& url, const std::string& worker_kind, QQuickItem* parent, double x)
        : receiver(nullptr, video::rtsp::steady_seconds, worker_kind), tile(new CountingTile(parent)) {
        bench::show_on_tile(receiver, tile, x, url, [this](const QImage&) {
            if (counting_deliveries) ++delivered;
        });
    }
    ~Feed() { receiver.stop(true); }

    // At the end of each drawn frame: a newer number than the tile showed is a picture on screen,
    // if the server has sent that picture (a number the loss smeared into one not sent yet counts
    // as none, and holds back no later picture).
    void frame_swapped(std::int64_t now_ns, bool counting, const test::RtspTestServer& server) {
        const std::optional<std::int64_t> number = tile->drawn();
        if (!number || (last && *number <= *last) || !server.sent_ns(*number)) return;
        last = number;
        if (counting) shown.emplace(*number, now_ns);
    }

    video::rtsp::RTSPReceiverThread receiver;
    CountingTile* tile;
    bool counting_deliveries = false;
    int delivered = 0;
    std::optional<std::int64_t> last;
    std::map<std::int64_t, std::int64_t> shown;  // picture number -> when the screen showed it
};

// Picture number -> when the zero-latency viewer had it decoded, from its own thread.
class Decoded {
public:
    void note(std::int64_t number, std::int64_t at_ns) {
        std::lock_guard lock(_mutex);
        if (_counting) _seen.emplace(number, at_ns);
    }
    void count(bool on) {
        std::lock_guard lock(_mutex);
        _counting = on;
    }
    std::map<std::int64_t, std::int64_t> seen() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    mutable std::mutex _mutex;  // guards _counting, _seen
    bool _counting = false;
    std::map<std::int64_t, std::int64_t> _seen;
};

void BM_PicturesOnScreenThroughLoss(benchmark::State& state) {
    const double loss = static_cast<double>(state.range(0)) / 100.0;
    test::RtspTestServer server({.width = 1920, .height = 1080, .stamped = true});
    test::LossyRtspRelay relay(server.port(),
                               {.loss = loss, .seed = 79, .same_loss_for_every_session = true});
    const std::string url = relay.url("admin", "secret");
    for (auto _ : state) {
        QQuickWindow window;
        window.resize(960, 270);
        Feed own(url, video::rtsp::RTSP_WORKER_KIND, window.contentItem(), 0);
        Feed ffmpeg(url, FFMPEG_WORKER_KIND, window.contentItem(), 480);
        window.show();
        bool counting = false;
        int frames_drawn = 0;
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            const std::int64_t now = bench::steady_ns();
            own.frame_swapped(now, counting, server);
            ffmpeg.frame_swapped(now, counting, server);
            if (counting) ++frames_drawn;
            // A screen draws every frame, whether or not a picture changed.
            window.update();
        });
        Decoded reference_decoded;
        // Straight from the server: the time of a lossless link.
        test::RtspReferenceClient reference(
            server.plain_url(), "admin", "secret",
            [&](const std::uint8_t* bgra, int bytes_per_line, int w, int, std::int64_t pulled_ns) {
                if (w < test::STAMP_BITS * test::STAMP_BLOCK) return;
                if (const auto n = test::read_stamp(bgra, bytes_per_line))
                    reference_decoded.note(*n, pulled_ns);
            });
        bench::run_events(WARM_UP_S);
        const std::int64_t sent0 = server.pictures_sent();
        counting = true;
        own.counting_deliveries = ffmpeg.counting_deliveries = true;
        reference_decoded.count(true);
        bench::run_events(WINDOW_S);
        counting = false;
        reference_decoded.count(false);
        const std::int64_t sent1 = server.pictures_sent();
        state.SetIterationTime(WINDOW_S);

        const auto per_s = [](std::size_t n) { return static_cast<double>(n) / WINDOW_S; };
        // From a picture's leaving the server to when it was seen; and above the zero-latency
        // viewer, picture by picture, for the pictures both saw.
        const std::map<std::int64_t, std::int64_t> reference_seen = reference_decoded.seen();
        const auto delays = [&](const std::map<std::int64_t, std::int64_t>& seen) {
            std::vector<double> ms;
            for (const auto& [number, at] : seen) {
                if (const std::optional<std::int64_t> sent = server.sent_ns(number))
                    ms.push_back(static_cast<double>(at - *sent) / 1e6);
            }
            return ms;
        };
        const auto above_reference = [&](const Feed& feed) {
            std::vector<double> ms;
            for (const auto& [number, at] : feed.shown) {
                const auto ref = reference_seen.find(number);
                if (ref != reference_seen.end()) ms.push_back(static_cast<double>(at - ref->second) / 1e6);
            }
            return ms;
        };
        state.counters["loss_percent"] = loss * 100.0;
        state.counters["sent_per_s"] = static_cast<double>(sent1 - sent0) / WINDOW_S;
        state.counters["screen_frames_per_s"] = static_cast<double>(frames_drawn) / WINDOW_S;
        state.counters["own_on_screen_per_s"] = per_s(own.shown.size());
        state.counters["ffmpeg_on_screen_per_s"] = per_s(ffmpeg.shown.size());
        state.counters["own_delivered_per_s"] = per_s(own.delivered);
        state.counters["ffmpeg_delivered_per_s"] = per_s(ffmpeg.delivered);
        state.counters["reference_decoded_per_s"] = per_s(reference_seen.size());
        for (const auto& [name, feed] :
             {std::pair<const char*, const Feed*>{"own", &own}, {"ffmpeg", &ffmpeg}}) {
            const std::vector<double> to_screen = delays(feed->shown);
            const std::vector<double> above = above_reference(*feed);
            state.counters[std::string(name) + "_to_screen_p50_ms"] = bench::percentile(to_screen, 0.50);
            state.counters[std::string(name) + "_to_screen_p90_ms"] = bench::percentile(to_screen, 0.90);
            state.counters[std::string(name) + "_above_reference_p50_ms"] = bench::percentile(above, 0.50);
            state.counters[std::string(name) + "_above_reference_p90_ms"] = bench::percentile(above, 0.90);
        }
        const std::vector<double> to_reference = delays(reference_seen);
        state.counters["reference_p50_ms"] = bench::percentile(to_reference, 0.50);
        state.counters["reference_p90_ms"] = bench::percentile(to_reference, 0.90);
        state.counters["relay_lost_share"] =
            static_cast<double>(relay.packets_lost()) /
            static_cast<double>(std::max<std::int64_t>(1, relay.packets_lost() + relay.packets_relayed()));
    }
}
BENCHMARK(BM_PicturesOnScreenThroughLoss)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_screen_benchmarks(argc, argv);
}
