/*
 * Builds the settings pages' bridges from their records and forwards their signals, so listeners
 * connect to the host once and need not follow a bridge when it is replaced. The network, patch
 * and remote setters each retire the old bridge, store the new one and then connect it.
 * context_properties() reads the pointers as they stand, so a list taken before a setter ran does
 * not hold the bridge it built.
 */
#include "ui/qml_shell/standin/shell_host.h"

#include "core/log.h"
#include "ui/qml_shell/bridge/network_bridge.h"
#include "ui/qml_shell/bridge/patch_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.shell_host");

// Only null is replaced; an array or a number passes through unchanged.
core::Json record_or_empty(const core::Json& cfg) {
    return cfg.is_null() ? core::Json::object() : cfg;
}

}  // namespace

QmlShellHost::QmlShellHost(QObject* parent) : QObject(parent), _app_state_bridge(new AppStateBridge(this)) {}

void QmlShellHost::set_network_config(const core::Json& cfg) {
    // deleteLater waits for the event loop, so a slot reached from the old bridge's own signal may
    // call this.
    if (_network_bridge) _network_bridge->deleteLater();
    _network_bridge = new NetworkBridge(record_or_empty(cfg), this);
    connect(_network_bridge, &NetworkBridge::saved, this, &QmlShellHost::networkSaved);
    connect(_network_bridge, &NetworkBridge::cancelled, this, &QmlShellHost::networkCancelled);
}

void QmlShellHost::set_patch_config(const core::Json& cfg) {
    if (_patch_bridge) _patch_bridge->deleteLater();
    // If construction throws, the pointer still names the old bridge and turns null once that is
    // destroyed.
    _patch_bridge = new PatchBridge(record_or_empty(cfg), this);
    connect(_patch_bridge, &PatchBridge::saved, this, &QmlShellHost::patchSaved);
    connect(_patch_bridge, &PatchBridge::cancelled, this, &QmlShellHost::patchCancelled);
}

void QmlShellHost::set_remote_config(const core::Json& cfg,
                                     RemoteSettingsBridge::DiagnosticsSupplier diagnostics_supplier) {
    if (_remote_bridge) {
        try {
            // Stopped here because deleteLater destroys the bridge only later; a failure is logged
            // and the new bridge is still built.
            _remote_bridge->stop();
        } catch (...) {
            LOG.log_exc(core::log::Level::Debug, "RemoteSettingsBridge.stop failed");
        }
        _remote_bridge->deleteLater();
    }
    _remote_bridge = new RemoteSettingsBridge(record_or_empty(cfg), std::move(diagnostics_supplier), this);
    connect(_remote_bridge, &RemoteSettingsBridge::saved, this, &QmlShellHost::remoteSaved);
    connect(_remote_bridge, &RemoteSettingsBridge::videoPresetPreview, this,
            &QmlShellHost::remoteVideoPresetPreview);
    connect(_remote_bridge, &RemoteSettingsBridge::cancelled, this, &QmlShellHost::remoteCancelled);
}

void QmlShellHost::set_external_config(const core::Json& section, ExternalMappingsController*,
                                       const core::Json&, int, const QString&) {
    _external_section = record_or_empty(section);
}

ContextProperties QmlShellHost::context_properties() const {
    return {
        {QStringLiteral("appStateBridge"), context_object(_app_state_bridge)},
        {QStringLiteral("networkBridge"), context_object(_network_bridge.data())},
        {QStringLiteral("patchBridge"), context_object(_patch_bridge.data())},
        {QStringLiteral("remoteSettingsBridge"), context_object(_remote_bridge.data())},
        {QStringLiteral("externalMappingsBridge"), context_object(nullptr)},
        {QStringLiteral("videoFeedBridge"), context_object(_video_bridge.data())},
    };
}

}  // namespace spotwright::ui::qml_shell
