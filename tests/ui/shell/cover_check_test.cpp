// The renderer's check for what a page hides under something else, over small pages of kept and
// plain rectangles: what may lie over an item kept in sight and what may not.
#include "app/screens/cover_check.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "probe_page_support.h"

namespace spotwright::screens {
namespace {

QStringList covered_in(const QByteArray& body) {
    return test::check_probe_page(body, [](QQuickWindow& window) { return find_covered(window); });
}

TEST(CoverCheck, KeepsInSightWhatNothingButAHigherRankOrItsGroupMayCover) {
    struct Case {
        const char* what;
        QByteArray body;
        const char* found;  // "" when nothing kept is covered
    };
    // A kept badge and, drawn after it, whatever the case lays over it.
    const auto over_badge = [](const QByteArray& over) {
        return "Rectangle { objectName: \"badge\"; width: 60; height: 24; color: \"red\"\n"
               "  readonly property int sightRank: 1; readonly property string sightGroup: \"marks\" }\n" +
               over;
    };
    const Case cases[] = {
        {"a plain box over it",
         over_badge("Rectangle { objectName: \"box\"; width: 40; height: 20; color: \"grey\" }"),
         "Rectangle #badge is covered by Rectangle #box"},
        {"a kept box of its rank over it",
         over_badge("Rectangle { objectName: \"plate\"; width: 40; height: 20; color: \"grey\"\n"
                    "  readonly property int sightRank: 1 }"),
         "Rectangle #badge is covered by Rectangle #plate"},
        {"a kept box of a higher rank over it",
         over_badge(
             "Rectangle { width: 40; height: 20; color: \"grey\"; readonly property int sightRank: 2 }"),
         ""},
        {"a kept box of its group over it",
         over_badge("Rectangle { width: 40; height: 20; color: \"grey\"; readonly property int sightRank: 1\n"
                    "  readonly property string sightGroup: \"marks\" }"),
         ""},
        {"a line of its group's web over it, kept itself or not",
         over_badge("Item { readonly property string sightGroup: \"marks\"\n"
                    "  Rectangle { width: 50; height: 6; color: \"blue\" } }"),
         ""},
        {"a kept label of no group held by an item of its group",
         over_badge("Item { readonly property string sightGroup: \"marks\"\n"
                    "  Rectangle { objectName: \"label\"; width: 50; height: 20; color: \"blue\"\n"
                    "    readonly property int sightRank: 1 } }"),
         "Rectangle #badge is covered by Rectangle #label"},
        {"a box beside it", over_badge("Rectangle { x: 70; width: 40; height: 20; color: \"grey\" }"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::expect_fault(covered_in(c.body), c.found);
    }
}

}  // namespace
}  // namespace spotwright::screens
