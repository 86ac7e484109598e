// A process killed at any moment of its saves leaves the project file whole: the old version or the
// new one, never missing, empty or a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "child_process.h"
#include "crash_probe.h"
#include "project_files.h"
#include "project_io/project.h"

namespace spotwright::project_io {
namespace {

namespace fs = std::filesystem;

constexpr int KILLS = 300;
constexpr int CHILD_READY_FD = 100;
constexpr int READY_TIMEOUT_MS = 20000;

fs::path save_child_program() {
    return testing::helper_program("sw_project_save_child");
}

// Starts the saving child; returns its pid and the read end of its ready pipe.
std::pair<pid_t, int> start_child(const fs::path& project_file) {
    return testing::start_with_pipe(save_child_program(),
                                    {project_file.string(), std::to_string(CHILD_READY_FD)}, CHILD_READY_FD);
}

// True once the child has finished its first save; false when it ended or the deadline passed.
bool wait_until_ready(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, READY_TIMEOUT_MS) != 1) return false;
    char byte = 0;
    return ::read(fd, &byte, 1) == 1;
}

TEST(ProjectCrashTest, AKillDuringSavesLeavesTheOldOrTheNewFileWhole) {
    ASSERT_TRUE(fs::exists(save_child_program())) << save_child_program();
    testing::TempFolder folder;
    const fs::path path = folder.file("show.spw");
    {
        Project project = Project::new_empty();
        project.set_section(testing::CRASH_PROBE_KEY, testing::crash_probe_section(0));
        project.save(path);
    }

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 15000);
    std::int64_t last_counter = 0;
    int kills_with_temporary_file = 0;
    for (int kill = 0; kill < KILLS; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const auto [pid, ready] = start_child(path);
        const bool started = wait_until_ready(ready);
        if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(ready);
        ASSERT_TRUE(started) << "the saving child did not get through its first save";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "child ended on its own: " << status;

        kills_with_temporary_file += fs::exists(folder.file("show.spw.tmp"));
        ASSERT_TRUE(fs::exists(path));
        Project loaded;
        ASSERT_NO_THROW(loaded = Project::load(path));
        const core::Json probe = loaded.get_section(testing::CRASH_PROBE_KEY);
        const std::int64_t counter = probe.at("counter").as_int();
        ASSERT_EQ(probe.at("payload").as_string(), testing::crash_probe_payload(counter));
        // The file only moves forward: what a save put in place is never undone by a later kill.
        ASSERT_GE(counter, last_counter);
        last_counter = counter;
    }
    // Every child saved at least once.
    EXPECT_GE(last_counter, KILLS);
    RecordProperty("saves", static_cast<int>(last_counter));
    RecordProperty("kills_with_temporary_file", kills_with_temporary_file);
}

}  // namespace
}  // namespace spotwright::project_io
