// The threads of this process as the system's tools show them (top -H, a debugger): their names
// from /proc/self/task/*/comm. Linux.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace spotwright::test {

// Whether a thread of this process is named `name`.
inline bool has_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

}  // namespace spotwright::test
