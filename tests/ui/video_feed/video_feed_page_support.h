// The video feed page loaded as the program shows it: in a window of the program's look with the
// window's dialog layer answering the bridge's questions. GUI thread only.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include "../server_window_support.h"
#include "ui/qml_shell/bridge/video_feed/video_feed_bridge.h"

namespace spotwright::test {

inline constexpr const char* VIDEO_FEED_PAGE_WINDOW = R"(import QtQuick
import spotwright.components 1.0
SwWindow {
    width: 1280; height: 760; visible: true
    Loader { anchors.fill: parent; source: pageUrl }
    SwDialogLayer { objectName: "layer"; anchors.fill: parent; bridges: [videoFeedBridge] }
}
)";

// Writes the window into `dir` and loads it over `bridge`; null (with a failure) when it does not load.
inline QQuickWindow* load_video_feed_page(LoadedWindow& loaded, const QTemporaryDir& dir,
                                          ui::qml_shell::VideoFeedBridge& bridge) {
    EXPECT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("PageWindow.qml"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(VIDEO_FEED_PAGE_WINDOW);
    file.close();
    loaded.publish({{QStringLiteral("videoFeedBridge"), ui::qml_shell::context_object(&bridge)},
                    {QStringLiteral("pageUrl"),
                     QUrl::fromLocalFile(
                         QDir(ui::qml_shell::pages_dir()).filePath(QStringLiteral("VideoFeedPage.qml")))}});
    QQuickWindow* window = loaded.load(path);
    EXPECT_NE(window, nullptr);
    return window;
}

}  // namespace spotwright::test
