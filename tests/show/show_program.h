// The built program itself, started as a show machine starts it: offscreen, in a temporary home,
// with a project file on its command line, inside the test's private network. Its session log is
// what the test reads of its inside.
#pragma once

#include <sys/prctl.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/temp_home.h"

namespace spotwright::show_test {

inline constexpr auto START_BOUND = std::chrono::seconds(60);  // a loaded machine starts slowly

// The build folder: SPOTWRIGHT_BUILD_DIR, else the one of this test program (which lies below it).
inline std::filesystem::path build_dir() {
    const QString dir = qEnvironmentVariable("SPOTWRIGHT_BUILD_DIR");
    if (!dir.isEmpty()) return dir.toStdString();
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString())
        .parent_path()
        .parent_path();
}

// A project file as the program writes it: the four bytes "SPW" 0x01, the container version 1, then
// the zlib-compressed UTF-8 JSON text, here exactly `json` (a hand-edited file may hold what no
// record writes, a key twice say).
inline void write_project_text(const std::filesystem::path& path, const std::string& json) {
    uLongf size = compressBound(static_cast<uLong>(json.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(json.data()),
              static_cast<uLong>(json.size()), Z_BEST_COMPRESSION);
    packed.resize(size);
    test::write_file(path, std::string("SPW\x01\x01", 5) + packed);
}

// The same with the JSON of the record.
inline void write_project_file(const std::filesystem::path& path, const core::Json& record) {
    write_project_text(path, core::dump_json(record));
}

// The environment the program starts in: this process's (the temporary home), offscreen unless a
// platform is named, as a show machine's start names one.
inline QProcessEnvironment program_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains("QT_QPA_PLATFORM")) environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

class ShowProgram {
public:
    ShowProgram() = default;
    ~ShowProgram() { stop(); }
    ShowProgram(const ShowProgram&) = delete;
    ShowProgram& operator=(const ShowProgram&) = delete;

    std::filesystem::path root() const { return _home.root(); }
    std::filesystem::path log_dir() const { return _home.app_data() / "logs"; }
    // Where the per-user data folder lands; a test may put a disk of its own there before start.
    std::filesystem::path data_dir() const { return _home.app_data(); }
    // The program's own folder in the temporary folder, where it goes when the data disk cannot take
    // its files.
    std::filesystem::path temp_app_data() const { return _home.temp_app_data(); }

    // The program's standard error goes to a file the test reads (errors()) instead of the test's
    // own: what it says when its data disk can take no log.
    void capture_errors() { _errors_file = _home.root() / "stderr.txt"; }
    std::string errors() const { return _errors_file ? test::read_file(*_errors_file) : std::string(); }
    // Waits until the standard error holds `text`.
    bool wait_for_error(const std::string& text, std::chrono::milliseconds bound) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (errors().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Starts the program with these arguments (a project path, say); true once it runs.
    bool start(const QStringList& args = {}) { return _start(args, nullptr); }
    // The same with the arguments' bytes as they are: a project whose name is no UTF-8, which
    // QProcess, handing its arguments over as text, would not pass on.
    bool start_with_bytes(const std::vector<std::string>& args) {
        return _start({}, std::make_shared<RawArguments>(args));
    }
    bool running() const { return _process && _process->state() == QProcess::Running; }
    // The running program's process id; 0 when it does not run.
    qint64 pid() const { return running() ? _process->processId() : 0; }
    // Starts another copy in the same home, as a second start on the show machine does, and waits
    // for it to end (it hands its arguments to the running one); true when it ended with code 0.
    bool start_another(const QStringList& args) const { return _start_another(args, nullptr); }
    bool start_another_with_bytes(const std::vector<std::string>& args) const {
        return _start_another({}, std::make_shared<RawArguments>(args));
    }
    // Quits it as the desktop does; true when it ended by itself within the bound.
    bool stop() {
        if (!running()) return true;
        _process->terminate();
        if (_process->waitForFinished(30000)) return true;
        _process->kill();
        _process->waitForFinished(5000);
        return false;
    }
    // How it ended: its exit code after a normal exit, -1 while it runs or after a crash.
    int exit_code() const {
        if (!_process || running() || _process->exitStatus() != QProcess::NormalExit) return -1;
        return _process->exitCode();
    }
    // Ends it at once, as a crash or a pulled power cord would (kill -9).
    void kill() {
        if (!running()) return;
        _process->kill();
        _process->waitForFinished(10000);
    }

    // Every session log, concatenated, also those kept in the temporary folder while the data folder
    // could not take them.
    std::string logs() const {
        std::string text;
        for (const auto& folder : {log_dir(), _home.temp_app_data() / "logs"}) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                if (entry.path().extension() == ".log") text += test::read_file(entry.path());
        }
        return text;
    }
    int count_in_logs(const std::string& text) const {
        const std::string all = logs();
        int count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
            ++count;
        return count;
    }
    // Waits until the logs hold `text` `times` times (the event loop of this test runs meanwhile).
    bool wait_for_log(const std::string& text, int times = 1,
                      std::chrono::milliseconds bound =
                          std::chrono::duration_cast<std::chrono::milliseconds>(START_BOUND)) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (count_in_logs(text) < times) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

private:
    // The program's path and arguments as the argument vector of a child process, made before the
    // fork (the child allocates nothing).
    struct RawArguments {
        explicit RawArguments(const std::vector<std::string>& args) : strings(args) {
            strings.insert(strings.begin(), (build_dir() / "spotwright").string());
            for (std::string& text : strings) argv.push_back(text.data());
            argv.push_back(nullptr);
        }
        std::vector<std::string> strings;
        std::vector<char*> argv;
    };
    // In the child, before QProcess would run the program with text arguments: runs it with the
    // raw ones instead (the environment is the test's, as QProcess's would be).
    static void exec_raw(const std::shared_ptr<RawArguments>& raw) {
        if (!raw) return;
        ::execv(raw->argv[0], raw->argv.data());
        ::_exit(127);
    }

    bool _start(const QStringList& args, std::shared_ptr<RawArguments> raw) {
        _process = std::make_unique<QProcess>();
        _process->setProcessEnvironment(program_environment());
        if (_errors_file) {
            _process->setStandardErrorFile(QString::fromStdString(_errors_file->string()), QIODevice::Append);
        } else {
            _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        // A test that dies (a failed assertion's abort) takes the program with it, rather than
        // leaving it to hold the test's output open until ctest's time-out.
        _process->setChildProcessModifier([raw] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            exec_raw(raw);
        });
        _process->start(QString::fromStdString((build_dir() / "spotwright").string()), args);
        return _process->waitForStarted(30000);
    }
    bool _start_another(const QStringList& args, std::shared_ptr<RawArguments> raw) const {
        QProcess another;
        another.setProcessEnvironment(program_environment());
        another.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (raw) another.setChildProcessModifier([raw] { exec_raw(raw); });
        another.start(QString::fromStdString((build_dir() / "spotwright").string()), args);
        return another.waitForFinished(60000) && another.exitStatus() == QProcess::NormalExit &&
               another.exitCode() == 0;
    }

    test::TempHome _home;
    std::optional<std::filesystem::path> _errors_file;
    std::unique_ptr<QProcess> _process;
};

}  // namespace spotwright::show_test
