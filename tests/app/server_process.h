// Drives the built executable as a black box: each test gets a temporary home (HOME, XDG folders,
// TMPDIR) that its server processes inherit, and reads what they leave there.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_home.h"

namespace spotwright::test {

inline constexpr int START_TIMEOUT_MS = 30000;
inline constexpr const char* WINDOW_LOADED =
    "QmlAppEngine: root loaded from ServerWindow.qml - 1 root object(s)";

// The build folder: SPOTWRIGHT_BUILD_DIR, else the folder of this test program, which the build puts
// beside the executable.
inline std::filesystem::path build_dir() {
    const QString dir = qEnvironmentVariable("SPOTWRIGHT_BUILD_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir).toStdString();
}

inline std::filesystem::path server_executable() {
    return build_dir() / "spotwright";
}

class ServerHome {
public:
    std::filesystem::path log_dir() const { return home.app_data() / "logs"; }
    std::filesystem::path marker() const { return log_dir() / ".session_active"; }
    std::filesystem::path lock_file() const { return home.app_data() / "runtime" / "locks" / "server.lock"; }

    // Starts the server (or another copy of the executable) in this home, in `folder` when one is given.
    std::unique_ptr<QProcess> start(const QStringList& args = {}, const std::filesystem::path& program = {},
                                    const std::filesystem::path& folder = {}) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());  // the temporary home
        if (!folder.empty()) process->setWorkingDirectory(QString::fromStdString(folder.string()));
        const std::filesystem::path exe = program.empty() ? server_executable() : program;
        process->start(QString::fromStdString(exe.string()), args);
        process->waitForStarted(START_TIMEOUT_MS);
        return process;
    }

    // Every session file's text, concatenated.
    std::string all_logs() const {
        std::string text;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(log_dir(), ec)) {
            if (entry.path().extension() == ".log") text += read_file(entry.path());
        }
        return text;
    }

    int count_in_logs(const std::string& text) const {
        const std::string logs = all_logs();
        int count = 0;
        for (auto pos = logs.find(text); pos != std::string::npos; pos = logs.find(text, pos + text.size()))
            ++count;
        return count;
    }

    // Waits until some session file holds `text`.
    bool wait_for_log(const std::string& text, int timeout_ms = START_TIMEOUT_MS) const {
        return QTest::qWaitFor([&] { return count_in_logs(text) > 0; }, timeout_ms);
    }

    std::string marker_text() const { return read_file(marker()); }

    TempHome home;
};

inline constexpr const char* CRASH_RECOVERY = "Confirmation requested: Crash Recovery - Export Logs";

// Ends a server the way the desktop asks a program to quit (SIGTERM) and returns its exit code.
inline int quit(QProcess& server) {
    server.terminate();
    EXPECT_TRUE(server.waitForFinished(START_TIMEOUT_MS));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    return server.exitCode();
}

// The "pid=" line a server writes into its marker.
inline std::string pid_line(const QProcess& process) {
    return "pid=" + std::to_string(process.processId()) + "\n";
}

}  // namespace spotwright::test
