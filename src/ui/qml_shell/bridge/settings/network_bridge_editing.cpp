// The editing slots of the network settings bridge and its background interface fetch.
#include <QSet>
#include <algorithm>
#include <set>

#include "core/json_qvariant.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "ui/qml_shell/bridge/settings/network_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.bridge.network_bridge");

// Lets the setters compare against plain lower-case words: " ArtNet " becomes "artnet".
std::string normalised(const QString& text) {
    return text.trimmed().toLower().toStdString();
}

}  // namespace

// ---- interfaces ----------------------------------------------------------------------------------

void NetworkBridge::refreshNics() {
    _start_nic_fetch();
}

void NetworkBridge::_start_nic_fetch() {
    // One fetch runs at a time; a request during a running fetch is dropped and that fetch's
    // result serves both. The QPointer turns null once the fetcher is deleted, so isRunning is not
    // called on a dead object.
    if (_nic_fetcher && _nic_fetcher->isRunning()) return;
    // Created without a parent, so destroying the bridge does not destroy a thread that is still
    // running, which Qt treats as fatal.
    auto* fetcher = new NicFetcher();
    _nic_fetcher = fetcher;
    // Queued onto this bridge: a result that arrives after the bridge is gone is dropped with it.
    connect(fetcher, &NicFetcher::result_ready, this, &NetworkBridge::_on_nics_fetched, Qt::QueuedConnection);
    fetcher->start();
}

void NetworkBridge::_on_nics_fetched(const std::vector<qml_shell::NicInfo>& nics) {
    // The selected address must be read from the old list before the new one replaces it, because
    // an index means nothing across two lists.
    QString remembered;
    if (_selected_nic_index >= 0 && _selected_nic_index < static_cast<int>(_nics.size()))
        remembered = _nics[static_cast<std::size_t>(_selected_nic_index)].ip;
    _nics = nics;
    _rebuild_nic_names();
    _selected_nic_index = qml_shell::nic_index_of(_nics, remembered);
    // Both members are already updated when the first signal goes out, so a reader sees the new
    // list and its index together. The selection is announced even when the index is the same
    // number, as it now refers to a new list.
    emit _nicListChanged();
    emit _selectedNicChanged();
}

void NetworkBridge::_rebuild_nic_names() {
    _nic_names = qml_shell::nic_display_names(_nics);
}

void NetworkBridge::selectNic(int index) {
    // -1 is allowed and clears the selection: with three interfaces the accepted range is -1 to 2.
    // An index out of range is ignored.
    if (index == _selected_nic_index || index < -1 || index >= static_cast<int>(_nics.size())) return;
    _selected_nic_index = index;
    emit _selectedNicChanged();
}

// ---- control input -------------------------------------------------------------------------------

void NetworkBridge::setControlProtocol(const QString& proto) {
    const std::string value = normalised(proto);
    // The empty string is a valid choice beside the two protocol names; other text leaves the
    // current protocol in place.
    if (value != "" && value != "artnet" && value != "sacn") {
        LOG.warning("NetworkBridge.setControlProtocol: unknown proto '{}'", value);
        return;
    }
    if (value == _control_protocol) return;
    // Must come before the assignment, as _control_changed can only tell that the message changed
    // by comparing it with the old text.
    const std::string before = _control_message();
    _control_protocol = value;
    emit _controlProtocolChanged();
    // sACN universes start at 1 while Art-Net also has a universe 0. Switching from Art-Net 0 to
    // sACN therefore moves the universe to 1, while a universe of 5 stays 5. Switching back does
    // not restore the 0.
    if (value == "sacn" && _control_universe < 1) {
        _control_universe = 1;
        emit _controlUniverseChanged();
    }
    _control_changed(before);
}

void NetworkBridge::setControlUniverse(int universe) {
    if (universe == _control_universe) return;
    const std::string before = _control_message();
    // No range is checked here. Whether the number suits the protocol is left to _control_message,
    // whose text, when not empty, counts as a conflict and blocks save.
    _control_universe = universe;
    emit _controlUniverseChanged();
    _control_changed(before);
}

// ---- show mode -----------------------------------------------------------------------------------

void NetworkBridge::setShowMode(const QString& mode) {
    const std::string value = normalised(mode);
    if (value != "standalone" && value != "merge") {
        LOG.warning("NetworkBridge.setShowMode: unknown mode '{}'", value);
        return;
    }
    if (value == _show_mode) return;
    _show_mode = value;
    emit _showModeChanged();
}

