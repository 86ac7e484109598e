// The fixture builder's mode list and mode editor: adding, renaming and removing modes, editing one
// mode at a time on a copy of its rows with live summaries, and saving the rows back once they have
// no conflicts and pass the mode check.
#include <algorithm>
#include <cstdint>
#include <set>

#include "core/text.h"
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"
#include "ui/qml_shell/models/fixture_mode_dimmers.h"

namespace spotwright::ui::qml_shell {

namespace fb = core::fixture_builder;

namespace {

// The comparison is exact, including case.
bool is_required(std::string_view name) {
    return std::find(fb::REQUIRED_MODE_ATTRS.begin(), fb::REQUIRED_MODE_ATTRS.end(), name) !=
           fb::REQUIRED_MODE_ATTRS.end();
}

// The distinct channel numbers the rows use within 1..footprint. Rows read from a file may carry
// channels of 0 or below, which occupy no position of the footprint.
std::set<std::int64_t> used_channels(const std::vector<fb::AttrDef>& attrs, std::int64_t footprint) {
    // A set, so a channel used by two rows counts once: with a footprint of 4, the channels 1, 2,
    // 2 and 0 give {1, 2}.
    std::set<std::int64_t> used;
    for (const fb::AttrDef& a : attrs) {
        for (const auto& channel : {a.coarse, a.fine}) {
            if (channel && *channel >= 1 && *channel <= footprint) used.insert(*channel);
        }
    }
    return used;
}

}  // namespace

// True also guarantees that _fixture is set, so callers may index its modes without another check.
bool FixtureBuilderBridge::_valid_mode_row(int row) const {
    return _fixture && row >= 0 && row < static_cast<int>(_fixture->modes.size());
}

void FixtureBuilderBridge::addMode(const QString& name) {
    if (!_fixture) return;
    const std::string trimmed = core::strip_text(name.toStdString());
    if (trimmed.empty()) return;
    std::vector<fb::AttrDef> rows;
    // The rows start with no channel assigned. Their last value is 128 for a required attribute
    // and 0 for the others.
    for (std::string_view attr : fb::DEFAULT_MODE_ATTRS)
        rows.push_back(
            fb::AttrDef{std::string(attr), std::nullopt, std::nullopt, is_required(attr) ? 128 : 0});
    // The floor of 1 keeps a mode from having a channel count of 0 while no row has a channel yet.
    const std::int64_t channels = std::max<std::int64_t>(1, fb::channels_from_attrs(rows));
    _fixture->modes.push_back(fb::ModeDef{trimmed, channels, std::move(rows)});
    // Keeps _mode_notes at one entry per mode. Without the empty entry, _remove_mode would erase
    // at a position the notes do not have.
    _mode_notes.emplace_back();
    _modes_model->set_fixture(&*_fixture, &_mode_notes);
    emit _stateChanged();
    // The new mode is the last one. Opening it drops the copy of any mode that was open before,
    // along with edits not yet saved.
    openModeEditor(static_cast<int>(_fixture->modes.size()) - 1);
}

void FixtureBuilderBridge::removeMode(int row) {
    guarded([&] {
        if (!_valid_mode_row(row)) return;
        // A reference into the mode list, which a change to that list can leave dangling. The
        // callback therefore captures its own copy of the name.
        const fb::ModeDef& mode = _fixture->modes[static_cast<std::size_t>(row)];
        const QString name = QString::fromStdString(mode.name);
        const QString channels = mode.channels == 1 ? QStringLiteral("1 channel")
                                                    : QStringLiteral("%1 channels").arg(mode.channels);
        const QString attrs = mode.attrs.size() == 1 ? QStringLiteral("1 attribute")
                                                     : QStringLiteral("%1 attributes").arg(mode.attrs.size());
        // Taken before the question, so the answer can be matched to it: another type changes the
        // generation, an added or removed mode the count, and a renamed mode the name. Any
        // difference drops the answer.
        const std::uint64_t generation = _fixture_generation;
        const std::size_t count = _fixture->modes.size();
        _confirm(
            QStringLiteral("Remove Mode"),
            QStringLiteral("Remove the mode \u201c%1\u201d (%2, %3) from the fixture type? This cannot be "
                           "undone.")
                .arg(name, channels, attrs),
            [this, row, generation, count, name = mode.name] {
                // Only the mode that was asked about goes.
                if (generation != _fixture_generation || !_valid_mode_row(row) ||
                    _fixture->modes.size() != count ||
                    _fixture->modes[static_cast<std::size_t>(row)].name != name)
                    return;
                _remove_mode(row);
            },
            QStringLiteral("Remove"), QStringLiteral("danger"));
    });
}

// Needs a valid row. The mode and its notes go from the same position before the list model is
// told, so each remaining mode keeps its own notes.
void FixtureBuilderBridge::_remove_mode(int row) {
    _fixture->modes.erase(_fixture->modes.begin() + row);
    _mode_notes.erase(_mode_notes.begin() + row);
    _modes_model->set_fixture(&*_fixture, &_mode_notes);
    // The editor stays on the mode it opened: gone with it, or one place up behind an earlier one.
    if (_editing_row && *_editing_row == row) {
        _close_editor();
    } else if (_editing_row && *_editing_row > row) {
        // With row 3 open, removing row 1 makes it row 2. Only the target position moves; the
        // edited copy stays untouched. Removing a later row needs no change.
        --*_editing_row;
        emit _editorChanged();
    }
    emit _stateChanged();
}

void FixtureBuilderBridge::setModeName(int row, const QString& name) {
    if (!_valid_mode_row(row)) return;
    std::string trimmed = core::strip_text(name.toStdString());
    // A blank name keeps the old one. The row is announced all the same, so a view can go back
    // from the typed text to the kept name.
    if (!trimmed.empty()) _fixture->modes[static_cast<std::size_t>(row)].name = std::move(trimmed);
    _modes_model->notify_row_changed(row);
}

void FixtureBuilderBridge::openModeEditor(int row) {
    if (!_valid_mode_row(row)) return;
    // Opening always starts from the stored rows, so opening the same mode again discards its
    // unsaved edits.
    _drop_attr_model();
    _attr_model = new AttrEditorModel(_fixture->modes[static_cast<std::size_t>(row)].attrs, this);
    // Read back from the model, not from the mode, so a later comparison sets model rows against
    // model rows.
    _editor_opened_rows = _attr_model->attrs();
    AttrEditorModel* model = _attr_model;
    const auto clear_error = [this] { _set_editor_error(QString()); };
    connect(model, &AttrEditorModel::editError, this, &FixtureBuilderBridge::_set_editor_error);
    // A change that goes through removes the message of an earlier refused one.
    connect(model, &AttrEditorModel::dataChanged, this, clear_error);
    connect(model, &AttrEditorModel::rowsInserted, this, clear_error);
    connect(model, &AttrEditorModel::rowsRemoved, this, clear_error);
    connect(model, &AttrEditorModel::conflictsChanged, this, &FixtureBuilderBridge::_conflictsChanged);
    // Connected after clear_error: Qt calls slots in the order of connection, so the error is
    // already cleared when this signal makes the view read the editor's properties again.
    connect(model, &AttrEditorModel::dataChanged, this, &FixtureBuilderBridge::_editorChanged);
    connect(model, &AttrEditorModel::rowsInserted, this, &FixtureBuilderBridge::_editorChanged);
    connect(model, &AttrEditorModel::rowsRemoved, this, &FixtureBuilderBridge::_editorChanged);
    connect(model, &AttrEditorModel::modelReset, this, &FixtureBuilderBridge::_editorChanged);
    // Set before the signals, because the title and editingRow are read in answer to them.
    _editing_row = row;
    _editor_error.clear();
    emit _editorChanged();
    // A view that outlives one opening re-reads the new model's conflict state.
    emit _conflictsChanged();
}

// A view may still hold the model while the current call runs, so it goes later; its edits no
// longer reach the bridge.
void FixtureBuilderBridge::_drop_attr_model() {
    if (!_attr_model) return;
    disconnect(_attr_model, nullptr, this, nullptr);
    _attr_model->deleteLater();
    // The QPointer would turn null only when the deferred deletion happens. Clearing it now makes
    // the computed values return 0 at once.
    _attr_model = nullptr;
}

void FixtureBuilderBridge::_close_editor() {
    // Noted before the model is dropped: with no model there was no conflict state to take back,
    // and only _editorChanged goes out.
    const bool had_model = _attr_model != nullptr;
    _drop_attr_model();
    _editing_row.reset();
    _editor_error.clear();
    emit _editorChanged();
    if (had_model) emit _conflictsChanged();
}

void FixtureBuilderBridge::setModeIntensity(int row, const QString& attr) {
    // An empty _editing_row equals no row, so while the editor is closed only the range check
    // applies.
    if (!_valid_mode_row(row) || _editing_row == row) return;
    if (!make_intensity(_fixture->modes[static_cast<std::size_t>(row)], attr.toStdString())) return;
    _modes_model->notify_row_changed(row);
    emit _stateChanged();
}

void FixtureBuilderBridge::closeModeEditor() {
    _close_editor();
}

void FixtureBuilderBridge::saveModeEditor() {
    if (!_fixture || !_editing_row || !_attr_model || !_valid_mode_row(*_editing_row)) return;
    // Conflicts are refused first; the mode check runs only on rows without them.
    if (_attr_model->has_conflicts()) {
        _set_editor_error(QStringLiteral("Resolve conflicts before saving."));
        return;
    }
    std::vector<fb::AttrDef> rows = _attr_model->to_attrs();
    const std::int64_t channels = std::max<std::int64_t>(1, fb::channels_from_attrs(rows));
    // The check runs on a temporary mode, so a refusal leaves the stored mode unchanged and the
    // editor open with its edits.
    if (const auto problem = fb::validate_mode(fb::ModeDef{std::string(), channels, rows})) {
        _set_editor_error(QString::fromStdString(*problem));
        return;
    }
    const int row = *_editing_row;
    fb::ModeDef& mode = _fixture->modes[static_cast<std::size_t>(row)];
    mode.attrs = std::move(rows);
    mode.channels = channels;
    _modes_model->notify_row_changed(row);
    // Comes after the rows are stored and announced, because closing resets _editing_row and lets
    // go of the model.
    _close_editor();
    emit _stateChanged();
}

QString FixtureBuilderBridge::modeEditorTitle() const {
    if (!_editing_row || !_valid_mode_row(*_editing_row)) return {};
    return QStringLiteral("Edit Mode \u2014 ") +
           QString::fromStdString(_fixture->modes[static_cast<std::size_t>(*_editing_row)].name);
}

int FixtureBuilderBridge::computedChannels() const {
    // Shown without the floor of 1 that saving applies.
    return _attr_model ? static_cast<int>(fb::channels_from_attrs(_attr_model->attrs())) : 0;
}

// Counts distinct numbers without a range check, unlike used_channels: coarse 1 with fine 2,
// another coarse 2 and a coarse 0 give 3.
int FixtureBuilderBridge::computedAssigned() const {
    if (!_attr_model) return 0;
    std::set<std::int64_t> used;
    for (const fb::AttrDef& a : _attr_model->attrs()) {
        if (a.coarse) used.insert(*a.coarse);
        if (a.fine) used.insert(*a.fine);
    }
    return static_cast<int>(used.size());
}

int FixtureBuilderBridge::computedGaps() const {
    if (!_attr_model) return 0;
    const std::int64_t footprint = fb::channels_from_attrs(_attr_model->attrs());
    if (footprint <= 0) return 0;
    // With a footprint of 6 and channels 1, 2, 4 and 6 in use, 6 - 4 leaves 2 gaps, at 3 and 5.
    // Channels outside the footprint are not counted, so the result cannot go below 0.
    return static_cast<int>(footprint -
                            static_cast<std::int64_t>(used_channels(_attr_model->attrs(), footprint).size()));
}

QVariant FixtureBuilderBridge::presetAttrs() const {
    QVariantList names;
    for (std::string_view name : fb::PRESET_ATTR_NAMES) {
        // Required attributes are left out of the offered names. The size is passed along because
        // a string_view need not end in a null character.
        if (!is_required(name)) names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return names;
}

// The lookup ignores the case of the name. A name without a label of its own is shown lowered with
// a capital first letter, so "MY_ATTR" becomes "My_attr".
QString FixtureBuilderBridge::attrDisplayName(const QString& name) const {
    const std::string lower = core::lower_text(name.toStdString());
    for (const auto& [key, label] : fb::ATTR_DISPLAY_NAMES) {
        if (key == lower) return QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    }
    // Returns before text.at(0), which needs at least one character.
    if (lower.empty()) return {};
    const QString text = QString::fromStdString(lower);
    // The first character (a whole code point) in upper case, the rest as lowered.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    // A character stored as a surrogate pair takes two units, and cutting it in half would break
    // it. Upper case may also be longer than the original, as "ß" becomes "SS", so the parts are
    // joined instead of overwritten in place.
    return text.left(first).toUpper() + text.mid(first);
}

}  // namespace spotwright::ui::qml_shell
