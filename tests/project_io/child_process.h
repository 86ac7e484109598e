// Starting a test's helper program (built beside the test executable) with the write end of a pipe
// as one of its file descriptors.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace spotwright::project_io::testing {

inline std::filesystem::path helper_program(const char* name) {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

// Starts `program` with `args`; the child writes into a pipe through its descriptor `child_fd`.
// Returns the child's pid and the read end of that pipe.
inline std::pair<pid_t, int> start_with_pipe(const std::filesystem::path& program,
                                             const std::vector<std::string>& args, int child_fd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
    }
    return {pid, fds[0]};
}

}  // namespace spotwright::project_io::testing
