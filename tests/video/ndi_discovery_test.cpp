/*
 * Checks the NDI source search, the shared count of runtime users and the splitting of source
 * names against a scripted fake runtime. Each FakeNdi takes a text that sets its sources or
 * failures, and counts the calls made to it by name. The tests compare those counts to show that
 * every finder and every initialisation is undone on each way out. The user count is shared
 * between tests, so each has to bring it back to zero for the next one's counts to hold.
 */
#include "video/ndi/ndi_discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "fake_ndi.h"
#include "video/ndi/ndi_api.h"

namespace spotwright::video::ndi {
namespace {

using testing::FakeNdi;

// Measures with the steady clock, which changes of the system time do not affect.
double timed(const std::function<void()>& action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(NdiDiscovery, TheFakeRuntimeIsTheProcessRuntimeAndARelativePathIsNeverTried) {
    EXPECT_TRUE(ndi_is_available());
    EXPECT_EQ(NdiApi::load("libsw_fake_ndi.so"), nullptr);
    EXPECT_EQ(NdiApi::load("/nonexistent/libndi.so.6"), nullptr);
    // Loads the same fake by its configured path, which shows that the bare file name above is
    // refused for being relative and not because the library is broken.
    EXPECT_NE(NdiApi::load(NdiApi::configured_path()), nullptr);
}

TEST(NdiDiscovery, ZeroOrNegativeWindowStillPollsForATenthOfASecond) {
    for (int window : {0, -50}) {
        FakeNdi fake("");
        std::vector<NDISourceInfo> found;
        const double took = timed([&] { found = discover_ndi_sources(window); });
        EXPECT_TRUE(found.empty());
        // The lower bound leaves 5 ms below the tenth of a second for timer rounding; the upper
        // one is wide so that a busy machine does not fail the test.
        EXPECT_GE(took, 0.095) << window;
        EXPECT_LT(took, 3.0) << window;
        EXPECT_GE(fake.count("get_sources"), 1) << window;
        // Each request for sources is paired with exactly one wait, so the loop does not spin.
        EXPECT_EQ(fake.count("find_wait"), fake.count("get_sources"));
        EXPECT_EQ(fake.count("find_destroy"), 1);
        EXPECT_EQ(ndi_user_count(), 0);
    }
}

TEST(NdiDiscovery, CancelledSearchNeverAsksForSources) {
    FakeNdi fake("source 0 -1 video CAM (1)|10.0.0.1\n");
    EXPECT_TRUE(discover_ndi_sources(1400, [] { return true; }).empty());
    // The cancel callback is asked after the runtime and the finder exist but before the first
    // request, so both were created and both must be released, although the source was there to be
    // found.
    EXPECT_EQ(fake.count("initialize"), 1);
    EXPECT_EQ(fake.count("find_create"), 1);
    EXPECT_EQ(fake.count("get_sources"), 0);
    EXPECT_EQ(fake.count("find_destroy"), 1);
    EXPECT_EQ(fake.count("destroy"), 1);
}

TEST(NdiDiscovery, ErrorOfTheCancelCallbackPassesAfterTheCleanUp) {
    FakeNdi fake("");
    EXPECT_THROW(discover_ndi_sources(100, []() -> bool { throw std::runtime_error("cancel broke"); }),
                 std::runtime_error);
    // The exception has to reach the caller, yet only after the finder is destroyed and the
    // runtime released; otherwise the count would stay at 1.
    EXPECT_EQ(fake.count("find_destroy"), 1);
    EXPECT_EQ(ndi_user_count(), 0);
}

TEST(NdiDiscovery, FirstAnswerIsTrimmedSortedWithoutCaseAndKeepsDuplicates) {
    FakeNdi fake(
        "source 0 -1 video CAM (C)|10.0.0.3\n"
        "source 0 -1 video    |10.0.0.9\n"
        "source 0 -1 video   cam (b)  |10.0.0.2\n"
        "source 0 -1 video STUDIO-PC|\n"
        "source 0 -1 video cam (B)|10.0.0.4\n"
        "source 0 -1 video cam (B)|10.0.0.5\n"
        "source 0.3 -1 video AAA (late)|10.0.0.6\n");
    // The search returns at the first answer that holds sources. "AAA (late)" appears 0.3 seconds
    // in and is missing from the result, although it would sort first.
    const auto found = discover_ndi_sources(1400);
    struct Want {
        const char* source;
        const char* client;
        const char* stream;
        const char* url;
    };
    // Six sources are there at the start and five remain, as the one with a blank name is dropped.
    // The three "cam (b)" spellings are equal without case and keep the order in which they were
    // reported; the two "cam (B)" entries both stay, each with its own address.
    const Want want[] = {{"cam (b)", "cam", "b", "10.0.0.2"},
                         {"cam (B)", "cam", "B", "10.0.0.4"},
                         {"cam (B)", "cam", "B", "10.0.0.5"},
                         {"CAM (C)", "CAM", "C", "10.0.0.3"},
                         {"STUDIO-PC", "STUDIO-PC", "Program", ""}};
    // Stops the test on a wrong size, since the loop indexes the wanted list by the found one.
    ASSERT_EQ(found.size(), std::size(want));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].source_name, want[i].source) << i;
        EXPECT_EQ(found[i].client_name, want[i].client) << i;
        EXPECT_EQ(found[i].stream_name, want[i].stream) << i;
        EXPECT_EQ(found[i].url_address, want[i].url) << i;
    }
    EXPECT_EQ(fake.count("get_sources"), 1);
}

