// An older project keeps no aspect for its zone's picture: the show learns it from the camera's first
// frames, and until the show is saved the file still lacks it, so the next start with the camera down
// would lay the zone out on another picture. Learning it changes the show: leaving it asks first,
// as Quit does (the same question), and the log says why.
#include <gtest/gtest.h>

#include <chrono>

#include "camera_show.h"
#include "show_fixture.h"

namespace spotwright::show_test {
namespace {

using namespace std::chrono_literals;

using ShowLearntAspect = ShowTest;

TEST_F(ShowLearntAspect, AZoneThatLearntItsPicturesAspectMakesLeavingTheShowAsk) {
    test::RtspTestServer camera({.width = 640, .height = 480, .rate = 10});
    ASSERT_TRUE(start_show(camera_show(camera, 1, 1)));  // its zone holds no "source_aspect"
    ASSERT_TRUE(program->wait_for_log("Feed 'Stage' (zone1) is live")) << program->logs();
    EXPECT_TRUE(
        program->wait_for_log("Zone 'Stage' learnt its picture's aspect (4:3): the show is changed", 1, 30s))
        << program->logs();

    // Another show handed over by a second start asks before this one goes.
    const auto other = program->root() / "other.spw";
    write_project_file(other, show_record(ShowSpec{}));
    ASSERT_TRUE(program->start_another({QString::fromStdString(other.string())}));
    EXPECT_TRUE(program->wait_for_log(
        "Opening other.spw from a second start asked: unsaved changes, source: second start", 1, 30s))
        << program->logs();
    EXPECT_EQ(program->count_in_logs(PROJECT_LOADED + other.string()), 0) << "the show was left unasked";
}

}  // namespace
}  // namespace spotwright::show_test