void NetworkBridge::setAttrEnabled(const QString& attr, bool enabled) {
    const std::string name = normalised(attr);
    const auto& all = qml_shell::SHOW_MODE_STANDARD_ATTRS;
    if (std::find(all.begin(), all.end(), name) == all.end()) return;
    std::set<std::string> members(_allowed_attrs.begin(), _allowed_attrs.end());
    if (enabled) {
        members.insert(name);
    } else {
        members.erase(name);
    }
    _allowed_attrs.clear();
    // Rebuilding from the full list keeps its order whatever the order of clicks: if the list is
    // a, b, c and c is ticked, ticking a gives a, c. A name read from the section that is not in
    // the list is dropped at this point.
    for (const std::string& known : all) {
        if (members.count(known)) _allowed_attrs.push_back(known);
    }
    emit _showModeChanged();
}

void NetworkBridge::selectAllAttrs() {
    _allowed_attrs = qml_shell::SHOW_MODE_STANDARD_ATTRS;
    emit _showModeChanged();
}

void NetworkBridge::deselectAllAttrs() {
    _allowed_attrs.clear();
    emit _showModeChanged();
}

// ---- universe rows -------------------------------------------------------------------------------

void NetworkBridge::addUniverse() {
    _universe_model->add_row(qml_shell::NetworkRow{});
}

void NetworkBridge::removeUniverse(int index) {
    _universe_model->remove_row(index);
}

void NetworkBridge::_update_row(int row, const std::vector<std::pair<QString, core::Json>>& fields) {
    try {
        _universe_model->update_row(row, fields);
    } catch (const core::ConversionError&) {
        // The row keeps its value; the page's spin boxes send only numbers.
    }
}

void NetworkBridge::_set_protocol(int row, const std::string& protocol,
                                  const std::vector<qml_shell::NetworkRow>& rows) {
    if (protocol == "sacn") {
        // Only sACN needs the row's present universe, to lift it to at least 1: 0 becomes 1 and 7
        // stays 7. A row outside the list counts as 0 here.
        const std::int64_t current = row >= 0 && row < static_cast<int>(rows.size())
                                         ? rows[static_cast<std::size_t>(row)].protocol_universe
                                         : 0;
        // Mode and destination belong to the protocol, so they are reset with it in a single
        // update_row call rather than passing through half-changed rows.
        _update_row(row,
                    {{u"protocol"_qs, "sacn"},
                     {u"mode"_qs, "multicast"},
                     {u"destination_ip"_qs, ""},
                     {u"protocol_universe"_qs, static_cast<long long>(std::max<std::int64_t>(1, current))}});
    } else {
        // Text other than "sacn" ends up here and selects Art-Net. The universe number is left
        // alone, since 0 is valid too.
        _update_row(row, {{u"protocol"_qs, "artnet"}, {u"mode"_qs, "broadcast"}, {u"destination_ip"_qs, ""}});
    }
}

void NetworkBridge::setUniverseField(int row_index, const QString& field, const QVariant& value) {
    const core::Json json = core::qvariant_to_json(value);
    // A protocol edit cannot go through as a single field, because it also resets the mode and the
    // destination.
    if (field == u"protocol"_qs) {
        _set_protocol(
            row_index,
            core::strip_text(QString::fromStdString(core::display_text(json)).toLower().toStdString()),
            _universe_model->to_list());
        return;
    }
    _update_row(row_index, {{field, json}});
}

void NetworkBridge::setUniverseFieldMulti(const QVariantList& indices, const QString& field,
                                          const QVariant& value) {
    // A set drops repeated indices and gives ascending order: 3, 1, 3 edits row 1 and then row 3,
    // once each.
    std::set<int> targets;
    for (const QVariant& entry : indices) {
        const auto number = core::loose_int(core::qvariant_to_json(entry));
        if (!number) return;                                   // one unreadable index abandons the whole edit
        if (*number < INT_MIN || *number > INT_MAX) continue;  // no such row
        targets.insert(static_cast<int>(*number));
    }
    if (targets.empty()) return;
    const core::Json json = core::qvariant_to_json(value);
    if (field == u"protocol"_qs) {
        const std::string protocol =
            core::strip_text(QString::fromStdString(core::display_text(json)).toLower().toStdString());
        // One copy of the rows serves the whole loop. Each target looks up its own universe in it,
        // and changing a protocol neither adds nor removes rows, so the indices stay valid.
        const std::vector<qml_shell::NetworkRow> rows = _universe_model->to_list();
        for (int row : targets) _set_protocol(row, protocol, rows);
        return;
    }
    if (field == u"mode"_qs) {
        const std::vector<qml_shell::NetworkRow>& rows = _universe_model->to_list();
        std::set<std::string> protocols;
        for (int row : targets) {
            if (row >= 0 && row < static_cast<int>(rows.size()))
                protocols.insert(rows[static_cast<std::size_t>(row)].protocol);
        }
        // A mode is only applied to rows that share one protocol. With an Art-Net and an sACN row
        // selected, nothing changes; indices outside the list contribute no protocol.
        if (protocols.size() > 1) return;
    }
    // Rows are updated one by one, so a value that does not convert for one row does not stop the
    // others.
    for (int row : targets) _update_row(row, {{field, json}});
}

}  // namespace spotwright::ui::qml_shell
