// The object behind the QML network settings page: the editing state of the project's `network`
// section (with the page-level `show_mode` record), published as `networkBridge`. Edits stay here
// until `save` emits the whole section; nothing is written to the project.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/qml_shell/models/network_config.h"
#include "ui/qml_shell/models/universe_list_model.h"

namespace spotwright::ui::qml_shell {

class NetworkBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant nicNames READ nicNames NOTIFY _nicListChanged)
    Q_PROPERTY(int selectedNicIndex READ selectedNicIndex NOTIFY _selectedNicChanged)
    Q_PROPERTY(QString controlProtocol READ controlProtocol NOTIFY _controlProtocolChanged)
    Q_PROPERTY(int controlUniverse READ controlUniverse NOTIFY _controlUniverseChanged)
    Q_PROPERTY(QString showMode READ showMode NOTIFY _showModeChanged)
    Q_PROPERTY(QVariant allowedAttrs READ allowedAttrs NOTIFY _showModeChanged)
    // Every attribute name the page can tick, in the canonical order of allowedAttrs.
    Q_PROPERTY(QStringList showModeAttrNames READ showModeAttrNames CONSTANT)
    // The title the page shows for each of those names.
    Q_PROPERTY(QVariantMap showModeAttrTitles READ showModeAttrTitles CONSTANT)
    Q_PROPERTY(QVariant universeModel READ universeModel CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY _canSaveChanged)
    Q_PROPERTY(bool hasConflicts READ hasConflicts NOTIFY hasConflictsChanged)
    Q_PROPERTY(QString conflictMessage READ conflictMessage NOTIFY hasConflictsChanged)
    // A warning beside the control input when an enabled row of its protocol also carries its
    // universe (output or merge input); empty when none does. It does not stop Apply.
    Q_PROPERTY(QString controlSharing READ controlSharing NOTIFY _controlSharingChanged)
    // What the section read holds of its own (the control input, the interface's name) that the show
    // does not run with, one line each in the words of the load warnings; empty when nothing.
    Q_PROPERTY(QString fileProblems READ fileProblems CONSTANT)

public:
    // Reads the section first: a section that cannot be read throws core::ConversionError before
    // any bridge exists.
    explicit NetworkBridge(const core::Json& section, QObject* parent = nullptr);
    NetworkBridge(qml_shell::NetworkPageSection section, QObject* parent);

    QVariant nicNames() const { return _nic_names; }
    int selectedNicIndex() const { return _selected_nic_index; }
    QString controlProtocol() const { return QString::fromStdString(_control_protocol); }
    int controlUniverse() const;
    QString showMode() const { return QString::fromStdString(_show_mode); }
    QVariant allowedAttrs() const;
    static QStringList showModeAttrNames();
    static QVariantMap showModeAttrTitles();
    QVariant universeModel() const { return QVariant::fromValue<QObject*>(_universe_model); }
    bool canSave() const { return _can_save; }
    bool hasConflicts() const;
    QString conflictMessage() const;
    QString controlSharing() const { return QString::fromStdString(_control_sharing); }
    QString fileProblems() const { return _file_problems; }
    // Whether the page differs from the section it was read from: the rows, the interface, the
    // control input, the show mode or its attributes edited. A refresh of the interface list is none.
    bool has_edits() const { return _state_now() != _as_read; }

    UniverseListModel* _model() const { return _universe_model; }
    const std::vector<qml_shell::NicInfo>& _nic_list() const { return _nics; }
    std::int64_t _control_universe_value() const { return _control_universe; }
    // The fetch started last while it still exists.
    NicFetcher* _fetcher() const { return _nic_fetcher; }

public slots:
    void refreshNics();
    void selectNic(int index);
    void setControlProtocol(const QString& proto);
    void setControlUniverse(int universe);
    void setShowMode(const QString& mode);
    void setAttrEnabled(const QString& attr, bool enabled);
    void selectAllAttrs();
    void deselectAllAttrs();
    void setUniverseField(int row_index, const QString& field, const QVariant& value);
    void setUniverseFieldMulti(const QVariantList& indices, const QString& field, const QVariant& value);
    void addUniverse();
    void removeUniverse(int index);
    void save();
    void cancel();

    void _on_nics_fetched(const std::vector<spotwright::ui::qml_shell::NicInfo>& nics);

signals:
    void saved(spotwright::core::Json section);
    void cancelled();
    void _nicListChanged();
    void _selectedNicChanged();
    void _showModeChanged();
    void _controlProtocolChanged();
    void _controlUniverseChanged();
    void _canSaveChanged();
    void hasConflictsChanged();
    void _controlSharingChanged();

private:
    // What the page would save, as far as the operator can edit it.
    struct PageState {
        std::vector<qml_shell::NetworkRow> rows;
        QString nic_ip;
        std::string control_protocol;
        std::int64_t control_universe = 0;
        std::string show_mode;
        std::vector<std::string> allowed_attrs;
        friend bool operator==(const PageState&, const PageState&) = default;
    };
    PageState _state_now() const;

    void _rebuild_nic_names();
    void _start_nic_fetch();
    std::string _control_message() const;
    // Emits hasConflictsChanged when the control input's message came or went or changed.
    void _control_changed(const std::string& before);
    void _refresh_control_sharing();
    // One update_row call; a value that does not convert leaves the row unchanged.
    void _update_row(int row, const std::vector<std::pair<QString, core::Json>>& fields);
    void _set_protocol(int row, const std::string& protocol, const std::vector<qml_shell::NetworkRow>& rows);

    core::JsonObject _section;
    UniverseListModel* _universe_model = nullptr;
    std::vector<qml_shell::NicInfo> _nics;
    QStringList _nic_names;
    int _selected_nic_index = -1;
    QPointer<NicFetcher> _nic_fetcher;
    std::string _control_protocol;
    std::int64_t _control_universe = 0;
    std::string _show_mode;
    std::vector<std::string> _allowed_attrs;
    bool _can_save = true;
    std::string _control_sharing;
    QString _file_problems;
    PageState _as_read;
};

}  // namespace spotwright::ui::qml_shell
