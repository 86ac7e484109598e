// bench-links: sw_ui
// One 1920x1080 frame from a receiver's thread through the video feed page to the preview item's
// pushFrame: the GUI-thread time of delivering the queued frame (the bridge's frame slot, the push,
// the overlay text test). The emission on the receiver's thread is not counted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../tests/ui/video_feed/video_feed_test_support.h"
#include "qt_bench_main.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"
#include "video/base.h"
#include "video/feeds/feed_manager_port.h"
#include "video/preview_item.h"

namespace {

using namespace spotwright;

// Every zone previews the one receiver.
class OneReceiverPort : public video::FeedManagerPort {
public:
    explicit OneReceiverPort(video::VideoReceiver* receiver) : _receiver(receiver) {}
    video::VideoReceiver* attach(const QString&, const core::Json&, const QString&) override {
        return _receiver;
    }
    void detach(const QString&, const QString&) override {}
    void begin_edit(const QString&, const core::Json&, const QString&) override {}
    video::VideoReceiver* preview_draft(const QString&, const core::Json&, const QString&) override {
        return _receiver;
    }
    video::VideoReceiver* commit_edit(const QString&, const core::Json&, const QString&) override {
        return _receiver;
    }
    void cancel_edit(const QString&, const QString&) override {}
    void zone_removed(const QString&) override {}
    void reset_removed_zones() override {}
    void prune_zones(const QSet<QString>&) override {}

private:
    video::VideoReceiver* _receiver;
};

void BM_ReceiverFrameToPreviewItem(benchmark::State& state) {
    test::IdleReceiver receiver;
    OneReceiverPort port(&receiver);
    ui::qml_shell::VideoFeedBridge bridge;
    video::VideoPreviewItem item;
    bridge.set_manager(&port);
    bridge.load_zones(core::parse_json(
        R"j([{"id": "z", "name": "Stage", "video_feed": {"protocol": "ndi", "ndi": {"source_name": "PC (Cam)"}}}])j"));
    bridge.setPreviewItem(QVariant::fromValue(static_cast<QObject*>(&item)));
    QImage frame(1920, 1080, QImage::Format_ARGB32);
    frame.fill(Qt::darkCyan);
    int seq = 0;
    for (auto _ : state) {
        // The receiver's thread publishes; the queued call waits on the GUI thread.
        std::thread([&] { emit receiver.frame_ready(++seq, frame); }).join();
        const auto start = std::chrono::steady_clock::now();
        // Everything the GUI thread has to do for the frame (an item's repaint request included);
        // a filtered delivery would leave the other events queued and scan past them every time.
        QCoreApplication::sendPostedEvents();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    if (!bridge.previewOverlayText().isEmpty()) state.SkipWithError("frames did not reach the page");
}

BENCHMARK(BM_ReceiverFrameToPreviewItem)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return spotwright::bench::run_benchmarks_in<QGuiApplication>(argc, argv);
}
