/*
 * Starts a child program with a chosen set of descriptors, watches for its end and stops it step
 * by step. spawn builds a worker command line and passes it to spawn_program, which forks;
 * exec_child then arranges descriptors and signals and executes the program. In the parent, _reap
 * is the one place that collects the exit status, and alive, wait_for, finish and the destructor
 * rely on it.
 */
#include "video/worker/worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "video/worker/dispatch.h"

extern char** environ;

namespace spotwright::video::worker {

namespace {

constexpr const char* SELF_EXE = "/proc/self/exe";
// Where inherited descriptors are parked while they are moved onto their fixed numbers.
constexpr int PARK_FD = 64;
// Setup errors in the child surface only as this exit status, since spawn_program has returned by
// then or will return normally.
constexpr int CHILD_SETUP_FAILED = 127;

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(pid_t parent, const char* path, const std::vector<int>& fds, int stdout_fd,
                             int stderr_fd, char* const* argv) {
    // Armed before the parent check below, so a parent that dies at any point is noticed by one or
    // the other.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(CHILD_SETUP_FAILED);
    // The parent may have died before the death signal was armed.
    if (::getppid() != parent) ::_exit(CHILD_SETUP_FAILED);
    if (stdout_fd >= 0 && ::dup2(stdout_fd, STDOUT_FILENO) < 0) ::_exit(CHILD_SETUP_FAILED);
    if (stderr_fd >= 0 && ::dup2(stderr_fd, STDERR_FILENO) < 0) ::_exit(CHILD_SETUP_FAILED);
    // Large enough because spawn_program refuses more than 8 descriptors.
    int parked[16];
    const int count = static_cast<int>(fds.size());
    for (int i = 0; i < count; ++i) {
        // Copying straight to the targets could overwrite a source still needed: for fds {4, 3},
        // placing 4 on 3 destroys the second. The copies start above every target, at 69 for two
        // descriptors.
        parked[i] = ::fcntl(fds[static_cast<std::size_t>(i)], F_DUPFD, PARK_FD + FIRST_CHILD_FD + count);
        if (parked[i] < 0) ::_exit(CHILD_SETUP_FAILED);
    }
    for (int i = 0; i < count; ++i) {
        // dup2 clears close-on-exec on the copy.
        if (::dup2(parked[i], FIRST_CHILD_FD + i) < 0) ::_exit(CHILD_SETUP_FAILED);
    }
    // Closes the parked copies and everything else inherited. The loop covers kernels without
    // close_range, up to descriptor 4095.
    if (::syscall(SYS_close_range, FIRST_CHILD_FD + count, ~0U, 0) != 0) {
        for (int fd = FIRST_CHILD_FD + count; fd < 4096; ++fd) ::close(fd);
    }
    // A fresh run: default signal dispositions and nothing blocked, whatever the spawning thread had.
    for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) ::signal(signal_number, SIG_DFL);
    // The signal mask survives execve, so a signal blocked in the spawning thread would stay
    // blocked in the child.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(path, argv, environ);
    ::_exit(CHILD_SETUP_FAILED);
}

}  // namespace

WorkerProcess WorkerProcess::spawn(const std::string& kind, const std::vector<int>& fds,
                                   const std::vector<std::string>& args) {
    // The pid lets run_worker_child compare its parent with the process that started it.
    std::vector<std::string> argv = {SELF_EXE, WORKER_ARG, kind, std::to_string(::getpid())};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn_program(SELF_EXE, argv, fds);
}

WorkerProcess WorkerProcess::spawn_program(const std::string& path, const std::vector<std::string>& args,
                                           const std::vector<int>& fds, int stdout_fd, int stderr_fd) {
    if (fds.size() > 8) throw std::system_error(EINVAL, std::generic_category(), "too many descriptors");
    if (path.empty() || path[0] != '/' || args.empty()) {
        throw std::system_error(EINVAL, std::generic_category(), "program path must be absolute");
    }
    const pid_t parent = ::getpid();
    // Everything the child needs is built before fork.
    std::vector<std::string> texts = args;
    // These pointers refer into texts, which must stay unchanged until the exec; execve needs the
    // closing null.
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) exec_child(parent, path.c_str(), fds, stdout_fd, stderr_fd, argv.data());

    WorkerProcess process;
    process._pid = pid;
    // Where the call fails this stays -1 and wait_for naps between checks instead of polling.
    process._pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (process._pidfd >= 0) ::fcntl(process._pidfd, F_SETFD, FD_CLOEXEC);
    return process;
}

// The source is left as not started, so its destructor does not kill the child that moved away.
WorkerProcess::WorkerProcess(WorkerProcess&& other) noexcept
    : _pid(std::exchange(other._pid, -1)),
      _pidfd(std::exchange(other._pidfd, -1)),
      _exit_code(std::exchange(other._exit_code, std::nullopt)) {}

WorkerProcess& WorkerProcess::operator=(WorkerProcess&& other) noexcept {
    if (this != &other) {
        _release();
        _pid = std::exchange(other._pid, -1);
        _pidfd = std::exchange(other._pidfd, -1);
        _exit_code = std::exchange(other._exit_code, std::nullopt);
    }
    return *this;
}

WorkerProcess::~WorkerProcess() {
    _release();
}

void WorkerProcess::_release() {
    if (_pid > 0 && !_exit_code) {
        kill();
        // Blocks until the child is gone, so no zombie remains; SIGKILL cannot be caught or
        // ignored.
        _reap(true);
    }
    if (_pidfd >= 0) ::close(_pidfd);
    _pidfd = -1;
    _pid = -1;
}

// True means there is nothing left to wait for. The status is kept after the first success,
// because the system may give the pid to another process once it is collected.
bool WorkerProcess::_reap(bool block) {
    if (_pid <= 0) return true;
    if (_exit_code) return true;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(_pid, &status, block ? 0 : WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return false;
    if (rc < 0) {
        // Reaped elsewhere: the status is unknown.
        _exit_code = -1;
        return true;
    }
    if (WIFEXITED(status)) {
        _exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // An exit with 3 is stored as 3, an end by SIGKILL as -9.
        _exit_code = -WTERMSIG(status);
    } else {
        return false;
    }
    return true;
}

// Asking also collects an ended child, which is what fills exit_code.
bool WorkerProcess::alive() {
    return _pid > 0 && !_reap(false);
}

bool WorkerProcess::wait_for(double seconds) {
    if (!alive()) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // The poll result is not needed: after a timeout, a signal or a real end, _reap decides.
        if (_pidfd >= 0) {
            pollfd entry{_pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left > 5 ? 5 : (left > 0 ? left : 0)));
        }
        // Checked before the deadline, so a child that ends during the last wait still counts as
        // ended.
        if (_reap(false)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

// alive comes first so that a child that has already ended is collected rather than signalled.
void WorkerProcess::terminate() {
    if (alive()) ::kill(_pid, SIGTERM);
}

void WorkerProcess::kill() {
    if (_pid > 0 && !_exit_code) ::kill(_pid, SIGKILL);
}

// The caller sends its stop message beforehand, as the first wait only gives it time to work. With
// waits of 2, 1 and 1 seconds, SIGTERM comes after 2, SIGKILL after 3, and false is returned after
// about 4.
bool WorkerProcess::finish(const StopWaits& waits) {
    if (alive()) wait_for(waits.after_stop);
    if (alive()) {
        terminate();
        wait_for(waits.after_terminate);
    }
    if (alive()) {
        kill();
        wait_for(waits.after_kill);
    }
    return !alive();
}

}  // namespace spotwright::video::worker
