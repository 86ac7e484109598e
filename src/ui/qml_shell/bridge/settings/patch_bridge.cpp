/*
 * Prepares the patch page's data and tracks whether its rows differ from the stored ones. The
 * constructor reads the rows and turns the catalog into sorted JSON text before it builds the
 * model, then wires the model's signals. From then on each row change passes through _on_mutated,
 * which drops the transient error, announces the conflict state and compares the rows with the
 * last saved ones. save merges the model's output into a copy of the section and emits it, but
 * does nothing while rows conflict.
 */
#include "ui/qml_shell/bridge/settings/patch_bridge.h"

#include <algorithm>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::ui::qml_shell {

namespace {

constexpr std::string_view EM_DASH = "\u2014";

// str.strip(" —"): spaces and em dashes off both ends.
std::string strip_spaces_and_em_dashes(std::string text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The dash takes several bytes in UTF-8, so it is compared and skipped as a whole. For " — X"
    // the start passes the space, the dash and the second space, leaving "X"; for " — " it reaches
    // the end and the result is empty.
    while (begin < end) {
        if (text[begin] == ' ') {
            ++begin;
        } else if (text.compare(begin, EM_DASH.size(), EM_DASH) == 0) {
            begin += EM_DASH.size();
        } else {
            break;
        }
    }
    while (end > begin) {
        if (text[end - 1] == ' ') {
            // The length check keeps a dash from being matched across the start already trimmed,
            // and keeps the subtraction from going below zero.
            --end;
        } else if (end - begin >= EM_DASH.size() &&
                   text.compare(end - EM_DASH.size(), EM_DASH.size(), EM_DASH) == 0) {
            end -= EM_DASH.size();
        } else {
            break;
        }
    }
    return text.substr(begin, end - begin);
}

// A missing member reads as empty text, which lets the label code join both parts without checking
// them.
std::string text_member(const core::Json& record, std::string_view key) {
    const core::Json* value = record.find(key);
    return value ? core::display_text(*value) : std::string();
}

// An empty std::function tests false, so a caller that passes no source gets the built-in catalog.
core::fixture_catalog::FixtureCatalog read_catalog(const FixtureCatalogSource& source) {
    return source ? source() : core::fixture_catalog::build_fixture_catalog();
}

}  // namespace

std::string patch_catalog_label(const core::Json& record) {
    return strip_spaces_and_em_dashes(text_member(record, "manufacturer") + " " + std::string(EM_DASH) + " " +
                                      text_member(record, "model"));
}

std::string patch_catalog_json(const core::fixture_catalog::FixtureCatalog& catalog) {
    struct Entry {
        std::string sort_key;
        core::Json value;
    };
    std::vector<Entry> entries;
    entries.reserve(catalog.size());
    for (const auto& [type_id, record_ptr] : catalog) {
        // A type with a null record is still listed, with an empty label and no modes.
        const core::Json record = record_ptr ? *record_ptr : core::Json::object();
        core::JsonArray modes;
        const core::Json* listed = record.find("modes");
        // Missing, null or empty modes mean a type without modes. Only a value that holds
        // something must be a list, otherwise the whole catalog is refused.
        if (listed && core::truthy(*listed)) {
            if (!listed->is_array())
                throw std::runtime_error("fixture type " + type_id + ": modes is no list");
            for (const core::Json& mode : listed->as_array()) {
                if (!mode.is_object())
                    throw std::runtime_error("fixture type " + type_id + ": a mode is no record");
                const core::Json* name = mode.find("name");
                const core::Json* channels = mode.find("channels");
                // Both members are optional: a mode without them becomes "Default" with 0
                // channels. A channels value that is present must convert, or to_int throws.
                modes.emplace_back(core::JsonObject{
                    {"name", name ? core::display_text(*name) : std::string("Default")},
                    {"channels", channels ? core::to_int(*channels) : 0},
                });
            }
        }
        std::string label = patch_catalog_label(record);
        // Made from the label before the label is moved into the entry below.
        std::string sort_key = core::lower_text(label);
        entries.push_back({std::move(sort_key), core::JsonObject{
                                                    {"fixture_type_id", type_id},
                                                    {"label", std::move(label)},
                                                    {"modes", std::move(modes)},
                                                }});
    }
    // Byte order of UTF-8 is code point order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.sort_key < b.sort_key; });
    core::JsonArray list;
    list.reserve(entries.size());
    for (Entry& entry : entries) list.push_back(std::move(entry.value));
    core::JsonWriteOptions options;
    options.ensure_ascii = false;
    return core::dump_json(core::Json(std::move(list)), options);
}

