// Races of ours, made the way the program's threads hand work and data to Qt, which the thread
// sanitizer must report whatever tests/sanitizers/tsan.supp says and however the hooks linked into this
// build (qt_core_memory.cpp, qt_thread_pool.cpp) keep Qt's own memory out of its sight:
// check_tsan_suppressions runs each case with and without that file and fails when a report does not
// come.
//
//   queued-lambda     a lambda queued to another thread's event loop writes a counter that this
//                     thread writes too;
//   queued-capture    the capture of such a lambda writes it as Qt destroys the queued call, after
//                     the lambda ran;
//   queued-argument   the argument of a queued signal, a type of ours, writes it as Qt copies the
//                     argument on the emitting thread and as Qt destroys the copy on the receiving one;
//   posted-event      an event of ours, posted, writes it as Qt destroys it after its delivery;
//   removed-event     the same, as Qt destroys it taken off the queue undelivered;
//   invoked-at-once   a lambda that QMetaObject::invokeMethod calls at once writes it;
//   copied-buffer     Qt Core copies a buffer of ours into a QByteArray while another thread writes it;
//   copied-pixels     Qt Gui copies an image over pixels of ours while another thread writes them;
//   appended-text     two threads append to one QString of ours: the first allocates its storage, the
//                     second grows it;
//   made-value        Qt makes a value of ours (QMetaType::create, as it copies a queued signal's
//                     argument) and another thread writes it, handed the value by nothing;
//   made-runnable     Qt makes a runnable of a lambda of ours (QRunnable::create, as a thread pool
//                     does) and another thread runs it, the lambda writing what it holds;
//   server-moved      a member of a class named as the tracker server is hands invokeMethod a lambda
//                     whose capture writes the counter as Qt moves it in, while another thread
//                     writes it: where a suppression written for the server's functors would match;
//   waited-condition  a wait condition of ours is destroyed after another thread waited on it, ordered
//                     by nothing;
//   moved-buffer      Qt Core moves the bytes of a QByteArray of ours (a remove in the middle) while
//                     another thread writes them: the one race here that the hooks hide, since every
//                     memmove Qt Core makes is out of sight (qt_core_memory.cpp); the check fails
//                     when it is reported, so the hook's limit is stated where it is.
//
// Each raced access is made in a function of its own, kept whole and apart from the others by the
// compiler (noipa), so a report names it. Every race is one because nothing the sanitizer knows of
// orders the two accesses; where two threads touching the same thing at the same time could corrupt
// it, the second waits for the first through a relaxed atomic, which orders them in time but not for
// the sanitizer.
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string_view>
#include <thread>

