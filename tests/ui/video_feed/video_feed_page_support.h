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

// Loads the page over `bridge`; null (with a failure) when it does not load.
inline QQuickWindow* load_video_feed_page(LoadedWindow& loaded, const QTemporaryDir& dir,
                                          ui::qml_shell::VideoFeedBridge& bridge) {
    return load_page_window(loaded, dir, QStringLiteral("VideoFeedPage.qml"),
                            QStringLiteral("videoFeedBridge"), &bridge, QSize(1280, 760));
}

}  // namespace spotwright::test
