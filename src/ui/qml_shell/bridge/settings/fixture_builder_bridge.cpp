// The fixture builder's fixture: construction, a new fixture, applying and clearing, the header
// fields with the type id that follows them, the error texts and the dialog requests.
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"

#include <QWidget>

#include "core/app_paths.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/text.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace fb = core::fixture_builder;

// The library state is read once here, so the properties hold real values before QML first reads
// them; later changes need another refresh_library_state call.
FixtureBuilderBridge::FixtureBuilderBridge(QObject* parent)
    : DialogBridge(parent), _modes_model(new FixtureModesModel(this)) {
    refresh_library_state();
    // Every change of the type passes here: a refusal of the type as it was no longer stands.
    connect(this, &FixtureBuilderBridge::_stateChanged, this, &FixtureBuilderBridge::_recheck_refusal);
}

void FixtureBuilderBridge::refresh_library_state() {
    QVariantList files;
    for (const core::fixture_catalog::UnreadableFixtureFile& file :
         core::fixture_catalog::unreadable_user_fixture_files()) {
        files.append(
            QVariantMap{{QStringLiteral("file"), QString::fromStdString(fb::path_to_utf8(file.path))},
                        {QStringLiteral("error"), QString::fromStdString(file.error)}});
    }
    QString notice;
    if (const auto fallback = core::app_paths::folder_fallback()) {
        // The three-argument arg() replaces the markers in one pass, so a path that itself
        // contains "%2" is inserted unchanged.
        notice = QStringLiteral(
                     "The data folder %1 cannot be written (%2). New fixture types are saved in %3, "
                     "a temporary folder: they will not survive a reboot.")
                     .arg(QString::fromStdString(fb::path_to_utf8(fallback->wanted)),
                          QString::fromStdString(fallback->reason),
                          QString::fromStdString(fb::path_to_utf8(fallback->used)));
    }
    // Both values are built in full and then compared, so a refresh that finds the same files and
    // the same notice stays silent.
    if (files == _unreadable_files && notice == _storage_notice) return;
    _unreadable_files = std::move(files);
    _storage_notice = std::move(notice);
    emit libraryStateChanged();
}

FixtureBuilderBridge::~FixtureBuilderBridge() = default;

void FixtureBuilderBridge::set_file_dialogs(FileDialog open_file, FileDialog save_file) {
    _open_file_dialog = std::move(open_file);
    _save_file_dialog = std::move(save_file);
}

QString FixtureBuilderBridge::manufacturer() const {
    return _fixture ? QString::fromStdString(_fixture->manufacturer) : QString();
}

QString FixtureBuilderBridge::model() const {
    return _fixture ? QString::fromStdString(_fixture->model) : QString();
}

QString FixtureBuilderBridge::fixtureTypeId() const {
    return _fixture ? QString::fromStdString(_fixture->fixture_type_id) : QString();
}

QVariant FixtureBuilderBridge::modesModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_modes_model));
}

// Without an attribute model the variant holds a null object pointer, which QML sees as null.
QVariant FixtureBuilderBridge::attrModel() const {
    return QVariant::fromValue(static_cast<QObject*>(_attr_model.data()));
}

bool FixtureBuilderBridge::hasConflicts() const {
    return _attr_model && _attr_model->has_conflicts();
}

QString FixtureBuilderBridge::conflictMessage() const {
    return _attr_model ? _attr_model->conflict_message() : QString();
}

void FixtureBuilderBridge::newFixture(const QString& manufacturer, const QString& model) {
    guarded([&] {
        const std::string maker = core::strip_text(manufacturer.toStdString());
        // The default stands in for an empty text only: white space alone trims to an empty model.
        const std::string name =
            core::strip_text(model.isEmpty() ? std::string("New Fixture") : model.toStdString());
        // The id is built from the trimmed texts, as _set_header_field does later. The new type
        // has no modes, and as no source id is passed, _apply_fixture takes the type's own id as
        // its source.
        _apply_fixture(fb::FixtureDef{fb::build_fixture_id(maker, name), maker, name, {}});
    });
}