namespace {

// Raced on purpose: no lock, no atomic. One counter per function, so no two of them are the same code.
int g_lambda_counter = 0;
int g_capture_counter = 0;
int g_copy_counter = 0;
int g_argument_counter = 0;
int g_event_counter = 0;
int g_at_once_counter = 0;
std::array<char, 4096> g_buffer{};
std::array<std::uint32_t, 64 * 64> g_pixels{};
QString g_text;
int g_server_counter = 0;
constexpr std::size_t MOVED_SIZE = 4096;
QByteArray g_moved(MOVED_SIZE, 'x');

[[gnu::noipa]] void canary_bump_counter() {
    g_lambda_counter = g_lambda_counter + 1;
}

[[gnu::noipa]] void canary_drop_capture() {
    g_capture_counter = g_capture_counter + 1;
}

[[gnu::noipa]] void canary_copy_argument() {
    g_copy_counter = g_copy_counter + 1;
}

[[gnu::noipa]] void canary_drop_argument() {
    g_argument_counter = g_argument_counter + 1;
}

[[gnu::noipa]] void canary_drop_event() {
    g_event_counter = g_event_counter + 1;
}

[[gnu::noipa]] void canary_call_at_once() {
    g_at_once_counter = g_at_once_counter + 1;
}

[[gnu::noipa]] void canary_fill_buffer(char value) {
    for (std::size_t i = 0; i < g_buffer.size(); ++i) g_buffer[i] = static_cast<char>(value + i);
}

[[gnu::noipa]] qsizetype canary_copy_buffer() {
    return QByteArray(g_buffer.data(), static_cast<qsizetype>(g_buffer.size())).size();
}

[[gnu::noipa]] void canary_fill_pixels(std::uint32_t value) {
    for (std::size_t i = 0; i < g_pixels.size(); ++i) g_pixels[i] = value + static_cast<std::uint32_t>(i);
}

[[gnu::noipa]] qsizetype canary_copy_pixels() {
    const QImage over(reinterpret_cast<const uchar*>(g_pixels.data()), 64, 64, QImage::Format_ARGB32);
    return over.copy().sizeInBytes();
}

[[gnu::noipa]] void append_to_text(int count) {
    g_text.append(QString(count, QLatin1Char('x')));
}

// A report names the function of ours that called the innermost one of ours on its stack (here
// append_to_text, which calls into Qt), so the appends are made one call below these.
[[gnu::noipa]] void canary_start_text() {
    append_to_text(1);  // the text's storage is allocated
}

[[gnu::noipa]] void canary_grow_text() {
    append_to_text(4096);  // and reallocated, larger
}

// A value of ours whose copy leaves its stamp alone: what is written there later is the only write
// since Qt allocated the copy.
struct Stamped {
    Stamped() = default;
    Stamped(const Stamped& other) : armed(other.armed) {}
    Stamped& operator=(const Stamped&) = default;
    bool armed = false;
    alignas(8) std::array<std::uint64_t, 4> stamp;
};

[[gnu::noipa]] void canary_stamp_value(Stamped& value) {
    value.stamp[2] = value.stamp[2] + 1;
}

[[gnu::noipa]] void canary_count_run(int& runs) {
    runs = runs + 1;
}

[[gnu::noipa]] void canary_serve_client() {
    g_server_counter = g_server_counter + 1;
}

[[gnu::noipa]] void wait_on(QWaitCondition& condition, QMutex& mutex) {
    const QMutexLocker locker(&mutex);
    condition.wait(&mutex, 1);
}

[[gnu::noipa]] void destroy(QWaitCondition* condition) {
    delete condition;
}

// Named in a report one call above Qt, as the text's appends are.
[[gnu::noipa]] void canary_wait_condition(QWaitCondition& condition, QMutex& mutex) {
    wait_on(condition, mutex);
}

[[gnu::noipa]] void canary_destroy_condition(QWaitCondition* condition) {
    destroy(condition);
}

// The second half of the bytes, which each move of the first sixteen moves down.
[[gnu::noipa]] void canary_write_tail(char* bytes, char value) {
    for (std::size_t i = MOVED_SIZE / 2; i < MOVED_SIZE; ++i) bytes[i] = value;
}

// Within the array's room: Qt Core moves the bytes in place and neither allocates nor copies.
[[gnu::noipa]] void canary_move_buffer() {
    g_moved.remove(16, 16);
    g_moved.resize(MOVED_SIZE);
}

// Waits until `flag` is set: in time after the thread that set it, but not ordered after it for the
// sanitizer, which takes a relaxed atomic for no synchronisation.
void wait_unordered(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
}

// A thread with an event loop and an object living in it, both gone at the end of the scope.
class LoopThread {
public:
    LoopThread() {
        _thread.start();
        _target.moveToThread(&_thread);
    }
    ~LoopThread() {
        _thread.quit();
        _thread.wait();
    }
    QObject& target() { return _target; }

private:
    QThread _thread;
    QObject _target;
};

void queued_lambda() {
    LoopThread worker;
    std::atomic<bool> ran{false};
    QMetaObject::invokeMethod(
        &worker.target(),
        [&ran] {
            canary_bump_counter();
            ran.store(true);
        },
        Qt::QueuedConnection);
    canary_bump_counter();  // after the post and before the wait: ordered by nothing
    while (!ran.load()) QThread::yieldCurrentThread();
}

// Writes the counter when it is destroyed, unless it was moved from.
class Capture {
public:
    explicit Capture(std::atomic<bool>& dropped) : _dropped(&dropped) {}
    Capture(const Capture&) = delete;
    Capture(Capture&& other) noexcept : _dropped(other._dropped) { other._dropped = nullptr; }
    Capture& operator=(const Capture&) = delete;
    Capture& operator=(Capture&&) = delete;
    ~Capture() {
        if (!_dropped) return;
        canary_drop_capture();
        _dropped->store(true, std::memory_order_relaxed);
    }

private:
    std::atomic<bool>* _dropped;
};

void queued_capture() {
    LoopThread worker;
    std::atomic<bool> posted{false};
    std::atomic<bool> dropped{false};
    // The lambda waits until the post is over, so the worker lets go of the queued call last and its
    // capture is destroyed there.
    QMetaObject::invokeMethod(
        &worker.target(), [capture = Capture(dropped), &posted] { wait_unordered(posted); },
        Qt::QueuedConnection);
    canary_drop_capture();
    posted.store(true, std::memory_order_relaxed);
    wait_unordered(dropped);
}

}  // namespace

