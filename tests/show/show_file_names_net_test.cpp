// A show whose file name is no UTF-8 (a Latin-1 name copied from another machine, in a folder of such
// a name) opens by its bytes wherever the show machine gets the name from: its command line, a
// second start that hands it to the running program, and the last show it reopens at the next start.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int OUT_UNIVERSE = 0x0361;

ShowSpec show_at(int dimmer) {
    ShowSpec spec;
    spec.rows = {{"artnet", "out", 1, OUT_UNIVERSE, 1, "Rig"}};
    spec.spots = {{"1", 1, 1}};
    spec.controls = {{"1", {{"dimmer", dimmer}}}};
    return spec;
}

// How the program names the file in its log and its window.
std::string shown(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string())).toStdString();
}

using ShowFileNames = ShowTest;

TEST_F(ShowFileNames, AShowWhoseNameIsNoUtf8OpensByItsBytes) {
    reader = std::make_unique<WireReader>(net);
    ASSERT_TRUE(reader->ok());
    program = std::make_unique<ShowProgram>();
    const fs::path folder = program->root() /
                            "d\xe9"
                            "cors";
    const fs::path first = folder / "caf\xe9.spw";
    const fs::path second = folder / "Lear \xe8.spw";
    write_project_file(first, show_record(show_at(41)));
    write_project_file(second, show_record(show_at(93)));
    const auto sends = [&](int dimmer, Clock::time_point since) {
        return wait_for(
            [&] {
                const auto frame = reader->first_since(Protocol::ArtNet, OUT_UNIVERSE, since);
                return frame &&
                       reader->frames(Protocol::ArtNet, OUT_UNIVERSE).back().data[CH_DIMMER - 1] == dimmer;
            },
            30s);
    };

    auto since = Clock::now();
    ASSERT_TRUE(program->start_with_bytes({"-v", first.string()}));
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + shown(first))) << program->logs();
    EXPECT_TRUE(sends(41, since)) << "the show named on the command line is not on the wire";

    // A second start hands it over to the running program, over the instance channel.
    since = Clock::now();
    ASSERT_TRUE(program->start_another_with_bytes({second.string()}));
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + shown(second))) << program->logs();
    EXPECT_TRUE(sends(93, since)) << "the handed-over show is not on the wire";
    EXPECT_EQ(program->count_in_logs("the file does not exist"), 0) << program->logs();
    ASSERT_TRUE(program->stop());

    // Remembered in the start preferences, which stay UTF-8 throughout; with the setting on, the next
    // start reopens it.
    const fs::path prefs_file = program->data_dir() / "start_preferences.json";
    const std::string text = test::read_file(prefs_file);
    EXPECT_EQ(core::decode_utf8_dropping_invalid(text), text);
    Json prefs = core::parse_json(text);
    prefs.as_object().set("reopen_last_show_at_start", true);
    test::write_file(prefs_file, core::dump_json(prefs));
    since = Clock::now();
    ASSERT_TRUE(program->start({QStringLiteral("-v")}));
    ASSERT_TRUE(program->wait_for_log("Reopening the last show: " + shown(second))) << program->logs();
    ASSERT_TRUE(program->wait_for_log(PROJECT_LOADED + shown(second), 2)) << program->logs();
    EXPECT_TRUE(sends(93, since)) << "the last show is not back on the wire";
}

}  // namespace
}  // namespace spotwright::show_test
