#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>

#include "support/qml_warnings.h"
#include "ui/qml_shell/registry.h"
#include "video/preview_item.h"

namespace spotwright::ui::qml_shell {
namespace {

TEST(VideoPreviewItemQml, CreatedFromTheModuleWithFlipBound) {
    QQmlEngine engine;
    registry::configure_engine(engine);
    test::QmlWarningGuard guard(engine);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQuick\nimport Spotwright 1.0\n"
        "Item {\n  property bool mirror: true\n  width: 64; height: 36\n"
        "  VideoPreviewItem { objectName: 'preview'; anchors.fill: parent; flipH: mirror }\n}\n",
        QUrl(QStringLiteral("preview.qml")));
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto* preview = root->findChild<video::VideoPreviewItem*>(QStringLiteral("preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->flipH());
    EXPECT_FALSE(preview->flipV());
    EXPECT_EQ(preview->width(), 64);
    root->setProperty("mirror", false);
    EXPECT_FALSE(preview->flipH());
    QImage frame(8, 8, QImage::Format_RGB32);
    frame.fill(Qt::red);
    EXPECT_TRUE(QMetaObject::invokeMethod(preview, "pushFrame", Q_ARG(QImage, frame)));
    EXPECT_TRUE(QMetaObject::invokeMethod(preview, "clearFrame"));
}

}  // namespace
}  // namespace spotwright::ui::qml_shell
