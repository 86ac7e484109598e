/*
 * Finds an ffmpeg that can read SRT by running candidates with -protocols and searching what they
 * print, and starts the reader process whose output the worker reads. Candidates are tried in
 * order and the first that passes wins; the ownership and permission check comes before the probe,
 * so a file that fails it is not run. Nothing is cached, so a search may block for seconds.
 */
#include "video/stream/ffmpeg_search.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "core/log/log.h"
#include "video/worker/worker_process.h"

namespace spotwright::video::stream {

namespace {

auto& LOG = core::log::get_logger("video.srt");

constexpr std::array<const char*, 2> FIXED_CANDIDATES = {"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg"};
constexpr double REAP_SECS = 0.2;

class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    Fd(Fd&& other) noexcept : _fd(other._fd) { other._fd = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return _fd; }
    void reset() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe make_pipe() {
    int fds[2];
    // Close-on-exec keeps these ends out of other programs this process starts; a stray copy of
    // the write end would hold back end-of-file after ffmpeg has exited.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Why `path` may not be run: the file or its folder can be changed by others, or it belongs to
// another user than root or ours. Empty when it may.
std::string untrusted_reason(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return "cannot be resolved";
    const std::string real = resolved;
    struct stat file {};
    if (::stat(real.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return "not a regular file";
    // The folder counts too, because whoever can write to it can swap the file. For /ffmpeg the
    // slash is at 0, and raising the length to 1 gives "/" instead of an empty path.
    const std::string folder = real.substr(0, std::max<std::size_t>(real.rfind('/'), 1));
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) return "folder cannot be read";
    const uid_t me = ::geteuid();
    for (const auto& [what, st] : {std::pair{"file", file}, std::pair{"folder", dir}}) {
        if (st.st_uid != 0 && st.st_uid != me) return std::string(what) + " belongs to another user";
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " can be written by others";
    }
    return {};
}

// Runs `path -protocols` and returns standard output followed by standard error. Throws on a
// failure to run it and after the time-out (the probe is killed then).
std::string probe(const std::string& path) {
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    worker::WorkerProcess process = worker::WorkerProcess::spawn_program(path, {path, "-protocols"}, {},
                                                                         out.write.get(), err.write.get());
    // The parent's copies must go, or the reads below would see no end-of-file when the child
    // exits and the probe would run into its time-out.
    out.write.reset();
    err.write.reset();
    std::string texts[2];
    bool open[2] = {true, true};
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(FFMPEG_PROBE_TIMEOUT_SECS);
    while (open[0] || open[1]) {
        // Whole milliseconds, rounded down: with 0.4 ms left the count is 0 and the probe times
        // out. So poll gets no negative value, which would make it wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            process.kill();
            process.wait_for(REAP_SECS);
            throw std::runtime_error("probe timed out");
        }
        // Both pipes are watched together, since a child blocked on a full one could not go on. A
        // finished pipe is passed as -1, which poll ignores, leaving its revents at 0.
        pollfd fds[2] = {{open[0] ? out.read.get() : -1, POLLIN, 0},
                         {open[1] ? err.read.get() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i].append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                open[i] = false;
            }
        }
    }
    // The exit status does not matter; the process is reaped (killed if it lingers).
    if (!process.wait_for(FFMPEG_PROBE_TIMEOUT_SECS)) {
        process.kill();
        process.wait_for(REAP_SECS);
    }
    return texts[0] + texts[1];
}

class PipeProcess final : public ExternalProcess {
public:
    PipeProcess(worker::WorkerProcess process, Fd output)
        : _process(std::move(process)), _output(std::move(output)) {}
    // Lends the descriptor, which this object closes when destroyed: callers must neither close it
    // nor use it afterwards.
    int output_fd() const override { return _output.get(); }
    void terminate() override { _process.terminate(); }
    void kill() override { _process.kill(); }
    bool exited() override { return !_process.alive(); }
    bool wait(double seconds) override { return _process.wait_for(seconds); }

private:
    worker::WorkerProcess _process;
    Fd _output;
};

}  // namespace

std::vector<std::string> ffmpeg_candidates() {
    std::vector<std::string> candidates;
    const char* path = std::getenv("PATH");
    const std::string entries = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= entries.size()) {
        // Without a further colon, find gives npos and min takes the text's end. For
        // "/usr/bin:bin" end is 8, then 12; start becomes 13, past the size, and the loop stops.
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        const std::string folder = entries.substr(start, end - start);
        start = end + 1;
        // Relative and empty entries would name whatever the current folder holds.
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + "ffmpeg";
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            candidates.push_back(candidate);
            break;
        }
    }
    // The fixed paths go in unchecked, so find_ffmpeg_with_srt() tests each for a regular file.
    // One that PATH already gave is listed twice.
    candidates.insert(candidates.end(), FIXED_CANDIDATES.begin(), FIXED_CANDIDATES.end());
    return candidates;
}

bool names_srt(const std::string& probe_output) {
    // The bounds keep srtp from matching, while a line with just srt does. The pattern is compiled
    // once, on the first call.
    static const std::regex WORD("(^|[^A-Za-z0-9_])srt($|[^A-Za-z0-9_])");
    return std::regex_search(probe_output, WORD);
}

std::optional<std::string> find_ffmpeg_with_srt() {
    for (const std::string& candidate : ffmpeg_candidates()) {
        struct stat st {};
        if (candidate.empty() || ::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string reason = untrusted_reason(candidate);
        if (!reason.empty()) {
            LOG.debug("ffmpeg probe failed for {} ({})", candidate, reason);
            continue;
        }
        try {
            if (names_srt(probe(candidate))) return candidate;
        } catch (const std::exception& error) {
            LOG.debug("ffmpeg probe failed for {} ({})", candidate, error.what());
        }
    }
    return std::nullopt;
}

std::optional<std::string> ProcessExternalReader::find_ffmpeg_with_srt() {
    return stream::find_ffmpeg_with_srt();
}

std::unique_ptr<ExternalProcess> ProcessExternalReader::start(const std::string& program,
                                                              const std::vector<std::string>& args) {
    Pipe out = make_pipe();
    // Standard error is discarded because nothing here reads it; on an unread pipe ffmpeg could
    // fill the buffer and block.
    Fd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (null_fd.get() < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
    worker::WorkerProcess process =
        worker::WorkerProcess::spawn_program(program, args, {}, out.write.get(), null_fd.get());
    out.write.reset();
    return std::make_unique<PipeProcess>(std::move(process), std::move(out.read));
}

}  // namespace spotwright::video::stream