// A type of ours as a queued signal's argument: its copy constructor and destructor write the counter.
class Marked {
public:
    Marked() = default;
    Marked(const Marked& other) : _armed(other._armed) {
        if (_armed) canary_copy_argument();
    }
    Marked& operator=(const Marked&) = default;
    ~Marked() {
        if (_armed) canary_drop_argument();
    }
    void arm() { _armed = true; }

private:
    bool _armed = false;
};

class Emitter : public QObject {
    Q_OBJECT

signals:
    void marked(const Marked& value);
};

namespace {

void queued_argument() {
    LoopThread worker;
    Emitter emitter;
    std::atomic<bool> delivered{false};
    QObject::connect(
        &emitter, &Emitter::marked, &worker.target(),
        [&delivered](const Marked&) { delivered.store(true, std::memory_order_relaxed); },
        Qt::QueuedConnection);
    Marked value;
    value.arm();
    // Qt copies the argument here, on this thread, while another writes the counter; the worker
    // destroys the copy once its slot ran, while this thread writes it.
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        canary_copy_argument();
        written.store(true, std::memory_order_relaxed);
    });
    wait_unordered(written);
    emit emitter.marked(value);
    wait_unordered(delivered);
    canary_drop_argument();
    writer.join();
    worker.target().thread()->quit();
    worker.target().thread()->wait();  // the copy is destroyed before the loop ends
}

// Writes the counter when it is destroyed.
class MarkedEvent : public QEvent {
public:
    MarkedEvent() : QEvent(QEvent::User) {}
    ~MarkedEvent() override { canary_drop_event(); }
};

// An event of ours posted to an object of this thread is destroyed by Qt here, delivered
// (sendPostedEvents) or taken off the queue (removePostedEvents), while another thread writes the
// counter.
void posted_event(bool deliver) {
    QObject target;
    QCoreApplication::postEvent(&target, new MarkedEvent);
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        canary_drop_event();
        written.store(true, std::memory_order_relaxed);
    });
    wait_unordered(written);
    if (deliver) {
        QCoreApplication::sendPostedEvents(&target, QEvent::User);
    } else {
        QCoreApplication::removePostedEvents(&target, QEvent::User);
    }
    writer.join();
}

void invoked_at_once() {
    QObject target;
    std::atomic<bool> written{false};
    std::thread writer([&written] {
        canary_call_at_once();
        written.store(true, std::memory_order_relaxed);
    });
    wait_unordered(written);
    QMetaObject::invokeMethod(
        &target, [] { canary_call_at_once(); }, Qt::DirectConnection);
    writer.join();
}

void copied_buffer() {
    std::thread writer([] {
        for (int i = 0; i < 64; ++i) canary_fill_buffer(static_cast<char>(i));
    });
    for (int i = 0; i < 64; ++i) canary_copy_buffer();
    writer.join();
}

void copied_pixels() {
    std::thread writer([] {
        for (std::uint32_t i = 0; i < 64; ++i) canary_fill_pixels(i);
    });
    for (int i = 0; i < 64; ++i) canary_copy_pixels();
    writer.join();
}

