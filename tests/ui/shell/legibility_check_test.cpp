// The renderer's check for what a page shows too little of, over small pages with one short list or
// one needless elision each, and pages that are tight by right.
#include "app/screens/legibility_check.h"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "probe_page_support.h"

namespace spotwright::screens {
namespace {

// Runs small QML bodies through find_illegible and compares the fault strings it returns with an
// expected prefix. Both tests below take the same path: a table row gives a body, illegible_in
// renders it through check_probe_page in a 400x300 window of its own, and expect_fault judges the
// list that comes back. A non-empty expectation means exactly one fault, so a page that trips a
// second one fails as well. Each call builds a new engine and window, so the cases share no state
// and can stand in any order.
QStringList illegible_in(const QByteArray& body) {
    return test::check_probe_page(body, [](QQuickWindow& window) { return find_illegible(window); });
}

TEST(LegibilityCheck, FindsShortListsAndTextsElidedBesideRoom) {
    struct Case {
        const char* what;
        QByteArray body;
        // Matched as a prefix, so an expectation can stop before the measured numbers that depend
        // on the font.
        const char* found;  // "" when the page reads well
    };
    // Rows are 30 px high with 2 px between them, so n rows need 32n - 2 px: 62 for two, 94 for
    // three. `extra` lands inside the ListView as one more property, which is how a case adds a
    // header.
    const auto list = [](int height, int count, const char* extra = "") {
        return QByteArray("ListView { objectName: \"rows\"; width: 200; height: ") +
               QByteArray::number(height) + "; clip: true; model: " + QByteArray::number(count) +
               "; spacing: 2; " + extra +
               "\n  delegate: Rectangle { width: 200; height: 30; color: \"grey\" } }";
    };
    // A row 300 px wide: a name elided to 60 px and whatever else the case puts beside it.
    const auto row = [](const QByteArray& beside) {
        // The name takes 60 px and the spacing 8, which leaves 232 px for a single item beside it.
        // With the filler and the 40 px box there are two gaps, so the filler gets 300 - 60 - 40 -
        // 16 = 184 px; with the gap before it that makes 192 px between name and box, hence the
        // "19" expected. The 210 px box leaves only 22 px.
        return "RowLayout { width: 300; spacing: 8\n"
               "  Text { objectName: \"name\"; Layout.preferredWidth: 60; elide: Text.ElideRight\n"
               "         text: \"Sam at front of house\" }\n" +
               beside + " }";
    };
    // Most faults sit near a page that reads well, to pin the limit between them. A 94 px list
    // passes, but a 30 px header leaves 64 px of it for rows, the same 2.1 rows as the 64 px list.
    // That list is at fault although both its rows fit. For the text in no row, the room runs to
    // the window's edge: 400 - 60 = 340 px. The texts 296 px wide in a 300 px box and 120 px wide
    // in a 124 px box have 4 px left and count as filling it.
    const Case cases[] = {
        {"a list with room for a row and a half", list(48, 5),
         "ListView #rows shows 1.6 rows (48 px; 3 rows"},
        {"the list with room for three rows and their spacing", list(94, 5), ""},
        {"a list of two rows still keeps the room for three", list(64, 2), "ListView #rows shows 2.1 rows"},
        {"the header does not count as a row",
         list(94, 5, "header: Rectangle { width: 200; height: 30; color: \"blue\" }"),
         "ListView #rows shows 2.1"},
        {"a list with no rows", list(20, 0), ""},
        {"a menu's list is as long as its rows",
         "Menu { visible: true; MenuItem { text: \"Undo\" } MenuItem { text: \"Redo\" } }", ""},
        {"a menu entry elided in a narrow menu",
         "Menu { visible: true; width: 120\n"
         "  MenuItem { contentItem: Text { text: \"Resume After Panic Release\"; elide: Text.ElideRight } } "
         "}",
         "Text \"Resume After Panic Release\" is elided in a menu with"},
        {"a list that is hidden", "Item { visible: false\n" + list(20, 5) + " }", ""},
        {"a name elided beside an empty filler",
         row("Item { Layout.fillWidth: true }\n"
             "  Rectangle { Layout.preferredWidth: 40; height: 20; color: \"grey\" }"),
         "Text #name \"Sam at front of house\" is elided with 19"},
        {"a name elided beside a wide box holding a short text",
         row("Item { Layout.fillWidth: true; height: 20; Text { text: \"Shown\" } }"),
         "Text #name \"Sam at front of house\" is elided with"},
        {"a name elided beside a label that could wrap",
         row("Label { Layout.fillWidth: true; wrapMode: Text.WordWrap\n"
             "  text: \"MIDI input is not available on this computer\" }"),
         "Text #name \"Sam at front of house\" is elided with"},
        {"a name elided in a row with no room",
         row("Rectangle { Layout.fillWidth: true; height: 20; color: \"grey\" }"), ""},
        {"a name elided beside the room of two characters",
         row("Rectangle { Layout.preferredWidth: 210; height: 20; color: \"grey\" }"), ""},
        // In no row: the room beside it up to the first edge that holds it.
        {"a text elided in a box of its own, in no row, with room beside it",
         "Text { width: 60; elide: Text.ElideRight; text: \"Sam at front of house\" }",
         "Text \"Sam at front of house\" is elided with 340 px free beside it"},
        {"a text elided across the whole of the edge that holds it",
         "Rectangle { width: 300; height: 40; color: \"grey\"\n"
         "  Text { width: 296; elide: Text.ElideRight; text: \"Sam at front of house and a long way beyond "
         "it, past the end of the box\" } }",
         ""},
        {"a name elided in a flow with room at the end of its line",
         "Flow { width: 300; spacing: 4\n"
         "  Text { objectName: \"name\"; width: 60; elide: Text.ElideRight; text: \"Sam at front of house\" "
         "}\n"
         "  Rectangle { width: 60; height: 20; color: \"grey\" } }",
         "Text #name \"Sam at front of house\" is elided with"},
        {"a wrapping text given one line's height",
         "Text { width: 120; height: 16; wrapMode: Text.WordWrap; elide: Text.ElideRight\n"
         "  text: \"Choose a beam compensation mode\" }",
         "Text \"Choose a beam compensation mode\" is elided though it wraps"},
        {"a wrapping text at the lines it may have, across its box",
         "Rectangle { width: 124; height: 40; color: \"grey\"\n"
         "  Text { width: 120; wrapMode: Text.WordWrap; maximumLineCount: 1; elide: Text.ElideRight\n"
         "    text: \"Choose a beam compensation mode\" } }",
         ""},
    };
    for (const Case& c : cases) {
        // expect_fault reports from the support header, so this trace is what tells which case
        // failed.
        SCOPED_TRACE(c.what);
        // An ASSERT that fails inside expect_fault returns from that helper alone, so the
        // remaining cases still run.
        test::expect_fault(illegible_in(c.body), c.found);
    }
}

// Rows of one list whose names, elided to their column, read the same: the reader cannot tell them
// apart. Names that differ where they are shown, and one name on two rows, read well.
TEST(LegibilityCheck, FindsRowsOfAListWhoseElidedNamesReadTheSame) {
    struct Case {
        const char* what;
        // Quoted strings with a comma between them, pasted as they stand into the model's [ ].
        const char* names;
        // Pasted straight after `elide: Text.ElideRight`, so it is either empty or starts with ";
        // ".
        const char* name_props;
        const char* found;
    };
    // The first pair has "Spot upstage " in common and parts only at "left" and "right", beyond
    // what one 90 px line shows. The second case gives the same pair two lines. The third pair
    // differs from its first letter, and the last is one string twice, which is no confusion
    // between two names.
    const Case cases[] = {
        {"two names alike in their first words",
         R"("Spot upstage left on the back truss", "Spot upstage right on the back truss")", "",
         "Text #name \"Spot upstage left on the back truss\" and Text #name \"Spot upstage right on the back "
         "truss\""},
        {"the same names on two lines each",
         R"("Spot upstage left on the back truss", "Spot upstage right on the back truss")",
         "; wrapMode: Text.Wrap; maximumLineCount: 2; height: 36", ""},
        {"names that differ where they are shown",
         R"("Wash stage left on the front truss", "Spot upstage right on the back truss")", "", ""},
        {"one name on two rows",
         R"("Spot upstage left on the back truss", "Spot upstage left on the back truss")", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The sizes keep the other checks silent, as expect_fault allows one fault at most. The 90
        // px name and the 110 px box fill the 200 px row, so no name is elided beside free room.
        // The list is 120 px high, which is room for three 40 px rows although the model has two.
        const QByteArray body = QByteArray("ListView { width: 200; height: 120; model: [") + c.names +
                                "]\n  delegate: Row { width: 200; height: 40\n"
                                "    required property string modelData\n"
                                "    Text { objectName: \"name\"; width: 90; elide: Text.ElideRight" +
                                c.name_props +
                                "; text: parent.modelData }\n"
                                "    Rectangle { width: 110; height: 20; color: \"grey\" } } }";
        test::expect_fault(illegible_in(body), c.found);
    }
}

}  // namespace
}  // namespace spotwright::screens
