// The object behind the MIDI Remotes and DMX Remotes settings pages. Both pages share one bridge and
// its working copy of the external_mappings section: the two switches, the MIDI device and one map of
// bindings per side, keyed by target id. Editing and learning change only that copy; a save from
// either page emits the whole section on `saved`. The bridge drives the mappings controller's device
// list and learns and follows its learn signals. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringListModel>
#include <QVariant>
#include <map>
#include <string>

#include "core/json.h"
#include "ui/qml_shell/models/mappings_model.h"

namespace spotwright::external {
class ExternalMappingsController;
}

namespace spotwright::ui::qml_shell {

using external::ExternalMappingsController;

namespace detail {
// "CC ch1 #7", "NOTE ch10 #60"; "-" for no input or another kind.
QString midi_input_label(const core::Json& inp);
// "DMX ch 12"; "-" for no input or another kind.
QString dmx_input_label(const core::Json& inp);
}  // namespace detail

class ExternalMappingsBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool midiEnabled READ midiEnabled NOTIFY _midiEnabledChanged)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY _deviceNameChanged)
    Q_PROPERTY(QVariant deviceList READ deviceList NOTIFY _deviceListChanged)
    Q_PROPERTY(QString midiStatus READ midiStatus NOTIFY _midiStatusChanged)
    // Whether MIDI input can work on this computer at all, and, when not, what the page tells the
    // operator (the cause and what to do); Learn is off then.
    Q_PROPERTY(bool midiAvailable READ midiAvailable CONSTANT)
    Q_PROPERTY(QString midiUnavailableText READ midiUnavailableText CONSTANT)
    Q_PROPERTY(QVariant targetsModel READ targetsModel NOTIFY _targetsModelChanged)
    Q_PROPERTY(QString learningTargetId READ learningTargetId NOTIFY _learningTargetIdChanged)
    Q_PROPERTY(bool dmxEnabled READ dmxEnabled NOTIFY _dmxEnabledChanged)
    Q_PROPERTY(QString dmxStatus READ dmxStatus NOTIFY _dmxStatusChanged)
    Q_PROPERTY(QString dmxLearningTargetId READ dmxLearningTargetId NOTIFY _dmxLearningTargetIdChanged)
    Q_PROPERTY(int dmxMappingUniverse READ dmxMappingUniverse NOTIFY _dmxMappingUniverseChanged)
    Q_PROPERTY(QString dmxMappingProtocol READ dmxMappingProtocol NOTIFY _dmxMappingProtocolChanged)
    // The running control input as the controller's poll finds it: "off" (DMX input not applied
    // on), "not_running", "waiting", "receiving" or "lost", and one sentence saying it.
    Q_PROPERTY(QString dmxInputState READ dmxInputState NOTIFY _dmxInputChanged)
    Q_PROPERTY(QString dmxInputText READ dmxInputText NOTIFY _dmxInputChanged)
    // Whether the pages hold an edit that Apply would store (the section differs from the one the
    // bridge was built with or last saved).
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY _hasChangesChanged)
public:
    // `section` in any form the normaliser takes (null: empty); a refused value throws its error.
    // The controller is kept, not owned, and may be null (no device list, no learns).
    ExternalMappingsBridge(const core::Json& section, ExternalMappingsController* controller,
                           QObject* parent = nullptr);

    bool midiEnabled() const { return _midi_enabled; }
    bool hasChanges() const { return _collect_section() != _stored_section; }
    QString deviceName() const { return _device_name; }
    QVariant deviceList() const { return QVariant::fromValue(static_cast<QObject*>(_device_model)); }
    QString midiStatus() const { return _midi_status; }
    bool midiAvailable() const;
    QString midiUnavailableText() const;
    QVariant targetsModel() const { return QVariant::fromValue(static_cast<QObject*>(_targets_model)); }
    QString learningTargetId() const { return _learning_target_id; }
    bool dmxEnabled() const { return _dmx_enabled; }
    QString dmxStatus() const { return _dmx_status; }
    QString dmxLearningTargetId() const { return _dmx_learning_target_id; }
    int dmxMappingUniverse() const { return _dmx_mapping_universe; }
    QString dmxMappingProtocol() const { return _dmx_mapping_protocol; }
    QString dmxInputState() const;
    QString dmxInputText() const;

    // The targets both pages offer (external mapping targets); non-records are dropped, records copied.
    void set_targets(const core::Json& targets);
    // The DMX page's control universe and protocol (trimmed, lower-cased). A universe without an
    // integer value changes nothing; each changed field signals once.
    void set_mapping_universe(const core::Json& universe, const QString& protocol = QString());
    // Ends both learns without emitting cancelled (the settings close).
    void prepare_close();

    ExternalMappingsController* controller() const { return _controller; }
    const core::Json& targets() const { return _targets; }
    int mapping_universe() const { return _dmx_mapping_universe; }
    const QString& mapping_protocol() const { return _dmx_mapping_protocol; }
    MappingsModel* targets_model() const { return _targets_model; }
    QStringListModel* device_model() const { return _device_model; }
    // The working copy as a canonical section, bindings in target-id order.
    core::Json _collect_section() const;
    // A copy of the first target record whose id is `tid`; null for an empty or unknown id.
    core::Json _target_by_id(const QString& tid) const;

    Q_INVOKABLE void setMidiEnabled(bool enabled);
    Q_INVOKABLE void setDevice(const QString& name);
    Q_INVOKABLE void refreshDevices();
    Q_INVOKABLE void startLearn(const QString& target_id);
    Q_INVOKABLE void clearBinding(const QString& target_id);
    Q_INVOKABLE void saveMidi();
    Q_INVOKABLE void cancelMidi();
    Q_INVOKABLE void setDmxEnabled(bool enabled);
    Q_INVOKABLE void startDmxLearn(const QString& target_id);
    Q_INVOKABLE void clearDmxBinding(const QString& target_id);
    Q_INVOKABLE void saveDmx();
    Q_INVOKABLE void cancelDmx();
    // The pages' Cancel: ends any learn and emits discarded, so the owner drops the page's edits and
    // builds the page again from the project (cancelMidi and cancelDmx only end a learn).
    Q_INVOKABLE void cancel();