void appended_text() {
    std::atomic<bool> started{false};
    std::thread first([&started] {
        canary_start_text();
        started.store(true, std::memory_order_relaxed);
    });
    wait_unordered(started);
    canary_grow_text();
    first.join();
}

// Waits until `slot` holds a pointer and returns it: not ordered after the thread that stored it.
template <typename Value>
Value* wait_for_pointer(const std::atomic<Value*>& slot) {
    Value* value = nullptr;
    while ((value = slot.load(std::memory_order_relaxed)) == nullptr) QThread::yieldCurrentThread();
    return value;
}

void made_value() {
    std::atomic<Stamped*> made{nullptr};
    std::thread writer([&made] { canary_stamp_value(*wait_for_pointer(made)); });
    const Stamped value{};
    made.store(static_cast<Stamped*>(QMetaType::fromType<Stamped>().create(&value)),
               std::memory_order_relaxed);
    writer.join();
    QMetaType::fromType<Stamped>().destroy(made.load());
}

void made_runnable() {
    std::atomic<QRunnable*> made{nullptr};
    std::thread runner([&made] { wait_for_pointer(made)->run(); });
    // Small enough for std::function to hold in place, inside the runnable Qt allocates.
    made.store(QRunnable::create([runs = 0]() mutable { canary_count_run(runs); }),
               std::memory_order_relaxed);
    runner.join();
    delete made.load();
}

// Writes the counter as it is moved.
class Served {
public:
    Served() = default;
    Served(const Served&) = delete;
    Served(Served&&) noexcept { canary_serve_client(); }
    Served& operator=(const Served&) = delete;
    Served& operator=(Served&&) = delete;
    ~Served() = default;
};

}  // namespace

// Named as the tracker server is, in a program of its own that has no server.
namespace spotwright::remote {

class RemoteTrackerServer {
public:
    // A functor of the server's own (the toolchain leaves the name of an invokeMethod of a lambda
    // mangled, which no suppression matches).
    struct Serve {
        Served served;
        void operator()() const {}
    };

    // Qt's invokeMethod moves the functor, and so what it holds, into the call it makes, while another
    // thread writes the counter.
    static void hand_over() {
        QObject target;
        std::atomic<bool> written{false};
        std::thread writer([&written] {
            canary_serve_client();
            written.store(true, std::memory_order_relaxed);
        });
        wait_unordered(written);
        QMetaObject::invokeMethod(&target, Serve(), Qt::DirectConnection);
        writer.join();
    }
};

}  // namespace spotwright::remote

namespace {

void waited_condition() {
    auto* condition = new QWaitCondition;
    QMutex mutex;
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        canary_wait_condition(*condition, mutex);
        waited.store(true, std::memory_order_relaxed);
    });
    wait_unordered(waited);
    canary_destroy_condition(condition);
    waiter.join();
}

void moved_buffer() {
    char* const bytes = g_moved.data();
    std::thread writer([bytes] {
        for (int i = 0; i < 64; ++i) canary_write_tail(bytes, static_cast<char>('a' + i % 26));
    });
    for (int i = 0; i < 64; ++i) canary_move_buffer();
    writer.join();
}

const std::map<std::string_view, std::function<void()>> CASES = {
    {"queued-lambda", queued_lambda},
    {"queued-capture", queued_capture},
    {"queued-argument", queued_argument},
    {"posted-event", [] { posted_event(true); }},
    {"removed-event", [] { posted_event(false); }},
    {"invoked-at-once", invoked_at_once},
    {"copied-buffer", copied_buffer},
    {"copied-pixels", copied_pixels},
    {"appended-text", appended_text},
    {"made-value", made_value},
    {"made-runnable", made_runnable},
    {"server-moved", spotwright::remote::RemoteTrackerServer::hand_over},
    {"waited-condition", waited_condition},
    {"moved-buffer", moved_buffer},
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto found = CASES.find(argc > 1 ? argv[1] : "");
    if (found == CASES.end()) {
        std::fprintf(stderr, "usage: %s CASE, one of:", argv[0]);
        for (const auto& [name, run] : CASES) std::fprintf(stderr, " %.*s", int(name.size()), name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    found->second();
    return 0;
}

#include "tsan_canary.moc"
