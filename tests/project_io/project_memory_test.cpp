// A decompression bomb is refused without the memory it asks for: the peak resident memory of the
// loading process stays near the inflate limit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "project_files.h"
#include "support/sanitizers.h"

namespace spotwright::project_io {
namespace {

namespace fs = std::filesystem;

struct ChildResult {
    std::string outcome;
    long peak_kib = 0;
};

// Runs the loading child on `file` and reads the two lines it prints.
ChildResult load_in_child(const fs::path& file) {
    const auto [pid, fd] = testing::start_with_pipe(testing::helper_program("sw_project_load_child"),
                                                    {file.string()}, STDOUT_FILENO);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) output.append(buffer, n);
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the loading child failed: " + output);
    ChildResult result;
    std::istringstream lines(output);
    std::getline(lines, result.outcome);
    lines >> result.peak_kib;
    return result;
}

TEST(ProjectMemoryTest, ADecompressionBombIsRefusedWithinAboutTheLimitOfMemory) {
    if (test::SANITIZED_BUILD)
        GTEST_SKIP() << "the sanitizers' allocator and shadow memory add to the resident memory";
    testing::TempFolder folder;
    const fs::path file = folder.path() / "bomb.spw";
    testing::write_bytes(file, testing::HEADER + testing::zeros_stream(300));

    const ChildResult result = load_in_child(file);
    EXPECT_EQ(result.outcome,
              "Project file is too large: its content inflates past 256 MiB, the most a project may hold.");
    EXPECT_GT(result.peak_kib, 0);
    EXPECT_LT(result.peak_kib, 300 * 1024) << "peak resident memory " << result.peak_kib / 1024 << " MiB";
}

}  // namespace
}  // namespace spotwright::project_io
