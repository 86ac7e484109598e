// Checks every worker test ends clean: no child of ours left running or unreaped, nothing new in
// /dev/shm.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "video/worker/control_block.h"

namespace spotwright::video::testing {

inline std::set<std::string> shm_entries() {
    std::set<std::string> names;
    // Only names of ours: other programs on the machine come and go.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.find("spotwright") != std::string::npos || name.find("test-frames") != std::string::npos) {
            names.insert(name);
        }
    }
    return names;
}

struct ChildProcess {
    pid_t pid = 0;
    std::string cmdline;  // the arguments, each ended by a NUL
    bool zombie = false;  // ended, not yet reaped
};

// Every child of this process's threads. A child that ends while it is read (its files then fail
// with ESRCH) is left out.
inline std::vector<ChildProcess> child_processes() {
    const auto read_all = [](const std::string& path) {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    std::vector<ChildProcess> children;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        pid_t pid = 0;
        while (list >> pid) {
            const std::string proc = "/proc/" + std::to_string(pid);
            try {
                children.push_back({pid, read_all(proc + "/cmdline"),
                                    read_all(proc + "/stat").find(") Z ") != std::string::npos});
            } catch (const std::ios_base::failure&) {
            }
        }
    }
    return children;
}

// Polls `done` until it holds or the (wide) deadline passes.
inline bool poll_until(const std::function<bool()>& done, double seconds = 10.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The next item of a queue, waiting for it at most `seconds`.
inline std::optional<std::string> next_item(worker::SlotQueue queue, double seconds = 10.0) {
    std::optional<std::string> item;
    poll_until([&] { return (item = queue.get()).has_value(); }, seconds);
    return item;
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override { _shm_before = shm_entries(); }
    void TearDown() override {
        errno = 0;
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a worker child is left";
        EXPECT_EQ(errno, ECHILD);
        EXPECT_EQ(shm_entries(), _shm_before) << "something stayed in /dev/shm";
    }

private:
    std::set<std::string> _shm_before;
};

}  // namespace spotwright::video::testing
