// Stand-in bridge of the MIDI and DMX remotes pages: keeps the section, the controller, the targets
// and the mapping universe it is given; its save and cancel emit the page's outcome signals.
#pragma once

#include <QObject>
#include <QString>

#include "core/json.h"
#include "ui/qml_shell/standin/mappings_controller.h"

namespace spotwright::ui::qml_shell {

class ExternalMappingsBridge : public QObject {
    Q_OBJECT
public:
    ExternalMappingsBridge(const core::Json& section, ExternalMappingsController* controller,
                           QObject* parent = nullptr)
        : QObject(parent), _section(normalize_external_mappings_section(section)), _controller(controller) {}

    void set_targets(const core::Json& targets) { _targets = targets; }
    void set_mapping_universe(int universe, const QString& protocol) {
        _universe = universe;
        _protocol = protocol.trimmed().toLower();
    }
    const core::Json& targets() const { return _targets; }
    int mapping_universe() const { return _universe; }
    const QString& mapping_protocol() const { return _protocol; }
    const core::Json& section() const { return _section; }
    ExternalMappingsController* controller() const { return _controller; }

    void saveMidi() { emit saved(_section); }
    void saveDmx() { emit saved(_section); }
    void cancelMidi() { emit cancelled(); }
    void cancelDmx() { emit cancelled(); }

signals:
    void saved(const spotwright::core::Json& record);
    void cancelled();

private:
    core::Json _section;
    ExternalMappingsController* _controller;
    core::Json _targets = core::Json::array();
    int _universe = 0;
    QString _protocol;
};

}  // namespace spotwright::ui::qml_shell
