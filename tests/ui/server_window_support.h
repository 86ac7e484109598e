// Loading QML windows with the objects their hosts publish, and answering the dialog layer, for the
// main window and dialog layer tests. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "../support/quick_window_support.h"
#include "support/qml_warnings.h"
#include "support/temp_home.h"
#include "ui/qml_shell/engine.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::test {

// Shows `window` (at `size`, when one is given) and waits until it is active, so its shortcuts
// answer keys; false when there is no window or it did not become active.
inline bool show_active(QQuickWindow* window, QSize size = {}) {
    if (!window) return false;
    if (size.isValid()) window->resize(size);
    window->show();
    window->requestActivate();
    const bool active = QTest::qWaitForWindowActive(window);
    quick::settle(window);
    return active;
}

// One engine like the program's, a window loaded into it under the warning guard, shown and active
// so its shortcuts answer keys.
class LoadedWindow {
public:
    LoadedWindow() : _guard(*_app.engine()) {}

    void publish(const ui::qml_shell::ContextProperties& props) { _app.set_context_properties(props); }

    // `path`: absolute, or a file of the pages folder.
    QQuickWindow* load(const QString& path) {
        const QString file =
            QDir::isAbsolutePath(path) ? path : QDir(ui::qml_shell::pages_dir()).filePath(path);
        EXPECT_TRUE(_app.load_path(file)) << file.toStdString();
        if (_app.engine()->rootObjects().isEmpty()) return nullptr;
        _window = qobject_cast<QQuickWindow*>(_app.engine()->rootObjects().constLast());
        if (_window) {
            EXPECT_TRUE(show_active(_window));
        }
        return _window;
    }

    QQuickWindow* window() const { return _window; }
    ui::qml_shell::QmlAppEngine& app() { return _app; }
    QmlWarningGuard& guard() { return _guard; }

private:
    TempHome _home;  // the QML disk cache goes there
    ui::qml_shell::QmlAppEngine _app;
    QmlWarningGuard _guard;
    QQuickWindow* _window = nullptr;
};

// The dialog layer's frame as the operator sees it.
struct ShownDialog {
    bool open = false;
    QString title;
    QString body;
    QString severity;
    QString accept;
    QString reject;
    QString alternate;
    bool input = false;
    // The severity word shown beside the title ("" when none is), whether the severity bar shows,
    // and the tone of each answer's button.
    QString badge;
    bool severity_bar = false;
    QString accept_tone;
    QString alternate_tone;
    QString reject_tone;
};

inline ShownDialog shown_dialog(QQuickWindow* window) {
    ShownDialog out;
    QObject* frame = window->findChild<QObject*>(QStringLiteral("dialogFrame"));
    EXPECT_NE(frame, nullptr);
    if (!frame) return out;
    out.open = frame->property("visible").toBool();
    out.title = frame->property("title").toString();
    out.body = frame->property("message").toString();
    out.severity = frame->property("severity").toString();
    out.accept = frame->property("acceptText").toString();
    out.reject = frame->property("rejectText").toString();
    out.alternate = frame->property("alternateText").toString();
    out.input = frame->property("inputVisible").toBool();
    const auto* content = frame->property("contentItem").value<QQuickItem*>();
    const auto* background = frame->property("background").value<QQuickItem*>();
    if (!content || !background) return out;
    if (const auto* pill = content->findChild<QQuickItem*>(QStringLiteral("dialogSeverity"));
        pill && pill->isVisible())
        out.badge = pill->property("text").toString();
    const auto* bar = background->findChild<QQuickItem*>(QStringLiteral("dialogSeverityBar"));
    out.severity_bar = bar && bar->isVisible();
    const auto tone = [content](const char* name) {
        const auto* button = content->findChild<QQuickItem*>(QLatin1String(name));
        return button ? button->property("tone").toString() : QString();
    };
    out.accept_tone = tone("dialogAccept");
    out.alternate_tone = tone("dialogAlternate");
    out.reject_tone = tone("dialogReject");
    return out;
}

// Clicks one of the layer frame's answers: "dialogAccept", "dialogReject" or "dialogAlternate" (a
// panel's own question frame has buttons of the same names).
inline void click_answer(QQuickWindow* window, const QString& button) {
    quick::settle(window);
    QObject* frame = window->findChild<QObject*>(QStringLiteral("dialogFrame"));
    ASSERT_NE(frame, nullptr);
    auto* content = frame->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    quick::click_item(content->findChild<QQuickItem*>(button));
}

// A page of the pages folder as the program shows it: in a window of the program's look, `size`
// large, with the window's dialog layer answering `bridge`, which the page finds as `bridge_name`.
// Null (with a failure) when it does not load. The window file is written into `dir`.
inline QQuickWindow* load_page_window(LoadedWindow& loaded, const QTemporaryDir& dir, const QString& page,
                                      const QString& bridge_name, QObject* bridge, QSize size) {
    EXPECT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PageWindow.qml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("import QtQuick\n"
                       "import spotwright.components 1.0\n"
                       "SwWindow {\n"
                       "    width: %1; height: %2; visible: true\n"
                       "    Loader { anchors.fill: parent; source: pageUrl }\n"
                       "    SwDialogLayer { objectName: \"layer\"; anchors.fill: parent; bridges: [%3] }\n"
                       "}\n")
            .arg(size.width())
            .arg(size.height())
            .arg(bridge_name)
            .toUtf8());
    file.close();
    loaded.publish(
        {{bridge_name, ui::qml_shell::context_object(bridge)},
         {QStringLiteral("pageUrl"), QUrl::fromLocalFile(QDir(ui::qml_shell::pages_dir()).filePath(page))}});
    QQuickWindow* window = loaded.load(path);
    EXPECT_NE(window, nullptr);
    return window;
}

}  // namespace spotwright::test
