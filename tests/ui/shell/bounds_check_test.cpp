// The renderer's check for what a page shows cut off or spilled, over small pages that overflow in
// one way each and pages whose overflow is by design.
#include "app/screens/bounds_check.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "probe_page_support.h"

namespace spotwright::screens {
namespace {

// Hands the body to check_probe_page with find_overflows as the check to run on the window, and
// gives back the messages found. An empty list means that nothing was reported.
QStringList overflows_of(const QByteArray& body) {
    return test::check_probe_page(body, [](QQuickWindow& window) { return find_overflows(window); });
}

// Faulty pages stand beside near twins that must stay silent, such as the same buttons with room
// or the same name away from the edge. A check that reports too much therefore fails here just
// like one that misses something; a new rule needs a page for each side.
TEST(BoundsCheck, FindsWhatIsCutOffOrSpilledOnceAndLetsDesignedOverhangBe) {
    struct Case {
        const char* what;
        // A body that starts with the panel text must close the panel's brace itself, since that
        // text leaves it open. This is why such bodies end in one more brace than their own items
        // need.
        QByteArray body;
        // Where the amount depends on the width of a text or the spacing of a layout, the expected
        // message stops at "runs", before the number. Where the page fixes all sizes, the pixels
        // are spelled out.
        const char* found;  // "" when the page is clean
    };
    // A dark panel 200 px wide: what passes it shows over its border or is cut by it.
    const QByteArray panel = "Rectangle { x: 10; y: 10; width: 200; height: 120; color: \"#11151b\"\n";
    // How the numbers arise: the row has 200 - 2 * 10 = 180 px, too little for two buttons of 120
    // but enough for two of 80 and the gap. A row of 160 in a view of 100 passes it by 60, as does
    // one of 260 in 200. The disc starts at -14 on both axes, so in the corner it passes the left
    // and the top by 14. Ten list rows of 30 make 300 px in a view of 100. The name centred on x
    // 190 passes the panel's edge at 200 once it is wider than 20.
    const Case cases[] = {
        {"buttons wider than their row",
         panel + "RowLayout { anchors.fill: parent; anchors.margins: 10\n"
                 "  Button { objectName: \"store\"; text: \"Store\"; Layout.preferredWidth: 120 }\n"
                 "  Button { objectName: \"remove\"; text: \"Remove\"; Layout.preferredWidth: 120 } } }",
         "Button #remove \"Remove\" runs "},
        {"the same buttons with the room",
         panel + "RowLayout { anchors.fill: parent; anchors.margins: 10\n"
                 "  Button { text: \"Store\"; Layout.preferredWidth: 80 }\n"
                 "  Button { text: \"Remove\"; Layout.preferredWidth: 80 } } }",
         ""},
        {"a text drawn past its box into the next",
         panel + "Text { objectName: \"undo\"; width: 60; text: \"Undo Rename tracker\" } }",
         "Text #undo \"Undo Rename tracker\" runs "},
        {"an elided text",
         panel + "Text { width: 60; elide: Text.ElideRight; text: \"Undo Rename tracker\" } }", ""},
        {"a clipping view cuts what passes it",
         "Item { width: 100; height: 100; clip: true\n"
         "  Rectangle { objectName: \"row\"; width: 160; height: 30; color: \"grey\" } }",
         "Rectangle #row runs 60 px past the right of Item"},
        {"a name under its marker passes the marker's box, not the plan",
         panel + "Item { x: 90; y: 40; width: 20; height: 20\n"
                 "  Rectangle { anchors.fill: parent; radius: 10; color: \"white\" }\n"
                 "  Text { y: 22; x: (20 - width) / 2; text: \"Lead vocal\" } } }",
         ""},
        {"the same name at the plan's edge",
         panel + "Item { x: 180; y: 40; width: 20; height: 20\n"
                 "  Rectangle { anchors.fill: parent; radius: 10; color: \"white\" }\n"
                 "  Text { objectName: \"name\"; y: 22; x: (20 - width) / 2; text: \"Lead vocal\" } } }",
         "Text #name \"Lead vocal\" runs"},
        {"a disc round a point of no size, inside",
         panel + "Item { x: 100; y: 60\n"
                 "  Rectangle { x: -14; y: -14; width: 28; height: 28; radius: 14; color: \"white\" } } }",
         ""},
        {"a disc round a point in the corner",
         panel + "Item { x: 0; y: 0\n"
                 "  Rectangle { objectName: \"disc\"; x: -14; y: -14; width: 28; height: 28; color: "
                 "\"white\" } } }",
         "Rectangle #disc runs 14 px past the left, 14 px past the top of Rectangle"},
        {"a focus ring drawn round its control by design",
         panel + "Rectangle { width: 200; height: 30; color: \"grey\"\n"
                 "  Rectangle { property bool overhang: true; anchors.fill: parent; anchors.margins: -3\n"
                 "    color: \"transparent\"; border.width: 2; border.color: \"blue\" } } }",
         ""},
        {"what is hidden, transparent or draws nothing",
         panel + "Rectangle { visible: false; x: 150; width: 100; height: 20; color: \"grey\" }\n"
                 "Rectangle { opacity: 0; x: 150; width: 100; height: 20; color: \"grey\" }\n"
                 "Rectangle { x: 150; width: 100; height: 20; color: \"transparent\" }\n"
                 "MouseArea { anchors.fill: parent; anchors.margins: -20 } }",
         ""},
        {"a list taller than its view with no scroll bar shown",
         "ListView { objectName: \"rows\"; width: 200; height: 100; clip: true; model: 10\n"
         "  delegate: Rectangle { width: 200; height: 30; color: \"grey\" }\n"
         "  ScrollBar.vertical: ScrollBar {} }",
         "ListView #rows scrolls up and down (300 px of content in 100) with no scroll bar shown"},
        {"the list with its scroll bar shown",
         "ListView { width: 200; height: 100; clip: true; model: 10\n"
         "  delegate: Rectangle { width: 200; height: 30; color: \"grey\" }\n"
         "  ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn } }",
         ""},
        {"rows wider than their list",
         "ListView { width: 200; height: 100; clip: true; model: 1\n"
         "  delegate: Rectangle { objectName: \"row\" + index; width: 260; height: 30; color: \"grey\" } }",
         "Rectangle #row0 runs 60 px past the right of Item"},
    };
    for (const Case& c : cases) {
        // The cases share one test body, so the trace is what tells which page a failure belongs
        // to.
        SCOPED_TRACE(c.what);
        // The page is built and checked anew for each case, and a failure does not keep the later
        // cases from running.
        test::expect_fault(overflows_of(c.body), c.found);
    }
}

}  // namespace
}  // namespace spotwright::screens
