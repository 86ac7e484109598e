/*
 * Runs the search for an ffmpeg that supports srt against small shell scripts standing in for the
 * program. Each script gets a folder of its own under a temporary home, and a guard object points
 * PATH at that folder for as long as the search runs. The tests then compare the path found and,
 * for programs refused or stuck, the log lines. PATH and the current folder belong to the whole
 * process, so each change is undone before later code relies on them. The last test uses the
 * system's own ffmpeg instead.
 */
#include "video/stream/ffmpeg_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::video::testing {
namespace {

namespace fs = std::filesystem;

// PATH pointed at the given entries while it lives.
class PathOverride {
public:
    explicit PathOverride(const std::string& value) {
        // getenv's pointer may become invalid once setenv runs, so the old text is copied first.
        const char* old = std::getenv("PATH");
        if (old != nullptr) _old = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", _old.c_str(), 1); }

private:
    std::string _old;
};

// An executable "ffmpeg" script in its own folder under `root`.
fs::path fake_ffmpeg(const fs::path& root, const std::string& name, const std::string& body,
                     mode_t mode = 0755) {
    const fs::path folder = root / name;
    // Modes are set with chmod because those of newly made folders and files depend on the umask.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    const fs::path file = folder / "ffmpeg";
    // The stream is a temporary and closes at the end of this statement; a script still open for
    // writing could not be executed.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), mode);
    return file;
}

// Output on stderr counts as well as stdout, and a failing exit status does not matter: the third
// script prints srt to stderr, exits with 3 and is accepted.
TEST(SrtFfmpegSearch, ProbeMatchesSrtOnlyAsAWordOfItsOwn) {
    test::TempHome home;
    struct Case {
        const char* name;
        const char* body;
        bool found;
    };
    const Case cases[] = {
        {"lookalikes", "echo 'Protocols:'; echo '  srtp'; echo '  libsrt'; echo '  SRT'", false},
        {"listed", "echo 'Input:'; echo '  rtmp'; echo '  srt'; echo '  tcp'", true},
        {"stderr-failing", "echo 'Output:' ; echo srt >&2; exit 3", true},
        {"configuration", "echo 'configuration: --enable-libsrt --enable-libsrtp'", false},
    };
    for (const Case& c : cases) {
        const fs::path program = fake_ffmpeg(home.root(), c.name, c.body);
        PathOverride path(program.parent_path().string());
        const std::optional<std::string> found = stream::find_ffmpeg_with_srt();
        EXPECT_EQ(found.has_value(), c.found) << c.name;
        if (found) {
            EXPECT_EQ(*found, program.string()) << c.name;
        }
    }
    EXPECT_TRUE(stream::names_srt("srt"));
    EXPECT_FALSE(stream::names_srt("srt_x"));
}

// Both scripts would print srt, so their modes alone rule them out: 0775 on the first file, then
// 0777 on the folder around a 0755 file.
TEST(SrtFfmpegSearch, UntrustedAndRelativeCandidatesAreSkipped) {
    test::TempHome home;
    test::LogCapture logs;
    const fs::path writable = fake_ffmpeg(home.root(), "group-writable", "echo srt", 0775);
    {
        PathOverride path(writable.parent_path().string());
        EXPECT_FALSE(stream::find_ffmpeg_with_srt().has_value());
    }
    EXPECT_EQ(logs.count("ffmpeg probe failed for " + writable.string()), 1);

    const fs::path open_folder = fake_ffmpeg(home.root(), "open-folder", "echo srt");
    ::chmod(open_folder.parent_path().c_str(), 0777);
    {
        PathOverride path(open_folder.parent_path().string());
        EXPECT_FALSE(stream::find_ffmpeg_with_srt().has_value());
    }
    EXPECT_EQ(logs.count("ffmpeg probe failed for " + open_folder.string()), 1);

    // Relative and empty entries name whatever folder the program runs in.
    const fs::path good = fake_ffmpeg(home.root(), "relative", "echo srt");
    const fs::path before = fs::current_path();
    // The script's folder becomes the current one, so "." and the empty entry would reach a
    // working ffmpeg if they were followed.
    fs::current_path(good.parent_path());
    {
        PathOverride path(".::relative");
        EXPECT_EQ(stream::ffmpeg_candidates(),
                  (std::vector<std::string>{"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg"}));
    }
    fs::current_path(before);
    {
        // A folder that does not exist is passed over and the search goes on to the next entry.
        PathOverride path("/nonexistent:" + good.parent_path().string());
        EXPECT_EQ(stream::find_ffmpeg_with_srt(), good.string());
    }
}

TEST(SrtFfmpegSearch, HangingProbeIsKilledAfterFiveSeconds) {
    test::TempHome home;
    test::LogCapture logs;
    // exec makes the sleep replace the shell, so killing the probed process ends the sleep too and
    // leaves no child behind.
    const fs::path program = fake_ffmpeg(home.root(), "hangs", "exec /bin/sleep 60");
    PathOverride path(program.parent_path().string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(stream::find_ffmpeg_with_srt().has_value());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bounds show that the probe was cut off: it ran for about five seconds, and 30 is well
    // short of the 60 the sleep would take.
    EXPECT_GE(took, 4.9);
    EXPECT_LT(took, 30.0);
    EXPECT_EQ(logs.count("ffmpeg probe failed for " + program.string()), 1);
}

TEST(SrtFfmpegSearch, DebiansFfmpegOnPathHasSrt) {
    PathOverride path("/usr/bin");
    EXPECT_EQ(stream::find_ffmpeg_with_srt(), std::optional<std::string>("/usr/bin/ffmpeg"));
}

}  // namespace
}  // namespace spotwright::video::testing
