// Opening another project whose zone carries the id of a zone of the last one: the zone's receiver
// follows the new record (a new receiver for a new protocol or source), also while the video page
// had an edit session open on that zone since the last open.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <functional>

#include "project_io/container.h"
#include "project_io/project.h"
#include "video/base.h"
#include "video/feeds/feed_manager.h"
#include "video/rtsp/rtsp_receiver.h"
#include "workspace_runtime_support.h"

namespace spotwright::ui::qml_shell {

using workspace::ServerWorkspaceServices;
namespace {

using namespace std::chrono_literals;
using core::Json;
using core::JsonArray;
using core::JsonObject;

using test::wait_for;

// A project whose one zone "zone1" shows `video_feed`.
std::filesystem::path write_project(const std::filesystem::path& file, const Json& video_feed) {
    JsonObject data = project_io::Project::new_empty().data();
    data.set("zones",
             JsonArray{JsonObject{{"id", "zone1"},
                                  {"name", "Stage"},
                                  {"canvas_rect", JsonObject{{"x", 0.0}, {"y", 0.0}, {"w", 1.0}, {"h", 1.0}}},
                                  {"canvas_z", 0},
                                  {"video_feed", video_feed}}});
    spotwright::test::write_file(file, project_io::container::encode(core::dump_json(Json(std::move(data)))));
    return file;
}

TEST(WorkspaceZoneSources, AnotherProjectsZoneOfTheSameIdGetsAReceiverForItsOwnSource) {
    QString open_answer;
    test::RuntimeWorkspace rig([&](ServerWorkspaceServices& services) {
        services.dialogs.get_open_file_name = [&](const QString&, const QString&, const QString&) {
            return open_answer;
        };
    });
    video::VideoFeedManager* manager = rig.peer().feed_manager();
    QSignalSpy started(manager, &video::VideoFeedManager::source_changed);
    QSignalSpy replaced(manager, &video::FeedManagerPort::receiver_replaced);

    // Show A: zone1 is an SRT caller, connected on the video page, which previews it.
    open_answer = QString::fromStdString(
        write_project(rig.home.root() / "a.spw",
                      core::parse_json(R"({"protocol": "srt", "srt": {"host": "127.0.0.1", "port": "9",
                          "mode": "caller", "enabled": true}})"))
            .string());
    ASSERT_TRUE(rig.workspace->fileOpen());
    ASSERT_TRUE(wait_for([&] { return started.count() > 0; })) << "zone1 never ran";
    replaced.clear();

    // Show B: the same zone id on an RTSP camera, not yet connected on the page.
    open_answer = QString::fromStdString(
        write_project(rig.home.root() / "b.spw",
                      core::parse_json(R"({"protocol": "rtsp", "rtsp": {"url": "rtsp://127.0.0.1:9/cam"}})"))
            .string());
    ASSERT_TRUE(rig.workspace->fileOpen());
    ASSERT_TRUE(wait_for([&] { return !replaced.isEmpty(); })) << "zone1 kept show A's receiver";
    const auto last = replaced.back();
    EXPECT_EQ(last.at(0).toString(), QStringLiteral("zone1"));
    auto* receiver = last.at(1).value<video::VideoReceiver*>();
    ASSERT_NE(receiver, nullptr);
    EXPECT_NE(dynamic_cast<video::rtsp::RTSPReceiverThread*>(receiver), nullptr) << "not an RTSP receiver";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
