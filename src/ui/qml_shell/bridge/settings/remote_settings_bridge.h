// The object behind the QML remote settings page, published as `remoteSettingsBridge`: an editable
// copy of the project's `remote` section (server on or off, advertised name, client limit, password,
// video preset, discovery interface), the server's live status and clients from a diagnostics
// supplier, and the machine's interface list. `save` hands the whole section to the owner; the
// bridge never writes the project and never talks to the server.
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/models/network_config.h"

namespace spotwright::ui::qml_shell {

// The video presets of the remote video relay, in the order the page offers them: key, label, JPEG
// quality in percent, largest frame width in pixels and target frame rate.
struct RemoteVideoPreset {
    const char* key;
    const char* label;
    int quality;
    int max_width;
    int fps;
};
inline constexpr std::array<RemoteVideoPreset, 4> VIDEO_PRESETS{{{"low", "Low", 60, 640, 30},
                                                                 {"mid", "Mid", 78, 960, 25},
                                                                 {"high", "High", 86, 1280, 20},
                                                                 {"extreme", "Extreme", 92, 1600, 15}}};
// "mid": the default, and what a key the table lacks stands for.
const RemoteVideoPreset& remote_video_preset(std::string_view key);

// One connected client as the page lists it.
struct ClientRow {
    QString id;
    QString tracker;  // "-" when the client has none selected
    QString auth;     // "ok" or "pending"
    // The name the operator logged in with; empty when the client gave none.
    QString operator_name;

    friend bool operator==(const ClientRow&, const ClientRow&) = default;
};

// The connected clients: roles id, tracker, auth and operator.
class ClientsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ID_ROLE = Qt::UserRole;
    static constexpr int TRACKER_ROLE = Qt::UserRole + 1;
    static constexpr int AUTH_ROLE = Qt::UserRole + 2;
    static constexpr int OPERATOR_ROLE = Qt::UserRole + 3;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the rows inside one model reset; equal rows change nothing and emit nothing.
    void reset(const std::vector<ClientRow>& rows);
    const std::vector<ClientRow>& rows() const { return _rows; }

private:
    std::vector<ClientRow> _rows;
};

class RemoteSettingsBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY _enabledChanged)
    Q_PROPERTY(QString name READ name NOTIFY _nameChanged)
    Q_PROPERTY(int maxClients READ maxClients NOTIFY _maxClientsChanged)
    // The range the limit keeps to, the server's own.
    Q_PROPERTY(int maxClientsLowest READ maxClientsLowest CONSTANT)
    Q_PROPERTY(int maxClientsHighest READ maxClientsHighest CONSTANT)
    Q_PROPERTY(QString password READ password NOTIFY _passwordChanged)
    Q_PROPERTY(QString videoPreset READ videoPreset NOTIFY _videoPresetChanged)
    Q_PROPERTY(QVariant nicNames READ nicNames NOTIFY _nicListChanged)
    Q_PROPERTY(int selectedNicIndex READ selectedNicIndex NOTIFY _selectedNicChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY _statusTextChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY _summaryTextChanged)
    // The same live state as the page shows it, one fact a line: the server's state as a word ("Off",
    // "Listening", "Not listening", "Starting…"), where tablets find it (or, for a server that cannot
    // listen, why: "Port 43992 is in use by another program"), the clients, the login and the video sent.
    Q_PROPERTY(QString stateWord READ stateWord NOTIFY liveTextsChanged)
    Q_PROPERTY(QString reachText READ reachText NOTIFY liveTextsChanged)
    Q_PROPERTY(QString clientsText READ clientsText NOTIFY liveTextsChanged)
    Q_PROPERTY(QString loginText READ loginText NOTIFY liveTextsChanged)
    Q_PROPERTY(QString videoText READ videoText NOTIFY liveTextsChanged)
    Q_PROPERTY(QVariant clientsModel READ clientsModel CONSTANT)
    // Whether the page holds an edit that Apply would store (what save gives differs from what it
    // gave when the bridge was built or last saved).
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY _hasChangesChanged)

