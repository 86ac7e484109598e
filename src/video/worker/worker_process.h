// One worker child: a fresh run of this executable (/proc/self/exe, no shell, no PATH search) with
// the worker argument, its kind, the parent's pid and a few numbers (descriptors and sizes), never
// configuration. The child dies with the thread that spawned it (PR_SET_PDEATHSIG, SIGKILL), so
// spawn it from the thread that owns it for its whole life.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace spotwright::video::worker {

// The first descriptor number a child finds its inherited blocks on (then 4, 5, ...).
inline constexpr int FIRST_CHILD_FD = 3;

// Waits of the stop sequence, in seconds: after the stop message, after terminate, after kill.
struct StopWaits {
    double after_stop;
    double after_terminate;
    double after_kill;
};

class WorkerProcess {
public:
    WorkerProcess() = default;
    // Starts `kind` with the descriptors `fds` placed on FIRST_CHILD_FD onwards (all other
    // descriptors but 0, 1 and 2 closed) and `args` after the parent's pid. Throws std::system_error
    // when the process cannot be started.
    static WorkerProcess spawn(const std::string& kind, const std::vector<int>& fds,
                               const std::vector<std::string>& args);
    // The same start for another program (an external reader such as ffmpeg): `path` must be
    // absolute (no PATH search), `args` is its whole argument vector, and `stdout_fd` and
    // `stderr_fd`, when given, become its standard output and standard error.
    static WorkerProcess spawn_program(const std::string& path, const std::vector<std::string>& args,
                                       const std::vector<int>& fds, int stdout_fd = -1, int stderr_fd = -1);

    WorkerProcess(WorkerProcess&& other) noexcept;
    WorkerProcess& operator=(WorkerProcess&& other) noexcept;
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;
    // A child still running is killed and reaped.
    ~WorkerProcess();

    bool started() const { return _pid > 0; }
    pid_t pid() const { return _pid; }
    // A descriptor that turns readable when the child ends (-1 where the system has none): a thread
    // waiting on other things notices the end at once.
    int end_fd() const { return _pidfd; }
    bool alive();
    // Waits for the end at most `seconds`; true when it has ended.
    bool wait_for(double seconds);
    // The exit status once ended: the exit code, or minus the signal number that ended it.
    std::optional<int> exit_code() const { return _exit_code; }
    void terminate();
    void kill();
    // Terminate after `after_stop` unless ended, kill after `after_terminate`, then wait at most
    // `after_kill`. True when the child has ended.
    bool finish(const StopWaits& waits);

private:
    bool _reap(bool block);
    void _release();
    pid_t _pid = -1;
    int _pidfd = -1;
    std::optional<int> _exit_code;
};

}  // namespace spotwright::video::worker
