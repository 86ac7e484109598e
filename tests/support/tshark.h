// tshark as a child process for the net tests: one capture on one interface of the test namespace,
// printing the chosen fields of every packet it keeps, '|'-separated. Header only (Qt Core).
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

namespace spotwright::test {

class TsharkCapture {
public:
    // `filter_args` are tshark's own (capture filter, dissector options, display filter).
    TsharkCapture(const QString& iface, const QStringList& filter_args, const QStringList& fields,
                  int seconds) {
        QStringList args = {"-i", iface,    "-n", "-a",         QString("duration:%1").arg(seconds),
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
    // "Capturing on" may come before the capture takes the first packet).
    bool ready() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            _process.waitForReadyRead(100);
            _stderr += _process.readAllStandardError();
            if (_stderr.contains("Capture started")) return true;
            if (_process.state() == QProcess::NotRunning) return false;
        }
        return false;
    }
    bool running() const { return _process.state() != QProcess::NotRunning; }
    // The decoded rows, once the capture has ended (the same rows on every call).
    const std::vector<QList<QByteArray>>& rows() {
        if (_rows) return *_rows;
        _process.waitForFinished(20000);
        std::vector<QList<QByteArray>>& out = _rows.emplace();
        for (const QByteArray& line : _process.readAllStandardOutput().split('\n')) {
            if (!line.trimmed().isEmpty()) out.push_back(line.trimmed().split('|'));
        }
        return out;
    }
    const QByteArray& errors() const { return _stderr; }

private:
    QProcess _process;
    QByteArray _stderr;
    std::optional<std::vector<QList<QByteArray>>> _rows;
};

}  // namespace spotwright::test
