// What every show test starts from: a private network of its own, the wire reader on the far side,
// and the program started with a project written for the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "show_program.h"
#include "show_project.h"
#include "wire_reader.h"

namespace spotwright::show_test {

using namespace test::private_net;

inline constexpr const char* PROJECT_LOADED = "Project loaded: ";
inline constexpr const char* MAIN_WINDOW_LOADED = "QmlAppEngine: root loaded from ServerWindow.qml";

class ShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!in_test_namespace()) GTEST_SKIP() << "needs scripts/netns";
        std::string why;
        ASSERT_TRUE(net.enter(why)) << why;
    }
    void TearDown() override {
        if (program) {
            EXPECT_TRUE(program->stop()) << "the program did not quit in order";
        }
        reader.reset();
    }

    // Writes the project and starts the program with it on its command line; true once the program
    // says it loaded it and its main window (which loads after the show is open).
    bool start_show(const ShowSpec& spec, const std::set<int>& sacn_universes = {},
                    const std::string& file_name = "show.spw") {
        return start_record(show_record(spec), sacn_universes, file_name);
    }
    // The same with the project record as given (a show_record with sections added or changed).
    bool start_record(const Json& record, const std::set<int>& sacn_universes = {},
                      const std::string& file_name = "show.spw") {
        if (!reader) reader = std::make_unique<WireReader>(net, sacn_universes);
        if (!reader->ok()) {
            ADD_FAILURE() << "the wire reader could not open its sockets";
            return false;
        }
        if (!program) program = std::make_unique<ShowProgram>();
        project_path = program->root() / file_name;
        write_project_file(project_path, record);
        const int loaded_before = program->count_in_logs(PROJECT_LOADED + project_path.string());
        const int windows_before = program->count_in_logs(MAIN_WINDOW_LOADED);
        if (!program->start({QString::fromStdString(project_path.string())})) {
            ADD_FAILURE() << "the program did not start";
            return false;
        }
        if (!program->wait_for_log(PROJECT_LOADED + project_path.string(), loaded_before + 1)) {
            ADD_FAILURE() << "the program never loaded " << project_path << ":\n" << program->logs();
            return false;
        }
        if (!program->wait_for_log(MAIN_WINDOW_LOADED, windows_before + 1)) {
            ADD_FAILURE() << "the program never loaded its window:\n" << program->logs();
            return false;
        }
        return true;
    }

    PrivateNet net;
    std::unique_ptr<WireReader> reader;
    std::unique_ptr<ShowProgram> program;
    std::filesystem::path project_path;
};

}  // namespace spotwright::show_test
