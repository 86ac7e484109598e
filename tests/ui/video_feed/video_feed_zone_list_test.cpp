// The video feed page's copy of the zones: tab texts and names, the naming rules, what a delete
// takes with it and which zone a delete answer finds.
#include "ui/qml_shell/bridge/video_feed/video_feed_zone_list.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringListModel>

#include "core/json.h"

namespace spotwright::ui::qml_shell {
namespace {

using core::Json;
using core::JsonArray;
using core::JsonObject;
using core::parse_json;

Json zone(const char* id, const char* name) {
    return JsonObject{{"id", id}, {"name", name}};
}

TEST(VideoFeedZoneList, ZoneTabsAndNames) {
    VideoFeedZoneList zones;
    EXPECT_EQ(zones.current_index(), 0) << "before a load, as the page starts";
    zones.load(JsonArray{zone("A", "Stage"), JsonObject{{"id", "B"}, {"name", ""}}, JsonObject{{"id", "C"}}});
    const QVariantList tabs = zones.tabs().toList();
    ASSERT_EQ(tabs.size(), 3);
    EXPECT_EQ(tabs[0].toMap()["text"], "Stage");
    EXPECT_EQ(tabs[1].toMap()["text"], "");
    EXPECT_EQ(tabs[2].toMap()["text"], "Feed 3");
    EXPECT_EQ(zones.names_model()->stringList(), QStringList({"Stage", "", "Feed 3"}));
    EXPECT_EQ(zones.current_index(), 0);
    EXPECT_EQ(zones.current_id(), "A");
    zones.load(Json("no list"));
    EXPECT_TRUE(zones.empty());
    EXPECT_EQ(zones.current_index(), -1);
    EXPECT_EQ(zones.current(), nullptr);
}

TEST(VideoFeedZoneList, NamesAreRefusedBlankOrTakenAndANewFeedIsOfferedAFreeOne) {
    VideoFeedZoneList zones;
    zones.load(JsonArray{zone("A", "Feed 3"), zone("B", " Wide ")});
    EXPECT_EQ(zones.suggested_name(), "Feed 4");
    using Refusal = std::optional<std::pair<QString, QString>>;
    EXPECT_EQ(zones.name_refusal("  "), Refusal({"Invalid Feed Name", "Feed name cannot be empty."}));
    EXPECT_EQ(zones.name_refusal("wide"), Refusal({"Duplicate Feed", "Feed name must be unique."}));
    EXPECT_EQ(zones.name_refusal("WIDE", "B"), std::nullopt) << "a feed keeps its own name";
    EXPECT_EQ(zones.name_refusal("Tele"), std::nullopt);
    QSignalSpy changed(&zones, &VideoFeedZoneList::changed);
    zones.set_current(1);
    zones.rename_current("  Tele ");
    EXPECT_EQ(zones.zones().at(1).at("name"), Json("Tele"));
    EXPECT_EQ(zones.names_model()->stringList(), QStringList({"Feed 3", "Tele"}));
    EXPECT_EQ(changed.count(), 1);
}

TEST(VideoFeedZoneList, TheDeleteConfirmationNamesWhatGoes) {
    struct Case {
        const char* zone;
        const char* title;
        const char* body;
    };
    const Case cases[] = {
        {R"({"name": "Cam", "calibration": {"mesh_points": [], "completed_fixtures": ["f1"]}})",
         "Delete Feed?",
         "'Cam' has fixture calibration.\nDeleting this feed will also remove its mesh and fixture "
         "calibration.\n\nContinue?"},
        {R"({"name": "Cam", "calibration": {"mesh_points": [[0, 0]]}})", "Delete Feed?",
         "'Cam' has a calibration mesh.\nDeleting this feed will also remove its mesh.\n\nContinue?"},
        {R"({"calibration": {}})", "Delete Feed", "Delete feed 'this feed'? This cannot be undone."},
    };
    for (const Case& c : cases) {
        const auto [title, body] = VideoFeedZoneList::delete_confirmation(parse_json(c.zone));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(body, c.body);
    }
}

// A delete answer finds its zone by id wherever it has moved, a zone without id only where it was,
// and nothing once it is gone; the deleted ids are kept for the save.
TEST(VideoFeedZoneList, ADeleteFindsItsZoneByIdAndKeepsTheIdForTheSave) {
    VideoFeedZoneList zones;
    zones.load(JsonArray{zone("A", "One"), JsonObject{{"name", "No id"}}, zone("B", "Two"),
                         JsonObject{{"name", "No id either"}}});
    EXPECT_EQ(zones.find("B", 0), 2);
    EXPECT_EQ(zones.find("", 3), 3);
    EXPECT_EQ(zones.find("", 0), 1) << "the first zone without id, where the one asked about has one";
    EXPECT_EQ(zones.find("Z", 0), -1);
    zones.set_current(2);
    zones.remove_at(zones.find("B", 0));
    EXPECT_EQ(zones.current_index(), 2) << "the next zone becomes current";
    zones.remove_at(zones.find("", 2));
    EXPECT_EQ(zones.current_index(), 1) << "the last one, when the deleted zone was the last";
    EXPECT_EQ(zones.find("B", 0), -1);
    EXPECT_EQ(zones.take_removed(), QStringList({"B"}));
    EXPECT_EQ(zones.take_removed(), QStringList());
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
