/*
 * Holds the page's editing state, answers the QML property reads and turns the state back into a
 * section on save. The constructor fills the members and the row model from a parsed section and
 * ends with a snapshot for later comparison; after that, edits change the members or the model,
 * and signals tell the page what to read again. Row edits and control input edits both lead to
 * _refresh_control_sharing, because the sharing warning depends on the two together. save refuses
 * while a conflict stands and otherwise only emits the rebuilt section.
 */
#include "ui/qml_shell/bridge/settings/network_bridge.h"

#include <QVariantList>
#include <exception>
#include <limits>

#include "core/fixtures/attribute_label.h"
#include "core/log/log.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.network_bridge");

}  // namespace

// ---- construction --------------------------------------------------------------------------------

NetworkBridge::NetworkBridge(const core::Json& section, QObject* parent)
    : NetworkBridge(qml_shell::read_network_section(section), parent) {}

NetworkBridge::NetworkBridge(qml_shell::NetworkPageSection section, QObject* parent) : QObject(parent) {
    // A queued connection stores copies of its arguments by registered type, so the interface list
    // must be registered before _start_nic_fetch connects the fetcher.
    qRegisterMetaType<core::Json>();
    qRegisterMetaType<std::vector<qml_shell::NicInfo>>();
    _section = std::move(section.original);
    _universe_model = new UniverseListModel(std::move(section.universes), this);
    _nics = qml_shell::ipv4_nics();
    _rebuild_nic_names();
    // The first interface with the stored address wins. With no match the index stays -1, which
    // stands for no selection throughout this class.
    for (std::size_t i = 0; i < _nics.size(); ++i) {
        if (_nics[i].ip.toStdString() == section.bind_ip) {
            _selected_nic_index = static_cast<int>(i);
            break;
        }
    }
    _start_nic_fetch();
    _control_protocol = std::move(section.control_protocol);
    _control_universe = section.control_universe;
    _show_mode = std::move(section.show_mode);
    _allowed_attrs = std::move(section.allowed_attrs);
    // The line break goes between entries only: problems "a" and "b" give "a", a break, then "b".
    for (const std::string& problem : section.problems)
        _file_problems += (_file_problems.isEmpty() ? "" : "\n") + QString::fromStdString(problem);
    _can_save = true;
    connect(_universe_model, &UniverseListModel::conflictsChanged, this, &NetworkBridge::hasConflictsChanged);
    // Any edit of the rows may give or take the control universe's sharing.
    connect(_universe_model, &UniverseListModel::dataChanged, this, &NetworkBridge::_refresh_control_sharing);
    connect(_universe_model, &UniverseListModel::rowsInserted, this,
            &NetworkBridge::_refresh_control_sharing);
    connect(_universe_model, &UniverseListModel::rowsRemoved, this, &NetworkBridge::_refresh_control_sharing);
    connect(_universe_model, &UniverseListModel::modelReset, this, &NetworkBridge::_refresh_control_sharing);
    // Needs the rows and both control members in place, so it comes after them.
    _control_sharing =
        control_universe_sharing(_universe_model->to_list(), _control_protocol, _control_universe);
    // Taken last, since has_edits compares every later state with this one.
    _as_read = _state_now();
}

// The interface is recorded by its address rather than its index, so a refreshed list that moves
// the same address from place 0 to place 2 still compares equal.
NetworkBridge::PageState NetworkBridge::_state_now() const {
    const bool selected = _selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size());
    return {.rows = _universe_model->to_list(),
            .nic_ip = selected ? _nics[static_cast<std::size_t>(_selected_nic_index)].ip : QString(),
            .control_protocol = _control_protocol,
            .control_universe = _control_universe,
            .show_mode = _show_mode,
            .allowed_attrs = _allowed_attrs};
}

void NetworkBridge::_refresh_control_sharing() {
    std::string now =
        control_universe_sharing(_universe_model->to_list(), _control_protocol, _control_universe);
    // Row signals also arrive for edits that leave the warning as it was; comparing the text keeps
    // those from notifying the page.
    if (now == _control_sharing) return;
    _control_sharing = std::move(now);
    emit _controlSharingChanged();
}

// ---- properties ----------------------------------------------------------------------------------

int NetworkBridge::controlUniverse() const {
    // The member is 64 bits wide but the property is an int: a stored 3000000000 is shown as
    // 2147483647, while the member, and so save, keeps the full number.
    constexpr std::int64_t low = std::numeric_limits<int>::min(), high = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(_control_universe, low, high));
}

QVariant NetworkBridge::allowedAttrs() const {
    QStringList out;
    for (const std::string& attr : _allowed_attrs) out.push_back(QString::fromStdString(attr));
    return out;
}

QStringList NetworkBridge::showModeAttrNames() {
    QStringList out;
    for (const std::string& attr : qml_shell::SHOW_MODE_STANDARD_ATTRS)
        out.push_back(QString::fromStdString(attr));
    return out;
}

QVariantMap NetworkBridge::showModeAttrTitles() {
    QVariantMap out;
    for (const std::string& attr : qml_shell::SHOW_MODE_STANDARD_ATTRS)
        out.insert(QString::fromStdString(attr), QString::fromStdString(core::attribute_label(attr)));
    return out;
}

std::string NetworkBridge::_control_message() const {
    return control_universe_message(_control_protocol, _control_universe);
}

bool NetworkBridge::hasConflicts() const {
    return _universe_model->has_conflicts() || !_control_message().empty();
}

QString NetworkBridge::conflictMessage() const {
    const std::string control = _control_message();
    const QString rows = _universe_model->conflict_message();
    if (control.empty()) return rows;
    return rows.isEmpty() ? QString::fromStdString(control) : QString::fromStdString(control) + u'\n' + rows;
}

// The message is computed on demand and never stored, so a setter has to fetch it before it
// changes the protocol or the universe and pass it in here.
void NetworkBridge::_control_changed(const std::string& before) {
    if (_control_message() != before) emit hasConflictsChanged();
    _refresh_control_sharing();
}

// ---- save and cancel -----------------------------------------------------------------------------

void NetworkBridge::save() {
    if (hasConflicts()) {
        LOG.warning("NetworkBridge.save: blocked — universe conflicts must be resolved first");
        return;
    }
    qml_shell::NetworkSave out;
    // Without a valid selection the name and address keep the values a new NetworkSave starts
    // with.
    if (_selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size())) {
        const qml_shell::NicInfo& nic = _nics[static_cast<std::size_t>(_selected_nic_index)];
        out.nic_name = nic.name.toStdString();
        out.bind_ip = nic.ip.toStdString();
    }
    out.control_protocol = _control_protocol;
    out.control_universe = _control_universe;
    out.universes = _universe_model->to_list();
    out.show_mode = _show_mode;
    out.allowed_attrs = _allowed_attrs;
    // _as_read is not renewed here, so has_edits goes on comparing with the section first read,
    // even after a save.
    emit saved(qml_shell::build_saved_section(_section, out));
}

void NetworkBridge::cancel() {
    emit cancelled();
}

}  // namespace spotwright::ui::qml_shell
