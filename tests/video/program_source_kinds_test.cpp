// The one table of video source kinds and the program's half of it: every kind has its receiver,
// and the kinds that run in a worker child are exactly the worker dispatch's.
#include "video/feeds/program_source_kinds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/video_source_kinds.h"
#include "video/feeds/feed_manager.h"
#include "video/feeds/program_workers.h"

namespace spotwright::video {
namespace {

TEST(ProgramSourceKinds, EveryKindHasItsReceiverAndTheChildKindsAreTheWorkers) {
    const auto kinds = core::video_source_kinds();
    const auto program = program_source_kinds();
    ASSERT_EQ(program.size(), kinds.size());
    const ReceiverKinds receivers = default_receiver_kinds();
    std::set<std::string> children;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(std::string(kinds[i].protocol));
        EXPECT_EQ(&program[i].kind, &kinds[i]);
        EXPECT_TRUE(program[i].make_receiver);
        EXPECT_EQ(receivers.count(core::video_kind_text(kinds[i].protocol)), 1u);
        EXPECT_EQ(program[i].worker_kind == nullptr, program[i].worker_main == nullptr);
        if (program[i].worker_kind) children.insert(program[i].worker_kind);
        EXPECT_EQ(core::find_video_source_kind(kinds[i].protocol), &kinds[i]);
    }
    EXPECT_EQ(receivers.size(), kinds.size());
    std::set<std::string> workers;
    for (const auto& entry : program_worker_entries()) workers.insert(entry.kind);
    EXPECT_EQ(workers, children);
    EXPECT_EQ(workers, (std::set<std::string>{"ndi", "rtsp", "srt"}));
    // Only the exact protocol names a kind: records are compared as they are written.
    EXPECT_EQ(core::find_video_source_kind(std::string_view("RTSP")), nullptr);
    EXPECT_EQ(core::find_video_source_kind(QStringLiteral(" ndi")), nullptr);
    EXPECT_THROW(core::video_source_kind("hls"), std::out_of_range);
}

}  // namespace
}  // namespace spotwright::video
