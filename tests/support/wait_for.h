// The tests' one wait for what the event loop or another thread brings about. QtTest's QTRY_ macros
// report to QtTest, which a GoogleTest test never hears from, so a test checks what this returns with
// EXPECT_TRUE or ASSERT_TRUE instead. Header only (Qt Core).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <functional>

namespace spotwright::test {

// Checks `done` until it holds or `bound` has passed; returns `done()`. Between two checks it handles
// the calling thread's events for up to 10 ms, those they post on the way among them, and the deferred
// deletes, so what a delivery sets off has run by the time `done` holds; then it rests 1 ms. The bound
// only counts when the wait fails, so it is wide; a wait meant to fail passes a short one.
inline bool wait_for(const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done()) return true;
        QThread::msleep(1);
    }
}

}  // namespace spotwright::test
