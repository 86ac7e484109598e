// The remote settings page's live view of the server: the status and summary lines and the
// connected clients, refreshed every 800 ms and after each accepted edit.
#include <exception>
#include <optional>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/settings/remote_settings_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.remote_settings_bridge");

// One key serves both the warning and its reset, so a bad value that persists is logged once and
// not at every tick.
constexpr std::string_view CONVERSION_ONCE_KEY = "remote-diagnostics-conversion";

// Carries the name of the offending entry from the conversion up to the refresh, which catches it
// by this type.
struct ConversionFailed {
    std::string key;
};

// A number entry: missing and false-like values give `fallback`; one that has no integer form ends
// the refresh.
std::int64_t int_entry(const core::JsonObject& record, std::string_view key, std::int64_t fallback) {
    const core::Json* value = record.find(key);
    if (!value || !core::truthy(*value)) return fallback;
    const std::optional<std::int64_t> converted = core::loose_int(*value);
    if (!converted) throw ConversionFailed{std::string(key)};
    return *converted;
}

QString text_entry(const core::JsonObject& record, std::string_view key) {
    const core::Json* value = record.find(key);
    // Missing and null alone give empty text. A 0 or false is shown as text, so an id of 0 is not
    // lost.
    if (!value || value->is_null()) return {};
    return QString::fromStdString(core::display_text(*value));
}

// Entries that are not records are skipped, and a missing or malformed list gives no rows, which
// empties the page's list.
std::vector<ClientRow> client_rows(const core::JsonObject& record) {
    std::vector<ClientRow> rows;
    const core::Json* clients = record.find("clients");
    if (!clients || !clients->is_array()) return rows;
    for (const core::Json& entry : clients->as_array()) {
        if (!entry.is_object()) continue;
        const core::JsonObject& client = entry.as_object();
        const QString tracker = text_entry(client, "tracker");
        const core::Json* auth = client.find("authenticated");
        // A client without a tracker is listed with "-", and one without an authentication entry
        // counts as pending.
        rows.push_back({text_entry(client, "client_id"), tracker.isEmpty() ? QStringLiteral("-") : tracker,
                        auth && core::truthy(*auth) ? QStringLiteral("ok") : QStringLiteral("pending"),
                        text_entry(client, "operator")});
    }
    return rows;
}

}  // namespace

// ---- the clients model ---------------------------------------------------------------------------

int ClientsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant ClientsModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the current rows because an index taken before a reset may point
    // past their end.
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(_rows.size())) return {};
    const ClientRow& row = _rows[static_cast<std::size_t>(index.row())];
    switch (role) {
        case ID_ROLE:
            return row.id;
        case TRACKER_ROLE:
            return row.tracker;
        case AUTH_ROLE:
            return row.auth;
        case OPERATOR_ROLE:
            return row.operator_name;
        default:
            return {};
    }
}

QHash<int, QByteArray> ClientsModel::roleNames() const {
    // These are the names QML delegates use; the operator's name is published as "operator", not
    // under its field name.
    return {{ID_ROLE, "id"}, {TRACKER_ROLE, "tracker"}, {AUTH_ROLE, "auth"}, {OPERATOR_ROLE, "operator"}};
}

void ClientsModel::reset(const std::vector<ClientRow>& rows) {
    // Refreshes repeat every 800 ms, and a model reset makes views rebuild their delegates, so
    // equal rows must not cause one.
    if (rows == _rows) return;
    beginResetModel();
    _rows = rows;
    endResetModel();
}

// ---- the refresh ---------------------------------------------------------------------------------