TEST(NdiDiscovery, FailuresOfTheRuntimeGiveNothingAndLeaveTheCountAtZero) {
    {
        FakeNdi fake("init_fails\n");
        EXPECT_TRUE(discover_ndi_sources(100).empty());
        EXPECT_EQ(fake.count("find_create"), 0);
        EXPECT_EQ(ndi_user_count(), 0);
    }
    {
        FakeNdi fake("finder_null\nsource 0 -1 video CAM (1)|\n");
        EXPECT_TRUE(discover_ndi_sources(100).empty());
        // A null finder must not be passed to the destroy call, but the initialisation before it
        // did succeed and still has to be undone once.
        EXPECT_EQ(fake.count("find_destroy"), 0);
        EXPECT_EQ(fake.count("destroy"), 1);
        EXPECT_EQ(ndi_user_count(), 0);
    }
}

// Only the step from 0 to 1 user initialises the runtime, and only the step from 1 to 0 destroys
// it. The unmatched release must not push the count below zero, or the two acquires would end at 1
// instead of 2.
TEST(NdiDiscovery, UsersShareOneInitialisedRuntime) {
    FakeNdi fake("");
    release_ndi();  // unmatched: nothing happens
    EXPECT_EQ(fake.count("destroy"), 0);
    ASSERT_TRUE(acquire_ndi());
    ASSERT_TRUE(acquire_ndi());
    EXPECT_EQ(ndi_user_count(), 2);
    EXPECT_EQ(fake.count("initialize"), 1);
    release_ndi();
    EXPECT_EQ(fake.count("destroy"), 0);
    release_ndi();
    EXPECT_EQ(fake.count("destroy"), 1);
    EXPECT_EQ(ndi_user_count(), 0);
}

TEST(NdiNames, SplitIntoMachineAndStream) {
    struct Case {
        const char* name;
        const char* client;
        const char* stream;
    };
    // A name splits only if it ends in a bracket and has a blank before the opening one, with text
    // ahead of it. The last such opening counts, so "A (B) (C)" gives "A (B)" and "C", and only
    // the final bracket is removed, so "A (B))" gives "B)". Otherwise the whole name is the
    // machine, and a missing or empty stream becomes "Program".
    const Case cases[] = {
        {"STUDIO-PC (Camera 1)", "STUDIO-PC", "Camera 1"},
        {"STUDIO-PC", "STUDIO-PC", "Program"},
        {"A (B) (C)", "A (B)", "C"},
        {"A ()", "A", "Program"},
        {"A (B))", "A", "B)"},
        {"A(B)", "A(B)", "Program"},
        {"(B)", "(B)", "Program"},
        {"A (B", "A (B", "Program"},
        {"A (B) x", "A (B) x", "Program"},
        {"  A   (  B  )  ", "A", "B"},
        {"", "", "Program"},
    };
    for (const Case& c : cases) {
        const auto [client, stream] = split_ndi_name(c.name);
        EXPECT_EQ(client, c.client) << c.name;
        EXPECT_EQ(stream, c.stream) << c.name;
    }
}

}  // namespace
}  // namespace spotwright::video::ndi
