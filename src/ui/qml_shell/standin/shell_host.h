// Stand-in settings shell host: the real application-state bridge and the network, patch and remote
// page bridges; the external-mappings page has no bridge yet. It relays each page's saved and
// cancelled signals as its own.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/json.h"
#include "ui/qml_shell/bridge/app_state_bridge.h"
#include "ui/qml_shell/bridge/network_bridge.h"
#include "ui/qml_shell/bridge/patch_bridge.h"
#include "ui/qml_shell/bridge/remote_settings_bridge.h"
#include "ui/qml_shell/engine.h"

namespace spotwright::ui::qml_shell {

class ExternalMappingsController;

class QmlShellHost : public QObject {
    Q_OBJECT
public:
    explicit QmlShellHost(QObject* parent = nullptr);

    AppStateBridge* app_state_bridge() const { return _app_state_bridge; }
    // The video feed page's bridge, published as videoFeedBridge.
    void set_video_bridge(QObject* bridge) { _video_bridge = bridge; }

    // Each drops the page's previous bridge (deleteLater) and builds a new one from the record
    // (an empty record when null). Errors of the bridge's construction reach the caller.
    void set_network_config(const core::Json& cfg);
    void set_patch_config(const core::Json& cfg);
    void set_remote_config(const core::Json& cfg,
                           RemoteSettingsBridge::DiagnosticsSupplier diagnostics_supplier = {});
    // No external-mappings page bridge exists yet: the section is kept and nothing is built.
    void set_external_config(const core::Json& section, ExternalMappingsController* controller,
                             const core::Json& targets = core::Json(), int mapping_universe = 0,
                             const QString& mapping_protocol = QString());

    NetworkBridge* network_bridge() const { return _network_bridge; }
    PatchBridge* patch_bridge() const { return _patch_bridge; }
    RemoteSettingsBridge* remote_bridge() const { return _remote_bridge; }
    QObject* ext_bridge() const { return nullptr; }
    const core::Json& external_section() const { return _external_section; }

    // appStateBridge, networkBridge, patchBridge, remoteSettingsBridge, externalMappingsBridge and
    // videoFeedBridge; a bridge not built yet is published as null.
    ContextProperties context_properties() const;

signals:
    void networkSaved(const spotwright::core::Json& record);
    void networkCancelled();
    void patchSaved(const spotwright::core::Json& record);
    void patchCancelled();
    void remoteSaved(const spotwright::core::Json& record);
    void remoteVideoPresetPreview(const QString& preset);
    void remoteCancelled();
    void externalSaved(const spotwright::core::Json& record);
    void externalCancelled();

private:
    AppStateBridge* _app_state_bridge;
    QPointer<NetworkBridge> _network_bridge;
    QPointer<PatchBridge> _patch_bridge;
    QPointer<RemoteSettingsBridge> _remote_bridge;
    QPointer<QObject> _video_bridge;
    core::Json _external_section;
};

}  // namespace spotwright::ui::qml_shell
