/*
 * Keeps the current bridge of four settings pages and swaps it whole when a page's settings
 * change, instead of updating it in place. Each setter works in the same order: retire the old
 * bridge, build the new one as a child of the host, then wire its outcome signals to the host's
 * own. Listeners connect to the host, so a swap leaves their connections intact.
 * context_properties() reads the members as they stand at the call, so a result taken before a
 * setter still refers to the old bridge.
 */
#include "ui/qml_shell/pages/shell_host.h"

#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.pages.shell_host");

// Null and {} both come back as a fresh object; anything else passes unchanged, so an array or a
// text reaches the bridge as it is.
core::Json record_or_empty(const core::Json& cfg) {
    if (cfg.is_null()) return core::Json::object();
    if (cfg.is_object() && cfg.as_object().empty()) return core::Json::object();
    return cfg;
}

// Schedules the member's bridge for deletion and clears the member.
template <typename Bridge>
void drop(QPointer<Bridge>& member) {
    // Deferred rather than immediate: a listener to a relayed signal may call the setter again
    // while the old bridge is still emitting, and the bridge must outlive that emission.
    if (Bridge* old = member.data()) old->deleteLater();
    // The old object lives on until the event loop deletes it, so the QPointer would not have
    // become null by itself yet.
    member.clear();
}

}  // namespace

QmlShellHost::QmlShellHost(QObject* parent) : QObject(parent), _app_state_bridge(new AppStateBridge(this)) {}

void QmlShellHost::set_network_config(const core::Json& cfg) {
    drop(_network_bridge);
    _network_bridge = new NetworkBridge(record_or_empty(cfg), this);
    connect(_network_bridge, &NetworkBridge::saved, this, &QmlShellHost::networkSaved);
    connect(_network_bridge, &NetworkBridge::cancelled, this, &QmlShellHost::networkCancelled);
}

void QmlShellHost::set_patch_config(const core::Json& cfg) {
    drop(_patch_bridge);
    _patch_bridge = new PatchBridge(record_or_empty(cfg), this);
    connect(_patch_bridge, &PatchBridge::saved, this, &QmlShellHost::patchSaved);
    connect(_patch_bridge, &PatchBridge::cancelled, this, &QmlShellHost::patchCancelled);
}

void QmlShellHost::set_remote_config(const core::Json& cfg,
                                     RemoteSettingsBridge::DiagnosticsSupplier diagnostics_supplier) {
    if (_remote_bridge) {
        try {
            // Called before the new bridge exists, because the deletion in drop() comes only
            // later.
            _remote_bridge->stop();
        } catch (...) {
            // A failing stop is logged and swallowed, so the new settings still get their bridge.
            LOG.log_caught(core::log::Level::Debug, "RemoteSettingsBridge.stop failed");
        }
    }
    drop(_remote_bridge);
    _remote_bridge = new RemoteSettingsBridge(record_or_empty(cfg), std::move(diagnostics_supplier), this);
    connect(_remote_bridge, &RemoteSettingsBridge::saved, this, &QmlShellHost::remoteSaved);
    connect(_remote_bridge, &RemoteSettingsBridge::videoPresetPreview, this,
            &QmlShellHost::remoteVideoPresetPreview);
    connect(_remote_bridge, &RemoteSettingsBridge::cancelled, this, &QmlShellHost::remoteCancelled);
}

void QmlShellHost::set_external_config(const core::Json& section, ExternalMappingsController* controller,
                                       const core::Json& targets, int mapping_universe,
                                       const QString& mapping_protocol) {
    drop(_ext_bridge);
    auto* bridge = new ExternalMappingsBridge(record_or_empty(section), controller, this);
    _ext_bridge = bridge;
    bridge->set_targets(targets.is_array() ? targets : core::Json::array());
    // The control input is set once its protocol is chosen: Art-Net universe 0 is one like any other.
    if (!mapping_protocol.trimmed().isEmpty())
        bridge->set_mapping_universe(mapping_universe, mapping_protocol);
    // Wired after the targets and the universe are set, so an outcome signal emitted during that
    // setup would not be relayed.
    connect(bridge, &ExternalMappingsBridge::saved, this, &QmlShellHost::externalSaved);
    connect(bridge, &ExternalMappingsBridge::cancelled, this, &QmlShellHost::externalCancelled);
    connect(bridge, &ExternalMappingsBridge::discarded, this, &QmlShellHost::externalDiscarded);
}

ContextProperties QmlShellHost::context_properties() const {
    return {
        {QStringLiteral("appStateBridge"), context_object(_app_state_bridge)},
        {QStringLiteral("networkBridge"), context_object(_network_bridge.data())},
        {QStringLiteral("patchBridge"), context_object(_patch_bridge.data())},
        {QStringLiteral("remoteSettingsBridge"), context_object(_remote_bridge.data())},
        {QStringLiteral("externalMappingsBridge"), context_object(_ext_bridge.data())},
        {QStringLiteral("videoFeedBridge"), context_object(_video_bridge.data())},
    };
}

}  // namespace spotwright::ui::qml_shell
