// Every QML file of the program loads without a QML warning: each page and window with the objects
// its host publishes (the screenshot entries build them over real bridges), each shared component on
// its own. A new file fails here until it is given its host below.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <memory>

#include "app/screens/screens.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {
namespace {

// Each page or window, under assets/qml/spotwright, with the screenshot entry whose objects its
// host publishes.
const QMap<QString, QString>& hosts() {
    // Built on the first call and then shared by reference. Keys are relative to the module folder
    // with forward slashes, the same form that qml_files_under() returns, because the lookup is by
    // exact text. Several files may share an entry: LiveArea.qml and StatusBar.qml both load with
    // the objects of server_window.
    static const QMap<QString, QString> table{
        {u"pages/ServerWindow.qml"_qs, u"server_window"_qs},
        {u"home/HomeView.qml"_qs, u"server_window"_qs},
        {u"shell/LiveArea.qml"_qs, u"server_window"_qs},
        {u"shell/LiveFrame.qml"_qs, u"server_window"_qs},
        {u"shell/OutputStrip.qml"_qs, u"server_window"_qs},
        {u"shell/StatusBar.qml"_qs, u"server_window"_qs},
        {u"home/HomeCanvas.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeCanvasZones.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeCanvasOverlays.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeCanvasTrackers.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeCanvasPointer.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeCanvasFeedFailures.qml"_qs, u"home_canvas"_qs},
        {u"home/HomeTrackersPanel.qml"_qs, u"home_trackers_panel"_qs},
        {u"home/HomeTopologyPanel.qml"_qs, u"home_topology_panel"_qs},
        {u"home/HomeTrackingSettingsPanel.qml"_qs, u"home_tracking_settings_panel"_qs},
        {u"setup/SetupFrame.qml"_qs, u"server_window"_qs},
        {u"home/HomePresetsPanel.qml"_qs, u"home_presets_panel"_qs},
        {u"home/HomeSelectedFixturePanel.qml"_qs, u"selected_fixture_panel"_qs},
        {u"setup/NetworkPage.qml"_qs, u"server_window_setup_network"_qs},
        {u"setup/PatchPage.qml"_qs, u"server_window_setup_patch"_qs},
        {u"pages/RemoteSettingsPage.qml"_qs, u"remote_settings_page"_qs},
        {u"pages/MidiRemotesPage.qml"_qs, u"midi_remotes_page"_qs},
        {u"pages/DmxRemotesPage.qml"_qs, u"dmx_remotes_page"_qs},
        {u"pages/MappingTargetList.qml"_qs, u"midi_remotes_page"_qs},
        {u"pages/FixtureBuilderPage.qml"_qs, u"fixture_builder_page"_qs},
        {u"pages/VideoFeedPage.qml"_qs, u"video_feed_page"_qs},
        {u"pages/video/NdiSourceSection.qml"_qs, u"video_feed_page"_qs},
        {u"pages/video/RtspSourceSection.qml"_qs, u"video_feed_page_error"_qs},
        {u"pages/video/SrtSourceSection.qml"_qs, u"video_feed_srt"_qs},
        {u"pages/video/CameraSourceSection.qml"_qs, u"video_feed_camera"_qs},
        {u"pages/video/PictureFlipSection.qml"_qs, u"video_feed_page"_qs},
        {u"pages/video/PtzSection.qml"_qs, u"video_feed_ptz"_qs},
        {u"pages/video/PtzMovePad.qml"_qs, u"video_feed_ptz"_qs},
        {u"pages/AboutWindow.qml"_qs, u"about_window"_qs},
        {u"pages/BeamCalibrationWindow.qml"_qs, u"beam_calibration_session"_qs},
        {u"pages/CalibrationWindow.qml"_qs, u"calibration_window"_qs},
        {u"pages/IntensityMasksWindow.qml"_qs, u"intensity_masks_window"_qs},
        {u"pages/IntensityMasksPage.qml"_qs, u"intensity_masks_window"_qs},
        {u"pages/UpdateCenterWindow.qml"_qs, u"update_center_update_available"_qs},
        {u"gallery/ComponentGallery.qml"_qs, u"components"_qs},
    };
    return table;
}

// The module lies one level below the import path, which is why QML can import it by its folder
// name.
QString module_dir() {
    return QDir(registry::assets_qml_dir()).filePath(u"spotwright"_qs);
}

// Results are relative to the module folder and not to the folder asked for, so asking for
// components gives names that begin with "components/". They are sorted because QDirIterator
// promises no order.
QStringList qml_files_under(const QString& folder) {
    QStringList out;
    QDirIterator it(QDir(module_dir()).filePath(folder), {u"*.qml"_qs}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(module_dir()).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Returns a pointer to the entry itself, so screen_entries() has to hand out a container that
// outlives this call. An unknown name gives null, which the caller asserts on.
const screens::ScreenEntry* entry_named(const QString& name) {
    for (const auto& entry : screens::screen_entries())
        if (entry.name == name) return &entry;
    return nullptr;
}

TEST(QmlFiles, EveryPageLoadsCleanWithWhatItsHostPublishes) {
    const QStringList files = qml_files_under(u"."_qs);
    // With no files the loop below would run zero times and the test would pass without checking
    // anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        // The components load on their own below; the palette singleton is read by every page.
        if (file.startsWith(u"components/"_qs) || file == u"Theme.qml"_qs) continue;
        SCOPED_TRACE(file.toStdString());
        // A fatal check: the first file without a host ends the whole test. A page that merely
        // loads badly is reported by the EXPECT further down, and the loop goes on to the next
        // file.
        ASSERT_TRUE(hosts().contains(file))
            << "give the new file its host in this test and a screenshot entry";
        const screens::ScreenEntry* entry = entry_named(hosts().value(file));
        ASSERT_NE(entry, nullptr) << hosts().value(file).toStdString();
        // Home folder, engine and guard are new for each file, so one page's settings or warnings
        // cannot leak into the next.
        test::TempHome home;
        // Runs once per file, so the test relies on setup() accepting repeated calls in one
        // process.
        registry::setup();
        // Declared before the engine so that it is destroyed after it: bindings may still read the
        // built objects while the engine is taken down.
        QObject owner;
        QmlAppEngine app;
        test::QmlWarningGuard guard(*app.engine());
        // Must come before load_path(), since the page's bindings look these names up while it is
        // being created.
        app.set_context_properties(entry->build(owner));
        EXPECT_TRUE(app.load_path(QDir(module_dir()).filePath(file)));
        app.engine()->clearComponentCache();
    }
}

// Each component alone, the way a page that uses only it would create it.
TEST(QmlFiles, EveryComponentLoadsCleanOnItsOwn) {
    QFile qmldir(QDir(module_dir()).filePath(u"components/qmldir"_qs));
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    QStringList listed;
    test::TempHome home;
    QQmlEngine engine;
    // Adds the import path to this plain engine. Without it the import of spotwright.components in
    // the probe text would not resolve.
    registry::configure_engine(engine);
    test::QmlWarningGuard guard(engine);
    for (const QByteArray& raw : qmldir.readAll().split('\n')) {
        // simplified() reduces runs of spaces to one, so the words have fixed places. A line "Knob
        // 1.0 Knob.qml" gives the type in word 0 and the file in word 2; with "singleton" in front
        // they move to words 1 and 3.
        const QStringList words = QString::fromUtf8(raw).simplified().split(u' ');
        // Skips lines with fewer than three words, such as blank ones, which split into a single
        // empty word, and the module line.
        if (words.size() < 3 || words[0] == u"module"_qs) continue;
        const bool singleton = words[0] == u"singleton"_qs;
        const QString type = singleton ? words[1] : words[0];
        listed << (singleton ? words[3] : words[2]);
        SCOPED_TRACE(type.toStdString());
        // A singleton cannot be written as an element, so the probe reads it through a property,
        // which makes the engine create it. An ordinary component is placed inside a Window.
        const QByteArray body = singleton ? "QtObject { property var probe: " + type.toUtf8() + " }"
                                          : "Window { " + type.toUtf8() + " {} }";
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport spotwright.components 1.0\n" + body,
                          QUrl(u"probe.qml"_qs));
        // Declared after the component and so destroyed before it, at the end of each pass, while
        // the engine and its guard are still there to notice warnings.
        std::unique_ptr<QObject> object(component.create());
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    }
    // The qmldir names its files relative to its own folder, so the prefix is cut off here to
    // match. Comparing the full sorted lists catches a file that is not listed, a listed file that
    // does not exist and a file listed twice.
    QStringList files = qml_files_under(u"components"_qs);
    for (QString& file : files) file.remove(u"components/"_qs);
    listed.sort();
    EXPECT_EQ(listed, files) << "every component file is listed in the components qmldir";
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
