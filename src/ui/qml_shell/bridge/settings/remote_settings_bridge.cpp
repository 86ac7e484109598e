/*
 * Turns the stored remote section into the page's editable fields and back into a complete record.
 * One reader and one writer serve both the live page and the static preview of its saved form, so
 * the two normalise a record alike. Accepted edits are normalised, stored, signalled and followed
 * by a refresh of the live texts. Unsaved changes are found by comparing the record the page would
 * save now with the one kept at construction or at the last save, so there is no separate flag to
 * maintain.
 */
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/product_identity.h"
#include "core/text.h"
#include "remote/protocol.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.remote_settings_bridge");

constexpr int DIAGNOSTICS_INTERVAL_MS = 800;
constexpr std::int64_t DEFAULT_MAX_CLIENTS = 4;

// The entry as text: missing and false-like values give the empty text.
std::string text_of(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return value && core::truthy(*value) ? core::display_text(*value) : std::string();
}

// A value without an integer form falls back just as a missing one does, so a damaged entry cannot
// stop the page from being built.
std::int64_t int_of(const core::JsonObject& record, std::string_view key, std::int64_t fallback) {
    const core::Json* value = record.find(key);
    if (!value) return fallback;
    return core::loose_int(*value).value_or(fallback);
}

QString name_or_default(const std::string& text) {
    const std::string stripped = core::strip_text(text);
    return QString::fromStdString(stripped.empty() ? core::product_identity::DEFAULT_REMOTE_INSTANCE_NAME
                                                   : stripped);
}

// The comparison is exact, so callers trim and lowercase the key first.
bool is_preset(const QString& key) {
    return std::any_of(VIDEO_PRESETS.begin(), VIDEO_PRESETS.end(),
                       [&](const RemoteVideoPreset& p) { return key == QLatin1String(p.key); });
}

// The page's reading of a stored record, the part its save writes back.
struct PageFields {
    bool enabled = false;
    QString name;
    int max_clients = DEFAULT_MAX_CLIENTS;
    QString password;
    QString video_preset;
    QString bind_ip;
};

PageFields read_fields(const core::JsonObject& record) {
    PageFields f;
    const core::Json* enabled = record.find("enabled");
    f.enabled = enabled && core::truthy(*enabled);
    f.name = name_or_default(text_of(record, "name"));
    // The fallback is applied before the clamp, so a stored number outside the allowed range is
    // pulled to the range and not replaced by 4.
    f.max_clients = remote::clamp_max_clients(int_of(record, "max_clients", DEFAULT_MAX_CLIENTS));
    f.password = QString::fromStdString(text_of(record, "password"));
    const QString preset =
        QString::fromStdString(core::strip_text(text_of(record, "video_preset"))).toLower();
    // A stored " HIGH " is read as "high", while a key the table lacks, such as "ultra", becomes
    // "mid".
    f.video_preset = is_preset(preset) ? preset : QStringLiteral("mid");
    f.bind_ip = QString::fromStdString(core::strip_text(text_of(record, "bind_ip")));
    return f;
}

// Builds every key of the section, whatever the old record held. Without an interface both its
// name and its address are written as empty text, which reads back as no choice.
core::Json saved_record(const PageFields& f, const qml_shell::NicInfo* nic) {
    core::JsonObject record;
    record["enabled"] = f.enabled;
    record["name"] = f.name.toStdString();
    // The page always serves on every IPv4 interface at the remote link's fixed port; the chosen
    // interface only carries the discovery advert.
    record["bind_host"] = "0.0.0.0";
    record["control_port"] = static_cast<std::int64_t>(remote::CONTROL_PORT);
    record["max_clients"] = static_cast<std::int64_t>(f.max_clients);
    record["password"] = f.password.toStdString();
    record["video_preset"] = f.video_preset.toStdString();
    record["nic_name"] = nic ? nic->name.toStdString() : std::string();
    record["bind_ip"] = nic ? nic->ip.toStdString() : std::string();
    return core::Json(std::move(record));
}

}  // namespace

core::Json RemoteSettingsBridge::saved_form(const core::Json& cfg,
                                            const std::vector<qml_shell::NicInfo>& nics) {
    const PageFields fields = read_fields(cfg.is_object() ? cfg.as_object() : core::JsonObject());
    // The index is checked against the list before use, so an address that matches no interface is
    // saved as no interface.
    const int index = fields.bind_ip.isEmpty() ? -1 : qml_shell::nic_index_of(nics, fields.bind_ip);
    return saved_record(fields, index >= 0 && index < static_cast<int>(nics.size())
                                    ? &nics[static_cast<std::size_t>(index)]
                                    : nullptr);
}

const RemoteVideoPreset& remote_video_preset(std::string_view key) {
    for (const RemoteVideoPreset& preset : VIDEO_PRESETS) {
        if (key == preset.key) return preset;
    }
    // This relies on "mid" standing second in the table; reordering the presets would change the
    // fallback.
    return VIDEO_PRESETS[1];
}