public:
    // The server's live state as a record (running, client_count, bind_host, control_port,
    // video_fps, clients); called on the GUI thread. It may throw: the refresh logs and carries on.
    using DiagnosticsSupplier = std::function<core::Json()>;

    // Never fails on the record: what is missing or unusable takes its default. An interface
    // enumeration that fails while the interface cache is stale reaches the caller.
    explicit RemoteSettingsBridge(const core::Json& cfg = core::Json(),
                                  DiagnosticsSupplier diagnostics_supplier = {}, QObject* parent = nullptr);
    // What save() gives for a page built from `cfg` and left unedited, with `nics` as its interfaces.
    static core::Json saved_form(const core::Json& cfg, const std::vector<qml_shell::NicInfo>& nics);

    bool enabled() const { return _enabled; }
    QString name() const { return _name; }
    int maxClients() const { return _max_clients; }
    static int maxClientsLowest();
    static int maxClientsHighest();
    QString password() const { return _password; }
    QString videoPreset() const { return _video_preset; }
    QVariant nicNames() const { return _nic_names; }
    int selectedNicIndex() const { return _selected_nic_index; }
    QString statusText() const { return _status_text; }
    QString summaryText() const { return _summary_text; }
    QString stateWord() const { return _live.state; }
    QString reachText() const { return _live.reach; }
    QString clientsText() const { return _live.clients; }
    QString loginText() const { return _live.login; }
    QString videoText() const { return _live.video; }
    QVariant clientsModel() const { return QVariant::fromValue<QObject*>(_clients_model); }
    bool hasChanges() const { return _record() != _stored_record; }

    ClientsModel* _model() const { return _clients_model; }
    QTimer* _timer() const { return _diag_timer; }
    const std::vector<qml_shell::NicInfo>& _nic_list() const { return _nics; }
    // The fetch started last while it still exists.
    qml_shell::NicFetcher* _fetcher() const { return _nic_fetcher; }

    // For the owner, before it gives the bridge up: ends the periodic refresh. Edits still refresh.
    void stop();

public slots:
    void setEnabled(bool enabled);
    void setName(const QString& name);
    void setMaxClients(int max_clients);
    void setPassword(const QString& password);
    void setVideoPreset(const QString& preset);
    void save();
    void cancel();
    void refreshNics();
    void selectNic(int index);

    void _on_nics_fetched(const std::vector<spotwright::ui::qml_shell::NicInfo>& nics);
    void _refresh_diagnostics();

signals:
    void saved(spotwright::core::Json record);
    void cancelled();
    void videoPresetPreview(const QString& preset);
    void _enabledChanged();
    void _nameChanged();
    void _maxClientsChanged();
    void _passwordChanged();
    void _videoPresetChanged();
    void _statusTextChanged();
    void _summaryTextChanged();
    void liveTextsChanged();
    void _nicListChanged();
    void _selectedNicChanged();
    void _hasChangesChanged();

private:
    void _rebuild_nic_names();
    // What save gives now.
    core::Json _record() const;
    // Where tablets and phones find a server that listens on every interface, by the discovery
    // interface chosen on the page.
    QString _reach_on_every_interface(const QString& port) const;
    void _start_nic_fetch();

    bool _enabled = false;
    QString _name;
    QString _bind_host;
    std::int64_t _control_port = 0;
    int _max_clients = 4;
    QString _password;
    QString _video_preset;
    std::vector<qml_shell::NicInfo> _nics;
    QStringList _nic_names;
    // What save gave when the bridge was built (unedited) or last saved.
    core::Json _stored_record;
    int _selected_nic_index = -1;
    QPointer<qml_shell::NicFetcher> _nic_fetcher;
    DiagnosticsSupplier _diagnostics_supplier;
    QString _status_text;
    QString _summary_text;
    struct LiveTexts {
        QString state, reach, clients, login, video;
        friend bool operator==(const LiveTexts&, const LiveTexts&) = default;
    };
    LiveTexts _live;
    ClientsModel* _clients_model = nullptr;
    QTimer* _diag_timer = nullptr;
};

}  // namespace spotwright::ui::qml_shell