PatchBridge::PatchBridge(const core::Json& section, QObject* parent, FixtureCatalogSource catalog_source)
    : QObject(parent) {
    // Everything that can fail is read before the first member is built.
    core::Json copied = core::truthy(section) ? section : core::Json::object();
    std::vector<core::patching::PatchedFixture> rows = PatchedFixtureModel::rows_from_section(copied);
    core::fixture_catalog::FixtureCatalog catalog = read_catalog(catalog_source);
    const std::string catalog_json = patch_catalog_json(catalog);

    _section = std::move(copied);
    // Copied before the rows are moved into the model on the next line.
    _rows_as_read = rows;
    _model = new PatchedFixtureModel(std::move(rows), this);
    _catalog = std::move(catalog);
    _catalog_json = QString::fromStdString(catalog_json);
    _rows_stored = _rows_as_read;

    // _on_mutated first, so each row notification clears the error before the relay re-announces.
    connect(_model, &QAbstractItemModel::dataChanged, this, &PatchBridge::_on_mutated);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &PatchBridge::_on_mutated);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &PatchBridge::_on_mutated);
    connect(_model, &QAbstractItemModel::modelReset, this, &PatchBridge::_on_mutated);
    connect(_model, &QAbstractItemModel::dataChanged, this, &PatchBridge::_hasConflictsChanged);
    connect(_model, &QAbstractItemModel::rowsInserted, this, &PatchBridge::_hasConflictsChanged);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, &PatchBridge::_hasConflictsChanged);
    connect(_model, &QAbstractItemModel::modelReset, this, &PatchBridge::_hasConflictsChanged);
    // The model can also report conflicts by this signal, apart from row notifications, so it is
    // relayed as well.
    connect(_model, &PatchedFixtureModel::conflictsChanged, this, &PatchBridge::_hasConflictsChanged);
    connect(_model, &PatchedFixtureModel::conflictsChanged, this, &PatchBridge::_canSaveChanged);
}

QString PatchBridge::errorText() const {
    // A rejected entry is shown ahead of the model's own conflict text until a row change clears
    // it.
    return _transient_error_text.isEmpty() ? _model->conflict_message() : _transient_error_text;
}

void PatchBridge::save() {
    if (_model->has_conflicts()) return;
    core::Json section = _section;
    const core::Json rows = _model->to_section();
    // Only the keys the model writes are replaced; the section's other keys are kept as they were
    // read.
    for (const auto& [key, value] : rows.as_object()) section.as_object().set(key, value);
    // Set before the signal goes out, so a row change made by a listener is compared with the rows
    // just saved. _rows_as_read stays, so has_edits still refers to the section first read.
    _rows_stored = _model->to_list();
    emit saved(section);
    if (_has_changes) {
        _has_changes = false;
        emit _hasChangesChanged();
    }
}

void PatchBridge::cancel() {
    emit cancelled();
}

void PatchBridge::_on_mutated() {
    _clear_transient_error();
    emit _hasConflictsChanged();
    emit _canSaveChanged();
    // Comparing content instead of setting a flag means that renaming a fixture and then restoring
    // its name leaves nothing to store. The signal is sent only when the answer flips.
    if (const bool changed = _model->to_list() != _rows_stored; changed != _has_changes) {
        _has_changes = changed;
        emit _hasChangesChanged();
    }
}

void PatchBridge::_set_transient_error(const QString& message) {
    if (message == _transient_error_text) return;
    _transient_error_text = message;
    // errorText has no signal of its own; it shares this one with hasConflicts.
    emit _hasConflictsChanged();
}

void PatchBridge::_clear_transient_error() {
    // Emits nothing itself; _on_mutated sends the shared signal right after calling it.
    _transient_error_text.clear();
}

}  // namespace spotwright::ui::qml_shell
