// tshark as a child process for the net tests: one capture on one interface of the test namespace,
// printing the chosen fields of every packet it keeps, '|'-separated. Header only (Qt Core).
//
// The capture's window of `seconds` opens when the test is ready to send (ready(), or
// ready_together() for several captures that watch one burst of traffic), not when tshark started:
// on a busy machine tshark can take seconds to start, and a window counted from its own start could
// be over before the test sent anything, or, of two captures started side by side, one could close
// before the other opened. At the window's end tshark is told to stop (SIGINT), and it prints every
// packet it took before it ends.
#pragma once

#include <signal.h>

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <thread>
#include <vector>

namespace spotwright::test {

class TsharkCapture {
public:
    using Clock = std::chrono::steady_clock;

    // `filter_args` are tshark's own (capture filter, dissector options, display filter). tshark ends
    // by itself long after the window, should the test never read its rows.
    TsharkCapture(const QString& iface, const QStringList& filter_args, const QStringList& fields,
                  int seconds)
        : _window(std::chrono::seconds(seconds)) {
        QStringList args = {"-i", iface,    "-n", "-a",         QString("duration:%1").arg(seconds + 300),
                            "-T", "fields", "-E", "separator=|"};
        args += filter_args;
        for (const QString& field : fields) args << "-e" << field;
        _process.start("tshark", args);
    }
    ~TsharkCapture() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    TsharkCapture(const TsharkCapture&) = delete;
    TsharkCapture& operator=(const TsharkCapture&) = delete;

    // Waits (generously) until tshark says its capture has started ("Capture started"; its earlier
    // "Capturing on" may come before the capture takes the first packet), and opens the window.
    bool ready() {
        if (!started()) return false;
        open_window();
        return true;
    }
    // The same for several captures, whose windows open together once the last of them is ready.
    static bool ready_together(std::initializer_list<TsharkCapture*> captures) {
        for (TsharkCapture* capture : captures)
            if (!capture->started()) return false;
        for (TsharkCapture* capture : captures) capture->open_window();
        return true;
    }
    // Whether the window is still open (and tshark still runs).
    bool running() const {
        return _process.state() != QProcess::NotRunning && (!_ends || Clock::now() < *_ends);
    }
    // The decoded rows, once the window has closed (waits for it; the same rows on every call).
    const std::vector<QList<QByteArray>>& rows() {
        if (_rows) return *_rows;
        if (_ends) std::this_thread::sleep_until(*_ends);
        if (_process.state() != QProcess::NotRunning)
            ::kill(static_cast<pid_t>(_process.processId()), SIGINT);
        _process.waitForFinished(20000);
        _stderr += _process.readAllStandardError();
        std::vector<QList<QByteArray>>& out = _rows.emplace();
        for (const QByteArray& line : _process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty()) out.push_back(line.trimmed().split('|'));
        }
        return out;
    }
    const QByteArray& errors() const { return _stderr; }

private:
    bool started() {
        const auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end) {
            _process.waitForReadyRead(100);
            _stderr += _process.readAllStandardError();
            if (_process.state() == QProcess::NotRunning) return false;
            if (_stderr.contains("Capture started")) return true;
        }
        return false;
    }
    void open_window() { _ends = Clock::now() + _window; }

    QProcess _process;
    Clock::duration _window;
    std::optional<Clock::time_point> _ends;  // none until ready
    QByteArray _stderr;
    std::optional<std::vector<QList<QByteArray>>> _rows;
};

}  // namespace spotwright::test
