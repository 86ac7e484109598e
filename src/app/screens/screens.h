// The offscreen screenshot renderer of the user interface: a table of windows and pages, each built
// over real bridges and models with demo data, loaded in a program-like QML engine, rendered with
// the software scene graph and written as a PNG file. GUI thread only; needs a QApplication.
#pragma once

#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "ui/qml_shell/engine.h"

class QQuickWindow;

namespace spotwright::screens {

// The size of the main window in its pictures unless set_main_window_size chose another (before
// the first screen_entries call).
inline constexpr QSize MAIN_WINDOW_SIZE{1600, 900};
void set_main_window_size(QSize size);
QSize main_window_size();

struct ScreenEntry {
    // The PNG file's base name.
    QString name;
    // A file of the pages folder, or an absolute path. Its root is a window, or an item that is
    // shown in a window of the program's background colour.
    QString qml;
    // Builds the objects the page binds to as children of `owner` (they live until the picture is
    // taken) and returns them as the context properties to publish.
    std::function<ui::qml_shell::ContextProperties(QObject& owner)> build;
    // Puts the shown page into a state before the picture; the built objects are found among the
    // owner's children.
    std::function<void(QQuickWindow& window, QObject& owner)> setup = {};
    // The window's size in the picture; empty: the size the page gives its window or root item.
    QSize size = {};
};

// One entry's picture: the file written (empty when none was) and what went wrong (empty when
// nothing did: every QML warning counts).
struct ScreenResult {
    QString name;
    QString file;
    QSize size;
    QStringList problems;
};

// The program's windows and pages.
const std::vector<ScreenEntry>& screen_entries();

// Renders each entry to `<out_dir>/<name>.png`, creating the folder. Never throws: a failure is
// reported in the entry's result.
std::vector<ScreenResult> render_screens(const std::vector<ScreenEntry>& entries, const QString& out_dir);

// Prepares the process the way the program prepares itself for its windows: the software scene
// graph, the widget style, the dark theme and the interface fonts. Once, after the QApplication.
void prepare_application();

}  // namespace spotwright::screens