void RemoteSettingsBridge::_refresh_diagnostics() {
    // These texts reach the page only when there is no supplier at all. A supplier that fails
    // takes the path below with an empty record.
    QString status = QStringLiteral("Status: unavailable");
    QString summary = QStringLiteral("Clients: -");
    LiveTexts live{
        QStringLiteral("Unknown"), QStringLiteral("The server's state cannot be read."), {}, {}, {}};
    std::vector<ClientRow> rows;
    if (_diagnostics_supplier) {
        // The record stays empty when the supplier throws or returns a false-like value. The
        // refresh then goes on with the page's own settings: no clients, the stored port and, for
        // an enabled server, the state "Starting…".
        core::JsonObject record;
        try {
            const core::Json result = _diagnostics_supplier();
            if (core::truthy(result)) {
                // The throw lands in the handler just below, so a result of the wrong kind is
                // logged like any other supplier failure.
                if (!result.is_object())
                    throw std::runtime_error("not a record: " + core::quoted_value(result));
                record = result.as_object();
            }
        } catch (const std::exception& error) {
            LOG.warning("Diagnostics supplier failed: {}", error.what());
        } catch (...) {
            LOG.warning("Diagnostics supplier failed");
        }

        // Everything converts into locals first: a value without an integer form publishes nothing.
        std::int64_t client_count = 0;
        std::int64_t port = 0;
        std::int64_t fps = 0;
        try {
            client_count = int_entry(record, "client_count", 0);
            port = int_entry(record, "control_port", _control_port);
            fps = int_entry(record, "video_fps", 0);
        } catch (const ConversionFailed& failed) {
            LOG.log_once(core::log::Level::Warning, CONVERSION_ONCE_KEY,
                         "Diagnostics value '" + failed.key + "' is not a whole number; status not updated");
            // Leaving here keeps the previous texts and client rows together, so the page does not
            // mix old and new values.
            return;
        }
        // A good conversion arms the warning again, so a later failure is logged anew.
        LOG.forget_once(CONVERSION_ONCE_KEY);

        const core::Json* running_value = record.find("running");
        const bool running = running_value && core::truthy(*running_value);
        QString host = text_entry(record, "bind_host");
        const core::Json* host_value = record.find("bind_host");
        // A false-like host, such as empty text, also gives way to the stored one, which the text
        // conversion alone would not do.
        if (!host_value || !core::truthy(*host_value)) host = _bind_host;
        const RemoteVideoPreset& preset = remote_video_preset(_video_preset.toStdString());
        // A rate that is missing or 0 is replaced by the preset's target: "mid" then shows 25
        // frames a second.
        if (fps == 0) fps = preset.fps;

        // A server that is on but cannot listen says why, and tells no tablet to connect.
        const QString problem = text_entry(record, "listen_problem");
        // A reported problem counts only while the server is switched on and not running, so one
        // left over in the record cannot hide a working server.
        const bool cannot_listen = _enabled && !running && !problem.isEmpty();
        // The page's switch is tested first, so an unsaved switch-off already reads "disabled"
        // while the record still says running. The order of the cases must match that of the state
        // word below.
        const QString word = !_enabled       ? QStringLiteral("disabled")
                             : running       ? QStringLiteral("listening")
                             : cannot_listen ? QStringLiteral("not listening")
                                             : QStringLiteral("starting…");
        status = u"Status: "_qs + word + u" as '"_qs + _name + u"' on "_qs + host + u":"_qs +
                 QString::number(port);
        // With two clients, a limit of 4, no password and "mid" at its target rate this reads
        // "Clients: 2/4 | Auth: off | Video: Mid (Q:78% W:960 FPS:25)".
        summary = u"Clients: "_qs + QString::number(client_count) + u"/"_qs + QString::number(_max_clients) +
                  u" | Auth: "_qs + (_password.isEmpty() ? u"off"_qs : u"on"_qs) + u" | Video: "_qs +
                  QLatin1String(preset.label) + u" (Q:"_qs + QString::number(preset.quality) + u"% W:"_qs +
                  QString::number(preset.max_width) + u" FPS:"_qs + QString::number(fps) + u")"_qs;
        live.state = !_enabled       ? QStringLiteral("Off")
                     : running       ? QStringLiteral("Listening")
                     : cannot_listen ? QStringLiteral("Not listening")
                                     : QStringLiteral("Starting\u2026");
        // Both are wildcard addresses that mean every interface; a tablet cannot connect to them,
        // so they get a text of their own.
        const bool every_interface = host == QLatin1String("0.0.0.0") || host == QLatin1String("::");
        // The name and host are filled in by one call, which replaces all places in a single pass.
        // With chained calls a name that contains "%2" would have the host put into it.
        live.reach = !_enabled       ? QStringLiteral("Turn the server on to let tablets and phones connect.")
                     : cannot_listen ? problem
                     : every_interface ? _reach_on_every_interface(QString::number(port))
                                       : QStringLiteral("Tablets and phones find it as '%1' at %2, port %3.")
                                             .arg(_name, host, QString::number(port));
        live.clients = QStringLiteral("%1 of at most %2 connected").arg(client_count).arg(_max_clients);
        live.login = _password.isEmpty()
                         ? QStringLiteral("No password: any device on the network can connect")
                         : QStringLiteral("Password required");
        // Chained calls will do here, because the label comes from the fixed table and the rest
        // are numbers. The lone percent sign before the comma is no placeholder and stays.
        live.video = QStringLiteral("%1: JPEG quality %2 %, up to %3 px wide, %4 frames a second")
                         .arg(QLatin1String(preset.label))
                         .arg(preset.quality)
                         .arg(preset.max_width)
                         .arg(fps);
        rows = client_rows(record);
    }
    // Each text is compared before it is stored, so a tick that finds the server unchanged emits
    // nothing and QML has nothing to evaluate again.
    if (status != _status_text) {
        _status_text = status;
        emit _statusTextChanged();
    }
    if (summary != _summary_text) {
        _summary_text = summary;
        emit _summaryTextChanged();
    }
    if (!(live == _live)) {
        // The five live texts share one signal, so a change in one makes QML read them all again.
        _live = std::move(live);
        emit liveTextsChanged();
    }
    // The rows are replaced last, after the text signals, and are empty when there is no supplier.
    _clients_model->reset(rows);
}

QString RemoteSettingsBridge::_reach_on_every_interface(const QString& port) const {
    // The server takes connections on every network; its advert goes out on one only: the chosen
    // interface's, or the one the system sends a broadcast on.
    const bool chosen = _selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size());
    // The index is checked against the list before use; with no valid choice the text names no
    // interface.
    const QString advert = chosen ? QStringLiteral("on the network of %1 (%2)")
                                        .arg(_nics[static_cast<std::size_t>(_selected_nic_index)].name,
                                             _nics[static_cast<std::size_t>(_selected_nic_index)].ip)
                                  : QStringLiteral("on the network the system broadcasts on");
    // The interface and server names are free text, so they too are filled in by one call, which
    // leaves percent signs inside them alone.
    return QStringLiteral(
               "Tablets and phones %1 find it as '%2'; on other networks they connect to this "
               "computer's address, port %3.")
        .arg(advert, _name, port);
}

}  // namespace spotwright::ui::qml_shell
