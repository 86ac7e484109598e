// The About window's host: "AboutWindow.qml" with the host published as "aboutHost", the program's
// name, version, description, ownership notice and logo as constant properties, and the page's two
// buttons (the online manual, Close). GUI thread only.
#pragma once

#include <QString>

#include "ui/qml_shell/pages/quick_window_host.h"

namespace spotwright::ui::qml_shell {

// The maker's online manual.
inline constexpr const char* DOCS_URL = "https://docs.spotwright.app/manual/";
inline constexpr const char* ABOUT_PAGE = "AboutWindow.qml";

class QmlAboutHost : public QmlQuickWindowHost {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(QString descriptionText READ descriptionText CONSTANT)
    Q_PROPERTY(QString copyrightText READ copyrightText CONSTANT)
    Q_PROPERTY(QString logoSource READ logoSource CONSTANT)
public:
    // Loads the page; its errors leave the constructor.
    explicit QmlAboutHost(QObject* parent = nullptr, ParentWindowGetter parent_window_getter = {});

    QString appName() const;
    QString versionText() const;
    QString descriptionText() const;
    QString copyrightText() const;
    // The file URL of assets/spotwright_square.png beside the executable (not checked to exist).
    QString logoSource() const;

    // show, raise_ and activateWindow.
    void show_about();

public slots:
    // Hands DOCS_URL to the desktop's URL handler; a failure is ignored.
    void openManual();
    // A reject: rejected, then finished(0), once the window has hidden.
    void closeWindow() { reject(); }
};

}  // namespace spotwright::ui::qml_shell
