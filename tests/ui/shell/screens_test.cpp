// The screenshot renderer over the program's own windows and over small broken pages.
#include "app/screens/screens.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <stdexcept>

#include "support/temp_home.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::screens {
namespace {

// Two colours at least: a picture taken before the scene rendered is one flat colour.
bool has_content(const QImage& image) {
    // The image must have at least one pixel, since its corner is the colour that the samples are
    // compared with.
    const QRgb first = image.pixel(0, 0);
    // Sampling every fourth pixel each way keeps a 300 x 200 picture to 75 x 50 reads at most; a
    // mark narrower than four pixels can fall between them.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != first) return true;
    return false;
}

TEST(Screens, EveryWindowRendersAtItsSizeWithoutAQmlWarning) {
    test::TempHome home;
    ui::qml_shell::registry::setup();
    // The folder is deleted with this object, so the pictures have to be read back before the test
    // ends.
    QTemporaryDir out;
    const auto& entries = screen_entries();
    const auto results = render_screens(entries, out.path());
    // Fatal, because results are matched to entries by index from here on.
    ASSERT_EQ(results.size(), entries.size());
    QSet<QString> files;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ScreenResult& result = results[i];
        SCOPED_TRACE(result.name.toStdString());
        EXPECT_TRUE(result.problems.isEmpty()) << result.problems.join(u'\n').toStdString();
        ASSERT_FALSE(result.file.isEmpty());
        files.insert(result.file);
        EXPECT_EQ(QFileInfo(result.file).dir(), QDir(out.path()));
        QImage image;
        ASSERT_TRUE(image.load(result.file, "PNG"));
        EXPECT_EQ(image.size(), result.size);
        // An entry without a valid size asks for none; its picture then only has to match the size
        // the result reports.
        if (entries[i].size.isValid()) {
            EXPECT_EQ(image.size(), entries[i].size);
        }
        // The calibration windows are the narrowest: they sit over the main window's left column.
        EXPECT_GE(image.width(), 280);
        EXPECT_GE(image.height(), 200);
        EXPECT_TRUE(has_content(image)) << "a blank picture";
    }
    // The set drops duplicates, so a name used twice leaves it smaller than the list of entries.
    EXPECT_EQ(files.size(), qsizetype(entries.size())) << "two entries wrote one file";
    // Entries of one page show it in different states: a setup step that changed nothing shows
    // the same picture twice.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            // Only entries of the same page are compared; starting at i + 1 takes each pair once
            // and never a picture with itself.
            if (entries[i].qml != entries[j].qml) continue;
            EXPECT_TRUE(QImage(results[i].file) != QImage(results[j].file))
                << results[i].name.toStdString() << " and " << results[j].name.toStdString();
        }
    }
    // The main window has to stay the first entry of the list.
    EXPECT_EQ(results.front().size, MAIN_WINDOW_SIZE);
}

