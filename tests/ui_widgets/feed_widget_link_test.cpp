// The preview's link to a receiver publishing from its own thread: attachment, the status link,
// polling, the poll timer's life with visibility and suspension, and remote mode.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <memory>

#include "core/json.h"
#include "fake_receivers.h"
#include "feed_widget_support.h"
#include "ui_widgets/feed_widget.h"

namespace spotwright::video {
namespace {

using testing::FakeReceiver;
using testing::Peer;
using testing::StopMode;
using testing::wait_for;

// The image numbered n: an 8x8 picture of the colour (n, 0, 0).
QImage numbered(int n) {
    return testing::solid(QSize(8, 8), QColor(n, 0, 0));
}
int number_of(const QImage& image) {
    return image.isNull() ? -1 : qRed(image.pixel(0, 0));
}

class CountingReceiver : public FakeReceiver {
public:
    CountingReceiver() : FakeReceiver(QStringLiteral("ndi"), StopMode::Ends) {}
    int status_links() const { return receivers(SIGNAL(status_changed(QString))); }
};

// A started receiver, ended and joined by the test.
struct Running {
    std::unique_ptr<CountingReceiver> receiver = std::make_unique<CountingReceiver>();
    Running() { receiver->start(); }
    ~Running() { end(); }
    void end() {
        if (!receiver) return;
        receiver->stop(true);
        receiver->wait(5000);
    }
    void publish(std::initializer_list<int> numbers) {
        std::vector<int> list(numbers);
        receiver->post([list](FakeReceiver& r) {
            for (int n : list) r.publish(numbered(n));
        });
        ASSERT_TRUE(receiver->sync());
    }
    // Sets the status on the receiver's thread and returns once it is emitted, without letting the
    // GUI thread deliver it.
    void status_unseen(const QString& text) {
        auto done = std::make_shared<std::atomic<bool>>(false);
        receiver->post([text, done](FakeReceiver& r) {
            r.status(text);
            *done = true;
        });
        while (!*done) QThread::msleep(1);
    }
    void status(const QString& text) {
        receiver->post([text](FakeReceiver& r) { r.status(text); });
        ASSERT_TRUE(receiver->sync());
    }
};

// A complete NDI record, so the status lines show the receiver's status itself.
core::Json ndi_config() {
    return core::parse_json(R"({"protocol": "ndi", "ndi": {"source_name": "Cam", "stream_name": "Main"}})");
}

QString shown_status(const VideoFeedPreviewWidget& w) {
    return Peer::status_lines(w).join(u'\n');
}

TEST(FeedWidgetLink, AttachingShowsConnectingAndPollsFromSequenceZero) {
    Running a;
    a.publish({1, 2});
    VideoFeedPreviewWidget w;
    w.set_config(ndi_config());
    EXPECT_EQ(shown_status(w), "No video feed configured.");
    w.attach_receiver(a.receiver.get());
    EXPECT_EQ(shown_status(w), "Connecting...");
    EXPECT_TRUE(Peer::timer(w).isActive());
    Peer::tick(w);
    EXPECT_EQ(Peer::last_seq(w), 2);
    EXPECT_EQ(number_of(w.display_frame_copy()), 2);

    // The same receiver again: still one status link, and the sequence starts over.
    w.attach_receiver(a.receiver.get());
    EXPECT_EQ(a.receiver->status_links(), 1);
    EXPECT_EQ(Peer::last_seq(w), 0);
    EXPECT_TRUE(w.display_frame_copy().isNull());
    Peer::tick(w);
    EXPECT_EQ(number_of(w.display_frame_copy()), 2);
    a.status(QStringLiteral("Live"));
    EXPECT_TRUE(wait_for([&] { return shown_status(w) == "Live"; }));

    // Attaching nothing: no feed, no poll, no link.
    w.attach_receiver(nullptr);
    EXPECT_EQ(shown_status(w), "No video feed configured.");
    EXPECT_FALSE(Peer::timer(w).isActive());
    EXPECT_EQ(a.receiver->status_links(), 0);
    EXPECT_TRUE(a.receiver->isRunning());
}

TEST(FeedWidgetLink, NewReceiverSilencesTheOldOneWhichKeepsRunning) {
    Running a;
    Running b;
    VideoFeedPreviewWidget w;
    w.set_config(ndi_config());
    w.attach_receiver(a.receiver.get());
    a.publish({7});
    Peer::tick(w);
    ASSERT_EQ(number_of(w.display_frame_copy()), 7);

    // A status of A still queued when B is attached never shows.
    a.status_unseen(QStringLiteral("A is late"));
    w.attach_receiver(b.receiver.get());
    a.status(QStringLiteral("A again"));
    QCoreApplication::processEvents();
    EXPECT_EQ(shown_status(w), "Connecting...");
    EXPECT_EQ(a.receiver->status_links(), 0);
    EXPECT_TRUE(a.receiver->isRunning());
    EXPECT_TRUE(w.display_frame_copy().isNull());

    Peer::tick(w);
    EXPECT_TRUE(w.display_frame_copy().isNull());
    // Several frames between two ticks: only the newest is taken.
    b.publish({3, 4, 5});
    a.publish({8});
    Peer::tick(w);
    EXPECT_EQ(Peer::last_seq(w), 3);
    EXPECT_EQ(number_of(w.display_frame_copy()), 5);
    b.status(QStringLiteral("B live"));
    EXPECT_TRUE(wait_for([&] { return shown_status(w) == "B live"; }));

    w.shutdown(false);
    EXPECT_TRUE(b.receiver->isRunning());
    EXPECT_FALSE(b.receiver->stop_requested());
    EXPECT_TRUE(w.display_frame_copy().isNull());
    EXPECT_EQ(b.receiver->status_links(), 0);
}

TEST(FeedWidgetLink, ReceiverDestroyedWhileAttachedCountsAsDetachedAtTheNextTick) {
    Running a;
    VideoFeedPreviewWidget w;
    w.attach_receiver(a.receiver.get());
    a.publish({9});
    Peer::tick(w);
    a.end();
    a.receiver.reset();

    Peer::tick(w);
    EXPECT_FALSE(Peer::timer(w).isActive());
    EXPECT_TRUE(w.display_frame_copy().isNull());
    EXPECT_EQ(Peer::last_seq(w), 0);
    w.set_paint_suspended(false);
    EXPECT_FALSE(Peer::timer(w).isActive());
    w.detach_receiver();
    w.attach_receiver(nullptr);
}

TEST(FeedWidgetLink, PollTimerFollowsVisibilityAndSuspension) {
    Running a;
    VideoFeedPreviewWidget w;
    EXPECT_EQ(Peer::timer(w).interval(), 33);
    EXPECT_EQ(w.minimumHeight(), 220);
    EXPECT_FALSE(Peer::timer(w).isActive());

    // Without a receiver the timer never runs.
    w.show();
    w.set_paint_suspended(true);
    w.set_paint_suspended(false);
    w.hide();
    w.show();
    EXPECT_FALSE(Peer::timer(w).isActive());

    w.attach_receiver(a.receiver.get());
    EXPECT_TRUE(Peer::timer(w).isActive());
    w.hide();
    EXPECT_FALSE(Peer::timer(w).isActive());
    w.show();
    EXPECT_TRUE(Peer::timer(w).isActive());

    // A show restarts the poll while painting is suspended.
    w.set_paint_suspended(true);
    EXPECT_FALSE(Peer::timer(w).isActive());
    w.hide();
    w.show();
    EXPECT_TRUE(Peer::timer(w).isActive());

    // Resuming while hidden starts it too.
    w.set_paint_suspended(true);
    w.hide();
    w.set_paint_suspended(false);
    EXPECT_TRUE(Peer::timer(w).isActive());

    // The real timer takes frames on its own.
    a.publish({4});
    EXPECT_TRUE(wait_for([&] { return number_of(w.display_frame_copy()) == 4; }));

    w.close();
    EXPECT_FALSE(Peer::timer(w).isActive());
    EXPECT_EQ(a.receiver->status_links(), 0);
    EXPECT_TRUE(a.receiver->isRunning());
}

TEST(FeedWidgetLink, RemoteModeTakesPushedFramesAndIgnoresTicks) {
    Running a;
    VideoFeedPreviewWidget w;
    const QImage pushed = numbered(100);

    w.push_remote_frame(pushed);  // outside remote mode: dropped
    EXPECT_TRUE(w.display_frame_copy().isNull());

    w.attach_receiver(a.receiver.get());
    a.publish({1});
    Peer::tick(w);
    w.set_remote_mode(true, QStringLiteral("Remote"));
    a.publish({2});
    Peer::tick(w);
    EXPECT_EQ(number_of(w.display_frame_copy()), 1);
    EXPECT_EQ(Peer::last_seq(w), 1);
    w.push_remote_frame(pushed);
    EXPECT_EQ(number_of(w.display_frame_copy()), 100);
    w.push_remote_frame(QImage());
    EXPECT_TRUE(w.display_frame_copy().isNull());
    EXPECT_TRUE(Peer::last_frame(w).isNull());

    // Leaving: the receiver published meanwhile, so its newest frame replaces the pushed one.
    w.push_remote_frame(pushed);
    w.set_remote_mode(false);
    Peer::tick(w);
    EXPECT_EQ(number_of(w.display_frame_copy()), 2);

    // Leaving without anything new: the pushed frame stays.
    w.set_remote_mode(true);
    w.push_remote_frame(pushed);
    w.set_remote_mode(false);
    Peer::tick(w);
    EXPECT_EQ(number_of(w.display_frame_copy()), 100);

    // Attaching and detaching empty the pushed frame.
    w.set_remote_mode(true);
    w.push_remote_frame(pushed);
    w.attach_receiver(a.receiver.get());
    EXPECT_TRUE(w.display_frame_copy().isNull());
    w.push_remote_frame(pushed);
    w.detach_receiver();
    EXPECT_TRUE(w.display_frame_copy().isNull());
}

}  // namespace
}  // namespace spotwright::video