RemoteSettingsBridge::RemoteSettingsBridge(const core::Json& cfg, DiagnosticsSupplier diagnostics_supplier,
                                           QObject* parent)
    : QObject(parent) {
    // Both types travel as signal or slot arguments, and Qt needs them registered to carry them
    // over queued connections.
    qRegisterMetaType<core::Json>();
    qRegisterMetaType<std::vector<qml_shell::NicInfo>>();
    const core::JsonObject record = cfg.is_object() ? cfg.as_object() : core::JsonObject();

    const PageFields fields = read_fields(record);
    _enabled = fields.enabled;
    _name = fields.name;
    // The stored host and port stand in on the status line when the server's diagnostics give
    // none. They do not flow into what is saved, which has fixed values for both.
    const std::string host = core::strip_text(text_of(record, "bind_host"));
    _bind_host = QString::fromStdString(host.empty() ? "0.0.0.0" : host);
    _control_port = int_of(record, "control_port", remote::CONTROL_PORT);
    _max_clients = fields.max_clients;
    _password = fields.password;
    _video_preset = fields.video_preset;

    // The interface list is needed right away, since the stored address can be turned into a
    // selected index only against it. The fetch is started after that.
    _nics = qml_shell::ipv4_nics();
    _rebuild_nic_names();
    const QString bind_ip = QString::fromStdString(core::strip_text(text_of(record, "bind_ip")));
    if (!bind_ip.isEmpty()) _selected_nic_index = qml_shell::nic_index_of(_nics, bind_ip);
    _start_nic_fetch();

    // The baseline is taken from the normalised fields, not from the raw record, so defaults
    // filled in while reading do not count as edits. It must follow the interface selection, which
    // is part of the record.
    _stored_record = _record();
    // The changes property is computed on demand, so QML reads it again only when told. Each edit
    // signal is therefore passed on as a possible change, even if the edit restores the stored
    // value.
    for (const auto edited :
         {&RemoteSettingsBridge::_enabledChanged, &RemoteSettingsBridge::_nameChanged,
          &RemoteSettingsBridge::_maxClientsChanged, &RemoteSettingsBridge::_passwordChanged,
          &RemoteSettingsBridge::_videoPresetChanged, &RemoteSettingsBridge::_selectedNicChanged})
        connect(this, edited, this, &RemoteSettingsBridge::_hasChangesChanged);

    _diagnostics_supplier = std::move(diagnostics_supplier);
    _status_text = QStringLiteral("Status: -");
    _summary_text = QStringLiteral("Clients: -");
    // The model must exist before the first refresh below, which ends by resetting its rows.
    _clients_model = new ClientsModel(this);
    _diag_timer = new QTimer(this);
    // The timer stops before the bridge's children go, so no tick reaches a half-destroyed bridge.
    connect(this, &QObject::destroyed, _diag_timer, &QTimer::stop);
    _diag_timer->setInterval(DIAGNOSTICS_INTERVAL_MS);
    connect(_diag_timer, &QTimer::timeout, this, &RemoteSettingsBridge::_refresh_diagnostics);
    _diag_timer->start();
    // Refreshing at once spares the page the placeholder texts until the first tick.
    _refresh_diagnostics();
}

// ---- editing -------------------------------------------------------------------------------------

void RemoteSettingsBridge::setEnabled(bool enabled) {
    // An unchanged value returns early, here as in the other setters, so a QML binding that writes
    // back what it read starts no round of signals.
    if (enabled == _enabled) return;
    _enabled = enabled;
    emit _enabledChanged();
    _refresh_diagnostics();
}

void RemoteSettingsBridge::setName(const QString& name) {
    // The name is normalised before the comparison, so blank input counts as the default name and
    // surrounding spaces alone are no edit.
    const QString value = name_or_default(name.toStdString());
    if (value == _name) return;
    _name = value;
    emit _nameChanged();
    _refresh_diagnostics();
}

int RemoteSettingsBridge::maxClientsLowest() {
    return remote::MAX_CLIENTS_LOWEST;
}

int RemoteSettingsBridge::maxClientsHighest() {
    return remote::MAX_CLIENTS_HIGHEST;
}

void RemoteSettingsBridge::setMaxClients(int max_clients) {
    const int value = remote::clamp_max_clients(max_clients);
    if (value == _max_clients) return;
    _max_clients = value;
    emit _maxClientsChanged();
    _refresh_diagnostics();
}

void RemoteSettingsBridge::setPassword(const QString& password) {
    if (password == _password) return;
    _password = password;
    emit _passwordChanged();
    _refresh_diagnostics();
}

void RemoteSettingsBridge::setVideoPreset(const QString& preset) {
    const QString value = QString::fromStdString(core::strip_text(preset.toStdString())).toLower();
    // An unknown key keeps the current preset, unlike a stored one, which falls back to "mid" on
    // reading.
    if (!is_preset(value)) {
        LOG.warning("RemoteSettingsBridge.setVideoPreset: unknown preset {}",
                    core::quoted_value(core::Json(preset.toStdString())));
        return;
    }
    if (value == _video_preset) return;
    _video_preset = value;
    emit _videoPresetChanged();
    // The preview goes out as soon as the choice changes, ahead of any save. The constructor sets
    // the preset without it.
    emit videoPresetPreview(value);
    _refresh_diagnostics();
}

// ---- save, cancel, stop --------------------------------------------------------------------------

core::Json RemoteSettingsBridge::_record() const {
    const bool chosen = _selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size());
    // The address stays empty here because the record takes it from the chosen interface, not from
    // these fields.
    const PageFields fields{_enabled, _name, _max_clients, _password, _video_preset, {}};
    return saved_record(fields, chosen ? &_nics[static_cast<std::size_t>(_selected_nic_index)] : nullptr);
}

void RemoteSettingsBridge::save() {
    // The baseline moves before the signal, so a directly connected receiver that asks for unsaved
    // changes already sees none.
    _stored_record = _record();
    emit saved(_stored_record);
    emit _hasChangesChanged();
}

void RemoteSettingsBridge::cancel() {
    // The edited fields stay as they are; nothing is rolled back here.
    emit cancelled();
}

void RemoteSettingsBridge::stop() {
    try {
        if (_diag_timer) _diag_timer->stop();
    } catch (...) {
        // Stopping is best effort: the owner gives the bridge up either way.
    }
}

}  // namespace spotwright::ui::qml_shell
