// Waiting in a test for what the event loop brings about. QtTest's QTRY_ macros report to QtTest,
// which a GoogleTest test never hears from, so a test checks what this returns with EXPECT_TRUE or
// ASSERT_TRUE instead. Header only (Qt Core).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <chrono>
#include <functional>

namespace spotwright::test {

// Processes events, deferred deletes too, until `done` holds or `bound` has passed; returns `done()`.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace spotwright::test
