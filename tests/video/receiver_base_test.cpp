// The receiver base: frame cache and sequence numbers, status and runtime event signalling, and the
// stop request, on a receiver that publishes from its own thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <vector>

#include "core/json.h"
#include "fake_receivers.h"
#include "video/base.h"

namespace spotwright::video {
namespace {

using testing::FakeReceiver;
using testing::StopMode;
using testing::wait_for;

// Drives a fake receiver from the test thread and checks what comes back by peeking and by
// signals. Work posted to the receiver runs on its own thread, and sync() is awaited before the
// results are read. Signals connected through a context object living in the test thread arrive
// queued, so the tests wait for the expected number before comparing. Frames are small
// single-colour images whose red value tells them apart.
QImage solid(QRgb colour) {
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// A started receiver that ends on stop; the test ends it.
struct Running {
    FakeReceiver receiver{QStringLiteral("rtsp"), StopMode::Ends};
    Running() { receiver.start(); }
    // Stops and joins the thread before the receiver member is destroyed, also when a failed
    // assertion leaves the test early.
    ~Running() {
        receiver.stop(true);
        receiver.wait();
    }
    void publish(std::vector<QRgb> colours) {
        receiver.post([colours](FakeReceiver& r) {
            for (QRgb colour : colours) r.publish(solid(colour));
        });
        // A fatal assertion returns from this helper only; the calling test carries on with its
        // next line.
        ASSERT_TRUE(receiver.sync());
    }
};

TEST(VideoReceiver, PeekFrameAgainstTheNewestSequenceNumber) {
    Running running;
    // With nothing published the number stays 0 and no image comes back, whether the caller's
    // number is below, at or above it.
    for (int last : {-5, 0, 3}) {
        const auto [seq, image] = running.receiver.peek_frame(last);
        EXPECT_EQ(seq, 0) << last;
        EXPECT_FALSE(image) << last;
    }
    running.publish({qRgb(1, 0, 0), qRgb(2, 0, 0), qRgb(3, 0, 0)});
    struct Case {
        int last_seq;
        bool image;
    };
    // An image is returned only when the newest number is greater than the caller's: with 3
    // published, 2 yields frame 3, while 3 and 4 yield none. The number returned is 3 in each
    // case, and skipped frames 1 and 2 are not handed out.
    for (const Case c : {Case{-1, true}, Case{0, true}, Case{2, true}, Case{3, false}, Case{4, false}}) {
        const auto [seq, image] = running.receiver.peek_frame(c.last_seq);
        EXPECT_EQ(seq, 3) << c.last_seq;
        ASSERT_EQ(image.has_value(), c.image) << c.last_seq;
        if (image) {
            EXPECT_EQ(image->pixel(0, 0), qRgb(3, 0, 0));
        }
    }
}

TEST(VideoReceiver, EachFrameReadySignalCarriesTheNumberPeekReportsUntilTheNext) {
    Running running;
    QObject context;
    std::vector<std::pair<int, int>> seen;  // sequence number, what peek reported in the thread
    QObject::connect(
        &running.receiver, &VideoReceiver::frame_ready, &context,
        [&seen](int seq, const QImage& image) { seen.emplace_back(seq, qRed(image.pixel(0, 0))); });
    std::vector<int> peeked;
    // Publishing and peeking share one posted call, so each peek runs before the next publish;
    // peeked is written on the receiver's thread and read only after sync().
    running.receiver.post([&peeked](FakeReceiver& r) {
        for (int i = 1; i <= 3; ++i) {
            r.publish(solid(qRgb(i, 0, 0)));
            peeked.push_back(r.peek_frame(0).first);
        }
    });
    ASSERT_TRUE(running.receiver.sync());
    ASSERT_TRUE(wait_for([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));
    EXPECT_EQ(peeked, (std::vector<int>{1, 2, 3}));
}

TEST(VideoReceiver, StatusIsSignalledOnlyWhenItChanges) {
    Running running;
    QObject context;
    QStringList statuses;
    QObject::connect(&running.receiver, &VideoReceiver::status_changed, &context,
                     [&statuses](const QString& text) { statuses.append(text); });
    running.receiver.post([](FakeReceiver& r) {
        r.status(QString());  // nothing showing yet: no signal
        r.status(QStringLiteral(""));
        r.status(QStringLiteral("Connecting"));
        r.status(QStringLiteral("Connecting"));
        r.status(QStringLiteral("Live"));
        // A null and an empty string compare equal in QString, so this clears "Live" with one
        // signal and the empty text after it adds none.
        r.status(QString());
        r.status(QStringLiteral(""));
    });
    ASSERT_TRUE(running.receiver.sync());
    ASSERT_TRUE(wait_for([&] { return statuses.size() == 3; }));
    // Delivers whatever is still queued, so that a surplus fourth signal would show up in the
    // comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(statuses, (QStringList{u"Connecting"_qs, u"Live"_qs, u""_qs}));
}

TEST(VideoReceiver, RuntimeEventsForwardRecordsOnlyAsCopiesInTheirOrder) {
    Running running;
    QObject context;
    std::vector<std::string> events;
    QObject::connect(&running.receiver, &VideoReceiver::runtime_event, &context,
                     [&events](const core::Json& record) { events.push_back(core::dump_json(record)); });
    running.receiver.post([](FakeReceiver& r) {
        // Text, an array and null are not records and give no signal, which is why five calls
        // leave two events.
        r.event(core::Json("text"));
        r.event(core::Json::array());
        r.event(core::Json());
        core::Json record = core::parse_json(R"({"kind": "frame_ready", "message": "", "a": 1})");
        r.event(record);
        // Unlike a status, an event equal to the one before is signalled again.
        r.event(record);
        // Changed after both calls but possibly before the queued delivery; the expected texts
        // still hold the old kind, so the signal must carry its own copy.
        record["kind"] = "changed after the call";
    });
    ASSERT_TRUE(running.receiver.sync());
    ASSERT_TRUE(wait_for([&] { return events.size() == 2; }));
    QCoreApplication::processEvents();
    const std::string expected = R"({"kind": "frame_ready", "message": "", "a": 1})";
    EXPECT_EQ(events, (std::vector<std::string>{expected, expected}));
}

TEST(VideoReceiver, TheLastFrameOutlivesTheThread) {
    FakeReceiver receiver(QStringLiteral("srt"), StopMode::Ends);
    receiver.start();
    receiver.post([](FakeReceiver& r) { r.publish(solid(qRgb(9, 9, 9))); });
    ASSERT_TRUE(receiver.sync());
    // The waiting form of stop returns once the thread has ended, so the peek below reads the
    // cache with no thread running.
    receiver.stop(true);
    ASSERT_TRUE(receiver.isFinished());
    const auto [seq, image] = receiver.peek_frame(0);
    EXPECT_EQ(seq, 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(0, 0), qRgb(9, 9, 9));
}

TEST(VideoReceiver, AStopBeforeTheFirstStepOfRunIsNotLost) {
    FakeReceiver receiver(QStringLiteral("ndi"), StopMode::Ends);
    // Asked before the thread exists: start() must not clear the request, or the run would go on
    // and the bounded wait below would fail.
    receiver.stop(false);
    EXPECT_TRUE(receiver.stop_requested());
    receiver.start();
    EXPECT_TRUE(receiver.wait(5000));
    EXPECT_TRUE(receiver.stop_requested());
}

TEST(VideoReceiver, DescribesItselfByClassAndAddress) {
    FakeReceiver receiver(QStringLiteral("ndi"), StopMode::Ends);
    const QString text = receiver.describe();
    EXPECT_TRUE(text.contains(u"FakeReceiver"_qs)) << text.toStdString();
    // The address is looked for in base 16 without a prefix, as QString::number writes it.
    EXPECT_TRUE(text.contains(QString::number(reinterpret_cast<quintptr>(&receiver), 16)))
        << text.toStdString();
}

}  // namespace
}  // namespace spotwright::video
