// Stand-in MIDI and DMX remotes page bridge: keeps what the workspace hands it and saves the section
// as it was given. The page itself is not built yet.
#pragma once

#include <QObject>
#include <QString>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

class ExternalMappingsController;

class ExternalMappingsBridge : public QObject {
    Q_OBJECT
public:
    ExternalMappingsBridge(core::Json section, ExternalMappingsController* controller,
                           QObject* parent = nullptr)
        : QObject(parent), _section(std::move(section)), _controller(controller) {}

    // The mapping targets and, for the DMX remotes page, the control universe and its protocol.
    void set_targets(core::Json targets) { _targets = std::move(targets); }
    void set_mapping_universe(int universe, const QString& protocol) {
        _mapping_universe = universe;
        _mapping_protocol = protocol;
    }

    const core::Json& section() const { return _section; }
    ExternalMappingsController* controller() const { return _controller; }
    const core::Json& targets() const { return _targets; }
    int mapping_universe() const { return _mapping_universe; }
    const QString& mapping_protocol() const { return _mapping_protocol; }

    // Emits saved with the whole section (MIDI and DMX bindings together).
    Q_INVOKABLE void saveMidi() { emit saved(_section); }
    // Ends a MIDI or DMX learn without a cancel; the stand-in learns nothing.
    void prepare_close() {}

signals:
    void saved(const spotwright::core::Json& record);
    void cancelled();

private:
    core::Json _section;
    ExternalMappingsController* _controller;
    core::Json _targets = core::Json::array();
    int _mapping_universe = 0;
    QString _mapping_protocol;
};

}  // namespace spotwright::ui::qml_shell