signals:
    void saved(const spotwright::core::Json& record);
    void cancelled();
    void discarded();
    void _midiEnabledChanged();
    void _deviceNameChanged();
    void _deviceListChanged();
    void _midiStatusChanged();
    void _targetsModelChanged();
    void _learningTargetIdChanged();
    void _dmxEnabledChanged();
    void _dmxStatusChanged();
    void _dmxLearningTargetIdChanged();
    void _dmxMappingUniverseChanged();
    void _dmxMappingProtocolChanged();
    void _dmxInputChanged();
    void _hasChangesChanged();

private:
    // The section as the bridge was built with it or last saved it.
    core::Json _stored_section;
    using Bindings = std::map<std::string, core::Json>;

    void _refresh_device_model();
    void _rebuild_targets_model();
    void _set_midi_status(const QString& msg);
    void _set_dmx_status(const QString& msg);
    void _set_learning_target(const QString& tid);
    void _set_dmx_learning_target(const QString& tid);
    void _on_learn_started(const core::Json& target);
    void _on_learn_captured(const core::Json& target, const core::Json& inp);
    void _on_dmx_learn_started(const core::Json& target);
    void _on_dmx_learn_captured(const core::Json& target, const core::Json& inp);
    // The twin learn steps: the id of a started target, and storing a captured binding.
    static QString _started_id(const core::Json& target);
    bool _store_capture(Bindings& bindings, const core::Json& target, const core::Json& inp);
    void _clear_binding(Bindings& bindings, const QString& target_id);

    ExternalMappingsController* _controller;
    bool _midi_enabled = false;
    QString _device_name;
    QString _midi_status;
    Bindings _midi_bindings;
    bool _dmx_enabled = false;
    QString _dmx_status;
    Bindings _dmx_bindings;
    core::Json _targets = core::Json::array();
    QString _learning_target_id;
    QString _dmx_learning_target_id;
    int _dmx_mapping_universe = 0;
    QString _dmx_mapping_protocol;
    QStringListModel* _device_model;
    MappingsModel* _targets_model;
};

}  // namespace spotwright::ui::qml_shell
