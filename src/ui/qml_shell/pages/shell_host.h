// The settings view's host in the main engine: the top bar's application-state bridge and, for each
// settings page, the bridge built from the page's current settings. The owner hands it a page's
// settings to refresh that page, publishes context_properties() again right after, and connects once
// to the host's outcome signals, which relay whichever bridge is current (a replaced bridge keeps
// relaying until the event loop deletes it). The video page's bridge belongs to the video host and
// is only published here. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/json.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/settings/external_mappings_bridge.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::ui::qml_shell {

class QmlShellHost : public QObject {
    Q_OBJECT
public:
    explicit QmlShellHost(QObject* parent = nullptr);

    AppStateBridge* app_state_bridge() const { return _app_state_bridge; }
    // Published as videoFeedBridge; not owned, never deleted here; null allowed.
    void set_video_bridge(QObject* bridge) { _video_bridge = bridge; }

    // Each schedules the page's previous bridge for deletion (the remote one is stopped first) and
    // builds a new one from the record (a null or empty record: an empty one). The member is null
    // while the new bridge is built, so a constructor that throws leaves no bridge, never a deleted
    // one; the error reaches the caller.
    void set_network_config(const core::Json& cfg);
    void set_patch_config(const core::Json& cfg);
    void set_remote_config(const core::Json& cfg,
                           RemoteSettingsBridge::DiagnosticsSupplier diagnostics_supplier = {});
    // The new bridge gets the targets (an empty list for null) and, when a protocol is given, the
    // mapping universe and protocol (universe 0 included).
    void set_external_config(const core::Json& section, ExternalMappingsController* controller,
                             const core::Json& targets = core::Json(), int mapping_universe = 0,
                             const QString& mapping_protocol = QString());

    NetworkBridge* network_bridge() const { return _network_bridge; }
    PatchBridge* patch_bridge() const { return _patch_bridge; }
    RemoteSettingsBridge* remote_bridge() const { return _remote_bridge; }
    ExternalMappingsBridge* ext_bridge() const { return _ext_bridge; }

    // appStateBridge, networkBridge, patchBridge, remoteSettingsBridge, externalMappingsBridge and
    // videoFeedBridge, in this order; a bridge not built yet is published as null.
    ContextProperties context_properties() const;

signals:
    void networkSaved(const spotwright::core::Json& record);
    void networkCancelled();
    void patchSaved(const spotwright::core::Json& record);
    void patchCancelled();
    void remoteSaved(const spotwright::core::Json& record);
    void remoteCancelled();
    void remoteVideoPresetPreview(const QString& preset);
    void externalSaved(const spotwright::core::Json& record);
    void externalCancelled();
    // The MIDI or DMX Remotes page's Cancel: its edits are to be dropped.
    void externalDiscarded();

private:
    AppStateBridge* _app_state_bridge;
    QPointer<NetworkBridge> _network_bridge;
    QPointer<PatchBridge> _patch_bridge;
    QPointer<RemoteSettingsBridge> _remote_bridge;
    QPointer<ExternalMappingsBridge> _ext_bridge;
    QPointer<QObject> _video_bridge;
};

}  // namespace spotwright::ui::qml_shell
