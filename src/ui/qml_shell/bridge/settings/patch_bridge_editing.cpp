/*
 * Applies the patch page's edits to the model: names, addresses, fixture types, modes and row
 * removal. Each edit is first parsed or looked up, and input that cannot be used leaves the rows
 * as they were. Edits over several rows reduce the QML list to distinct row numbers before the
 * first row is touched, so a bad element drops the whole edit and not just a part of it.
 */
#include <limits>
#include <set>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger(PATCH_BRIDGE_LOGGER);

// The distinct indices of a list from QML, ascending; nothing when one of them is no integer.
// Indices beyond the range of a row number name no row and are dropped.
std::optional<std::set<int>> distinct_indices(const QVariantList& indices) {
    std::set<int> out;
    for (const QVariant& element : indices) {
        const std::optional<std::int64_t> index = core::loose_int(core::qvariant_to_json(element));
        if (!index) return std::nullopt;
        // This test must come before the cast: 4294967296 cut down to 32 bits would be 0 and so
        // name the first row.
        if (*index < std::numeric_limits<int>::min() || *index > std::numeric_limits<int>::max()) continue;
        out.insert(static_cast<int>(*index));
    }
    return out;
}

std::string printed_list(const QVariantList& indices) {
    return core::display_text(core::qvariant_to_json(indices));
}

}  // namespace

// Gives the name and channel count a fixture takes when its type changes. An unknown type gives
// nothing, and callers then leave the rows alone; a known type without modes gives "Default" with
// 0 channels, and a first mode whose count has no integer form keeps its name with 0.
std::optional<std::pair<std::string, std::int64_t>> PatchBridge::_first_mode_of(
    const std::string& fixture_type_id) const {
    const core::fixture_catalog::FixtureRecord record = _catalog.find(fixture_type_id);
    if (!record || !core::truthy(*record)) return std::nullopt;
    const core::Json* modes = record->find("modes");
    if (!modes || !modes->is_array() || modes->as_array().empty())
        return std::make_pair(std::string("Default"), 0);
    const core::Json& first = modes->as_array().front();
    const core::Json* name = first.find("name");
    const core::Json* channels = first.find("channels");
    return std::make_pair(name ? core::display_text(*name) : std::string("Default"),
                          channels ? core::loose_int(*channels).value_or(0) : std::int64_t{0});
}

void PatchBridge::setName(int row, const QString& name) {
    std::string trimmed = core::strip_text(name.toStdString());
    if (trimmed.empty()) return;
    _model->update_row(row, PatchRowUpdate{.name = std::move(trimmed)});
}

void PatchBridge::setPatch(int row, const QString& u_ch) {
    core::patching::PatchAddress address;
    try {
        // Parsing comes before any change to the model, so a malformed address shows an error and
        // the row keeps its old one. A valid address also clears the error left by an earlier
        // attempt.
        address = core::patching::parse_u_ch(u_ch.toStdString());
    } catch (const core::patching::PatchAddressError& e) {
        _set_transient_error(QString::fromUtf8(e.what()));
        LOG.log_caught(core::log::Level::Debug, "setPatch: invalid '{}'", u_ch.toStdString());
        return;
    }
    _clear_transient_error();
    _model->update_row(row, PatchRowUpdate{.patch_universe = address.first, .patch_channel = address.second});
}

void PatchBridge::setFixtureType(int row, const QString& fixture_type_id) {
    const std::string type_id = fixture_type_id.toStdString();
    const auto mode = _first_mode_of(type_id);
    if (!mode) return;
    // Type, mode and channel count change in one update, because the old mode and count belong to
    // the old type.
    _model->update_row(
        row, PatchRowUpdate{.fixture_type_id = type_id, .mode_name = mode->first, .channels = mode->second});
}

void PatchBridge::setFixtureTypeMulti(const QVariantList& indices, const QString& fixture_type_id) {
    const std::string type_id = fixture_type_id.toStdString();
    // The mode is looked up once for all rows, so they end up with the same mode and count.
    const auto mode = _first_mode_of(type_id);
    if (!mode) return;
    const auto rows = distinct_indices(indices);
    if (!rows) return;
    for (int row : *rows)
        _model->update_row(
            row,
            PatchRowUpdate{.fixture_type_id = type_id, .mode_name = mode->first, .channels = mode->second});
}

void PatchBridge::setMode(int row, const QString& mode_name, int channels) {
    // The channel count is the caller's; it is not checked against the catalog here.
    _model->update_row(row, PatchRowUpdate{.mode_name = mode_name.toStdString(), .channels = channels});
}

void PatchBridge::setModeMulti(const QVariantList& indices, const QString& mode_name, int channels) {
    const auto rows = distinct_indices(indices);
    if (!rows) return;
    for (int row : *rows)
        _model->update_row(row, PatchRowUpdate{.mode_name = mode_name.toStdString(), .channels = channels});
}

QString PatchBridge::getFixtureTypeId(int row) const {
    // The check for a negative row must precede the cast, which would turn -1 into a huge index.
    if (row < 0 || row >= _model->rowCount()) return {};
    return QString::fromStdString(_model->rows()[static_cast<std::size_t>(row)].fixture_type_id);
}

// Distinct indices matter here: for the list 2, 5, 2 the rows 5 and 2 go once each, while a second
// removal of 2 would take the row that had moved up into its place.
void PatchBridge::removeRows(const QVariantList& indices) {
    const auto rows = distinct_indices(indices);
    if (!rows) {
        LOG.debug("removeRows: bad {}", printed_list(indices));
        return;
    }
    // Highest first, so every index still names the row it named when the call was made.
    for (auto it = rows->rbegin(); it != rows->rend(); ++it) _model->remove_row(*it);
}

}  // namespace spotwright::ui::qml_shell
