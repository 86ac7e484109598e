// Stand-in fixture builder host: its two signals and its reset; the builder page is not built yet.
#pragma once

#include <QObject>

#include "ui/qml_shell/engine.h"

namespace spotwright::ui::qml_shell {

class QmlFixtureBuilderHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void reset() {}
    // {fixtureBridge}: null until the builder's bridge exists.
    ContextProperties context_properties() const {
        return {{QStringLiteral("fixtureBridge"), context_object(nullptr)}};
    }

signals:
    void librarySaved();
    void cancelled();
};

}  // namespace spotwright::ui::qml_shell