TEST(Screens, APageThatFailsOrWarnsIsReportedAndTheOthersStillRender) {
    QTemporaryDir pages;
    // Writes a small QML page and returns its path; the file is closed as the lambda returns, so
    // the text is on disk before the renderer loads it.
    const auto page = [&](const QString& name, const QByteArray& body) {
        const QString path = QDir(pages.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\n" + body);
        return path;
    };
    const QString good = page(u"Good.qml"_qs,
                              "Window { width: 300; height: 200; color: \"#204060\"\n"
                              "  Rectangle { width: 40; height: 40; color: \"white\" } }\n");
    // The page still loads: the unknown name only fails when the colour binding is evaluated,
    // which Qt reports as a warning.
    const QString unknown_name =
        page(u"Unknown.qml"_qs, "Window { width: 300; height: 200; color: noSuchColour }\n");
    const QString console = page(u"Console.qml"_qs,
                                 "Window { width: 300; height: 200\n"
                                 "  Component.onCompleted: console.warn(\"half built\") }\n");
    const QString item = page(u"Item.qml"_qs, "Rectangle { width: 300; height: 200; color: \"#204060\" }\n");
    const QString sizeless = page(u"Sizeless.qml"_qs, "Item {}\n");
    const QString plain = page(u"Plain.qml"_qs, "QtObject {}\n");
    const QString broken = page(u"Broken.qml"_qs, "Window { width: \n");
    const auto none = [](QObject&) { return ui::qml_shell::ContextProperties{}; };

    struct Case {
        ScreenEntry entry;
        const char* problem;  // empty: renders cleanly
    };
    // The order matters: the checks at the end find their pictures by position, 0 for missing, 4
    // for item, 6 for plain, and the last two for set_up and resized.
    const std::vector<Case> cases{
        {{.name = u"missing"_qs, .qml = QDir(pages.path()).filePath(u"Missing.qml"_qs), .build = none},
         "did not load"},
        {{.name = u"broken"_qs, .qml = broken, .build = none}, "did not load"},
        {{.name = u"unknown_name"_qs, .qml = unknown_name, .build = none}, "noSuchColour"},
        {{.name = u"console"_qs, .qml = console, .build = none}, "half built"},
        {{.name = u"item"_qs, .qml = item, .build = none}, ""},
        {{.name = u"sizeless"_qs, .qml = sizeless, .build = none}, "no size"},
        {{.name = u"plain"_qs, .qml = plain, .build = none}, "neither a window nor an item"},
        {{.name = u"build_throws"_qs,
          .qml = good,
          .build = [](QObject&) -> ui::qml_shell::ContextProperties {
              throw std::runtime_error("no demo data");
          }},
         "no demo data"},
        {{.name = u"setup_throws"_qs,
          .qml = good,
          .build = none,
          .setup = [](QQuickWindow&, QObject&) { throw std::runtime_error("no selection"); }},
         "no selection"},
        // A warning of Qt's own, outside the QML categories, fails the page as a QML one does.
        {{.name = u"qt_warns"_qs,
          .qml = good,
          .build = none,
          .setup =
              [](QQuickWindow& window, QObject&) {
                  // The string form of connect is looked up at run time, so this compiles and
                  // makes Qt print its warning when the setup runs.
                  QObject::connect(&window, SIGNAL(noSuchSignal()), &window, SLOT(close()));
              }},
         "No such signal"},
        // Everything the window shows drawn half as large again from its top left corner, as the
        // software renderer draws a window below one device pixel per logical pixel.
        {{.name = u"drawn_larger"_qs,
          .qml = good,
          .build = none,
          .setup =
              [](QQuickWindow& window, QObject&) {
                  // Items scale about their centre by default, which would move the top left
                  // corner as well.
                  window.contentItem()->setTransformOrigin(QQuickItem::TopLeft);
                  // The point (296, 196) of the content now lands at (444, 294), outside the 300 x
                  // 200 picture.
                  window.contentItem()->setScale(1.5);
              }},
         "is not drawn at its scale: its bottom right corner is not at (296, 196) of its 300 x 200 picture"},
        {{.name = u"set_up"_qs,
          .qml = good,
          .build = none,
          .setup = [](QQuickWindow& window, QObject&) { window.setColor(Qt::red); }},
         ""},
        {{.name = u"resized"_qs, .qml = good, .build = none, .size = {640, 360}}, ""},
    };
    std::vector<ScreenEntry> entries;
    for (const Case& c : cases) entries.push_back(c.entry);
    QTemporaryDir out;
    // Neither folder exists yet, so the renderer has to create the whole path before it can save.
    const auto results = render_screens(entries, QDir(out.path()).filePath(u"new/folder"_qs));
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].entry.name.toStdString());
        const QString problems = results[i].problems.join(u'\n');
        // An expected problem only has to occur somewhere in the joined text, so further messages
        // beside it are accepted; a clean case allows none.
        if (*cases[i].problem) {
            EXPECT_TRUE(problems.contains(QLatin1String(cases[i].problem))) << problems.toStdString();
        } else {
            EXPECT_TRUE(problems.isEmpty()) << problems.toStdString();
        }
    }
    // A page that did not load leaves no picture, and neither does one whose root is a plain
    // QtObject with nothing to draw.
    EXPECT_TRUE(results[0].file.isEmpty());
    EXPECT_TRUE(results[6].file.isEmpty());
    QImage page_picture;
    ASSERT_TRUE(page_picture.load(results[4].file, "PNG"));
    EXPECT_EQ(page_picture.size(), QSize(300, 200)) << "an item page keeps its own size";
    EXPECT_EQ(QColor(page_picture.pixel(150, 100)), QColor(u"#204060"_qs));
    QImage set_up;
    // Second from the end is set_up, whose setup turns the window red after the page has loaded.
    ASSERT_TRUE(set_up.load(results[results.size() - 2].file, "PNG"));
    // This point lies outside the white 40 x 40 square, so it shows the window's own colour, which
    // would be #204060 without the setup.
    EXPECT_EQ(QColor(set_up.pixel(290, 190)), QColor(Qt::red))
        << "the picture shows the state the setup made";
    QImage resized;
    ASSERT_TRUE(resized.load(results.back().file, "PNG"));
    EXPECT_EQ(resized.size(), QSize(640, 360));
    // The point lies beyond the 300 x 200 the page declares, so the window itself must have grown
    // to 640 x 360 and filled the new area; the white square still sits in the top left corner.
    EXPECT_EQ(QColor(resized.pixel(600, 300)), QColor(u"#204060"_qs));
    EXPECT_EQ(QColor(resized.pixel(10, 10)), QColor(Qt::white));
}

}  // namespace
}  // namespace spotwright::screens
