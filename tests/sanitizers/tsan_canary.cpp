// Races of ours, made the way the program's threads hand work and data to Qt, which the thread
// sanitizer must report whatever tests/sanitizers/tsan.supp says: check_tsan_suppressions runs each
// case under that file and fails when the report does not come.
//
//   queued-lambda  a lambda queued to another thread's event loop writes a counter that this thread
//                  writes too, unguarded;
//   copied-buffer  Qt Core copies a buffer of ours into a QByteArray while another thread writes it.
//
// Each raced access is made in a function of its own, so a report names it.
#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <thread>

namespace {

int g_counter = 0;  // raced on purpose: no lock, no atomic
std::array<char, 4096> g_buffer{};

[[gnu::noinline]] void canary_bump_counter() {
    g_counter = g_counter + 1;
}

[[gnu::noinline]] void canary_fill_buffer(char value) {
    for (std::size_t i = 0; i < g_buffer.size(); ++i) g_buffer[i] = static_cast<char>(value + i);
}

[[gnu::noinline]] qsizetype canary_copy_buffer() {
    return QByteArray(g_buffer.data(), static_cast<qsizetype>(g_buffer.size())).size();
}

void queued_lambda() {
    QThread worker;
    worker.start();
    QObject target;
    target.moveToThread(&worker);
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(
        &target,
        [&ran] {
            canary_bump_counter();
            ran.store(true);
        },
        Qt::QueuedConnection);
    canary_bump_counter();  // after the post and before the wait: ordered by nothing
    while (!ran.load()) QThread::yieldCurrentThread();
    worker.quit();
    worker.wait();
}

void copied_buffer() {
    std::thread writer([] {
        for (int i = 0; i < 64; ++i) canary_fill_buffer(static_cast<char>(i));
    });
    for (int i = 0; i < 64; ++i) canary_copy_buffer();
    writer.join();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string_view which = argc > 1 ? argv[1] : "";
    if (which == "queued-lambda") {
        queued_lambda();
    } else if (which == "copied-buffer") {
        copied_buffer();
    } else {
        std::fprintf(stderr, "usage: %s queued-lambda|copied-buffer\n", argv[0]);
        return 2;
    }
    return 0;
}
