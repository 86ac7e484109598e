/*
 * Fills the About window with fixed texts and a logo address, and brings it forward on request.
 * The texts come from literals and APP_VERSION rather than from members, so the page can already
 * read them while the constructor is loading it.
 */
#include "ui/qml_shell/pages/about_host.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include "core/app_paths.h"

namespace spotwright::ui::qml_shell {

QmlAboutHost::QmlAboutHost(QObject* parent, ParentWindowGetter parent_window_getter)
    : QmlQuickWindowHost(parent, std::move(parent_window_getter)) {
    load_window(QString::fromLatin1(ABOUT_PAGE), {{QStringLiteral("aboutHost"), context_object(this)}});
}

QString QmlAboutHost::appName() const {
    return QStringLiteral("Spotwright");
}

QString QmlAboutHost::versionText() const {
    return QStringLiteral("Version ") + QString::fromLatin1(core::app_paths::APP_VERSION);
}

QString QmlAboutHost::descriptionText() const {
    return QStringLiteral(
        "Professional followspot system for live performance.\nThe camera finds them; the light follows.");
}

QString QmlAboutHost::copyrightText() const {
    return QStringLiteral("\u00a9 2026 The Spotwright developers. All rights reserved.");
}

QString QmlAboutHost::logoSource() const {
    // A QML image source is a URL: a bare C:/app/logo.png would parse with c as its scheme, so the
    // path goes through fromLocalFile.
    const QDir assets(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets")));
    return QUrl::fromLocalFile(assets.filePath(QStringLiteral("spotwright_square.png"))).toString();
}

void QmlAboutHost::show_about() {
    show();
    raise_();
    activateWindow();
}

void QmlAboutHost::openManual() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(DOCS_URL)));
}

}  // namespace spotwright::ui::qml_shell