void FixtureBuilderBridge::_apply_fixture(fb::FixtureDef fixture, std::optional<std::string> source_id,
                                          std::vector<fb::GdtfModeNotes> notes) {
    _fixture = std::move(fixture);
    // The copy that has_unsaved_work compares with, so a type that was just applied counts as
    // unchanged.
    _kept = _fixture;
    _mode_notes = std::move(notes);
    // Makes one notes entry per mode: one entry for three modes is padded with two empty ones, and
    // surplus entries are cut.
    _mode_notes.resize(_fixture->modes.size());
    // A given source id wins; otherwise the type's own trimmed id is used. A blank own id leaves
    // no source id at all, so an empty text is not stored here.
    if (source_id && !source_id->empty()) {
        _source_id = std::move(source_id);
    } else {
        std::string own = core::strip_text(_fixture->fixture_type_id);
        _source_id = own.empty() ? std::nullopt : std::optional<std::string>(std::move(own));
    }
    ++_fixture_generation;
    // The model receives pointers to the bridge's own members, so both must be complete by now,
    // and the model has to be detached before _fixture is reset.
    _modes_model->set_fixture(&*_fixture, &_mode_notes);
    // The open editor's copy belongs to a mode of the fixture type that was replaced.
    if (_editing_row) _close_editor();
    // This also drops the refused-save flag, so the _stateChanged below does not check the new
    // type because of a refusal of the old one.
    _set_error(QString());
    // What was written belongs to the type that was replaced.
    _set_written_text(QString());
    emit _stateChanged();
}

void FixtureBuilderBridge::clearFixture() {
    ++_fixture_generation;
    // Detaches the model first, as it points into _fixture, which the next line destroys.
    _modes_model->set_fixture(nullptr);
    _fixture.reset();
    _kept.reset();
    _mode_notes.clear();
    _source_id.reset();
    _close_editor();
    _set_error(QString());
    _set_written_text(QString());
    emit _stateChanged();
}

// Compares contents instead of keeping a flag, so typing an old value back makes the type
// unchanged again. Rows edited in an open editor are compared separately with those it was opened
// with.
bool FixtureBuilderBridge::has_unsaved_work() const {
    if (!_fixture) return false;
    if (_fixture != _kept) return true;
    return _attr_model && _attr_model->attrs() != _editor_opened_rows;
}

// The type id is rebuilt from both header fields, so changing either one also replaces an id that
// came with the fixture. _source_id keeps its value. Without a fixture the call does nothing.
void FixtureBuilderBridge::_set_header_field(std::string fb::FixtureDef::*field, const QString& value) {
    if (!_fixture) return;
    (*_fixture).*field = core::strip_text(value.toStdString());
    _fixture->fixture_type_id = fb::build_fixture_id(_fixture->manufacturer, _fixture->model);
    emit _stateChanged();
}

void FixtureBuilderBridge::setManufacturer(const QString& value) {
    _set_header_field(&fb::FixtureDef::manufacturer, value);
}

void FixtureBuilderBridge::setModel(const QString& value) {
    _set_header_field(&fb::FixtureDef::model, value);
}

void FixtureBuilderBridge::_set_error(const QString& msg) {
    // Reset before the early return, so that setting the same text again as an ordinary error
    // still ends the refusal.
    _save_refused = false;
    if (msg == _error) return;
    _error = msg;
    emit _errorChanged();
}

void FixtureBuilderBridge::_refuse_save(const QString& why) {
    _set_error(why);
    // Set after _set_error, which clears the flag. An empty reason leaves it off.
    _save_refused = !why.isEmpty();
}

// Runs on _stateChanged, and just for errors that came from a refused save; other errors stay. If
// the type still fails validation the text becomes the current reason, and once validation gives
// an empty text both error and flag are cleared.
void FixtureBuilderBridge::_recheck_refusal() {
    if (_save_refused) _refuse_save(_validation_error());
}

void FixtureBuilderBridge::_set_written_text(const QString& text) {
    if (text == _written_text) return;
    _written_text = text;
    emit writtenTextChanged();
}

void FixtureBuilderBridge::_set_editor_error(const QString& msg) {
    if (msg == _editor_error) return;
    _editor_error = msg;
    emit _editorChanged();
}

// Finds the nearest widget among the bridge's ancestors; null when there is none.
QWidget* FixtureBuilderBridge::_parent_widget() const {
    for (QObject* p = parent(); p != nullptr; p = p->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(p)) return widget;
    }
    return nullptr;
}

}  // namespace spotwright::ui::qml_shell
