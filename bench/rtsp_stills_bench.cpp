// bench-links: sw_ui sw_rtsp_test_server
// Stills over minutes on a clean link, as a screen shows them: a live 1080p30 H.264 stream whose
// pictures carry their numbers (a key frame each second) from the RTSP test server, through a relay
// that loses nothing, read at the same time by two RTSP receivers with low latency on, one through
// the own RTSP client and one through FFmpeg's RTSP demuxer with the same options; each receiver's
// pictures go to a video tile of one window that the software backend draws at about 60 frames a
// second. A still is a picture that stays on a tile for longer than STILL_PERIODS frame periods of
// the stream while the server has sent newer ones; the same for the pictures as they reach the
// window's thread (delivered), to tell the receiver's part from the screen's. Each still is written
// to standard error with when it began and how long it lasted. Over STILLS_BENCH_MINUTES minutes
// (5 unless the environment says otherwise). Run inside scripts/netns.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "latency_support.h"
#include "lossy_relay.h"
#include "rtsp_screen_support.h"
#include "rtsp_test_server.h"
#include "video/rtsp/rtsp_receiver.h"

namespace {

using namespace spotwright;

constexpr double WARM_UP_S = 4.0;
constexpr int RATE = 30;
// A picture held this many frame periods of the stream (100 ms at 30 a second) is a still.
constexpr double STILL_PERIODS = 3.0;
constexpr std::int64_t STILL_NS = static_cast<std::int64_t>(STILL_PERIODS * 1e9 / RATE);

using bench::CountingTile;
using bench::FFMPEG_WORKER_KIND;
using bench::stamp_of;

double minutes() {
    const char* text = std::getenv("STILLS_BENCH_MINUTES");
    const double value = text != nullptr ? std::atof(text) : 0.0;
    return value > 0.0 ? value : 5.0;
}

// The stills of one sequence of pictures: a newer number after longer than STILL_NS ends one.
struct Stills {
    const char* feed;
    const char* where;
    std::optional<std::int64_t> last = {};
    std::int64_t since_ns = 0;
    std::vector<double> lengths_ms = {};

    // A picture numbered `number` seen at `now_ns`; `counting`: within the measured time.
    void seen(std::int64_t number, std::int64_t now_ns, std::int64_t start_ns, bool counting) {
        if (last && number <= *last) return;
        const std::int64_t held = now_ns - since_ns;
        if (last && counting && held > STILL_NS) {
            lengths_ms.push_back(static_cast<double>(held) / 1e6);
            std::fprintf(stderr, "still %s %s: %.0f ms from %.3f s, picture %lld to %lld\n", feed, where,
                         static_cast<double>(held) / 1e6, static_cast<double>(since_ns - start_ns) / 1e9,
                         static_cast<long long>(*last), static_cast<long long>(number));
        }
        last = number;
        since_ns = now_ns;
    }
};

struct Feed {
    Feed(const char* name, const std::string& url, const std::string& worker_kind, QQuickItem* parent,
         double x)
        : receiver(nullptr, video::rtsp::steady_seconds, worker_kind),
          tile(new CountingTile(parent)),
          on_screen{name, "on screen"},
          delivered{name, "delivered"} {
        bench::show_on_tile(receiver, tile, x, url, [this](const QImage& image) {
            if (const auto number = stamp_of(image)) delivered.seen(*number, bench::steady_ns(), start_ns, counting);
        });
    }
    ~Feed() { receiver.stop(true); }

    void frame_swapped(std::int64_t now_ns, const test::RtspTestServer& server) {
        const std::optional<std::int64_t> number = tile->drawn();
        if (!number || !server.sent_ns(*number)) return;
        on_screen.seen(*number, now_ns, start_ns, counting);
    }

    video::rtsp::RTSPReceiverThread receiver;
    CountingTile* tile;
    Stills on_screen;
    Stills delivered;
    bool counting = false;
    std::int64_t start_ns = 0;
};

void BM_StillsOnACleanLink(benchmark::State& state) {
    const double window_s = minutes() * 60.0;
    test::RtspTestServer server({.width = 1920, .height = 1080, .rate = RATE, .stamped = true});
    test::LossyRtspRelay relay(server.port(), {.loss = 0.0});
    const std::string url = relay.url("admin", "secret");
    for (auto _ : state) {
        QQuickWindow window;
        window.resize(960, 270);
        Feed own("own", url, video::rtsp::RTSP_WORKER_KIND, window.contentItem(), 0);
        Feed ffmpeg("ffmpeg", url, FFMPEG_WORKER_KIND, window.contentItem(), 480);
        window.show();
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            const std::int64_t now = bench::steady_ns();
            own.frame_swapped(now, server);
            ffmpeg.frame_swapped(now, server);
            window.update();
        });
        bench::run_events(WARM_UP_S);
        const std::int64_t sent0 = server.pictures_sent();
        const std::int64_t relayed0 = relay.packets_relayed();
        for (Feed* feed : {&own, &ffmpeg}) {
            feed->start_ns = bench::steady_ns();
            feed->counting = true;
        }
        bench::run_events(window_s);
        for (Feed* feed : {&own, &ffmpeg}) feed->counting = false;
        state.SetIterationTime(window_s);
        const double per_minute = 60.0 / window_s;
        state.counters["minutes"] = window_s / 60.0;
        state.counters["sent_per_s"] = static_cast<double>(server.pictures_sent() - sent0) / window_s;
        state.counters["relay_lost"] = static_cast<double>(relay.packets_lost());
        state.counters["relayed_packets"] = static_cast<double>(relay.packets_relayed() - relayed0);
        for (const Feed* feed : {&own, &ffmpeg}) {
            const std::string name = feed->on_screen.feed;
            for (const Stills* stills : {&feed->on_screen, &feed->delivered}) {
                const std::string key = name + (stills == &feed->on_screen ? "_screen" : "_delivered");
                state.counters[key + "_stills_per_min"] =
                    static_cast<double>(stills->lengths_ms.size()) * per_minute;
                state.counters[key + "_longest_still_ms"] = bench::percentile(stills->lengths_ms, 1.0);
            }
        }
    }
}
BENCHMARK(BM_StillsOnACleanLink)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_screen_benchmarks(argc, argv);
}
