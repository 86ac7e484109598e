// The object behind the fixture type builder page (published as fixtureBridge): one fixture type at
// a time, created anew or imported from a fixture library file or a GDTF file, with its manufacturer,
// model and modes edited here and one mode at a time in the mode editor, then saved into the user
// fixture library or exported as a copy.
//
// One class, implemented by concern: the fixture, the header fields, the error texts and the dialog
// requests (fixture_builder_bridge.cpp), the mode list and the mode editor (_modes.cpp), import,
// library save, export and cancel (_files.cpp).
//
// The mode editor works on a copy (an AttrEditorModel) and stays on the mode it opened: removing
// that mode or replacing the fixture type closes it, removing an earlier mode moves it along, so a
// save never writes into another mode. Opening and closing it also announce the conflict state.
//
// A type imported from a GDTF file keeps, per mode, what the import said of it (what it left out,
// its dimmers), which the mode list shows beside each mode with the mode's own problem; any of a
// mode's dimmers can be made its intensity. An import asks before it replaces the type only while
// the type holds work that no save has kept.
//
// GUI thread only; dialog answers run their callbacks synchronously. Logs as
// "ui.qml_shell.bridge.fixture_builder_bridge".
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/fixtures/gdtf.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/models/attr_editor_model.h"
#include "ui/qml_shell/models/fixture_modes_model.h"

class QWidget;

namespace spotwright::ui::qml_shell {

inline constexpr const char* FIXTURE_BUILDER_LOGGER = "ui.qml_shell.bridge.fixture_builder_bridge";

class FixtureBuilderBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(QString manufacturer READ manufacturer NOTIFY _stateChanged)
    Q_PROPERTY(QString model READ model NOTIFY _stateChanged)
    Q_PROPERTY(bool hasFixture READ hasFixture NOTIFY _stateChanged)
    Q_PROPERTY(bool canExport READ canExport NOTIFY _stateChanged)
    Q_PROPERTY(QVariant modesModel READ modesModel CONSTANT)
    Q_PROPERTY(bool modeEditorOpen READ modeEditorOpen NOTIFY _editorChanged)
    Q_PROPERTY(QString modeEditorTitle READ modeEditorTitle NOTIFY _editorChanged)
    Q_PROPERTY(int computedChannels READ computedChannels NOTIFY _editorChanged)
    Q_PROPERTY(int computedAssigned READ computedAssigned NOTIFY _editorChanged)
    Q_PROPERTY(int computedGaps READ computedGaps NOTIFY _editorChanged)
    Q_PROPERTY(QVariant presetAttrs READ presetAttrs CONSTANT)
    Q_PROPERTY(QVariant attrModel READ attrModel NOTIFY _editorChanged)
    Q_PROPERTY(QString editorError READ editorError NOTIFY _editorChanged)
    Q_PROPERTY(bool hasConflicts READ hasConflicts NOTIFY _conflictsChanged)
    Q_PROPERTY(QString conflictMessage READ conflictMessage NOTIFY _conflictsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY _errorChanged)
    // For the page's header and its mode list: the type id as the header fields make it, and the
    // position of the mode open in the editor (-1 while it is closed).
    Q_PROPERTY(QString fixtureTypeId READ fixtureTypeId NOTIFY _stateChanged)
    Q_PROPERTY(int editingRow READ editingRow NOTIFY _editorChanged)
    // The fixture library's problems, as the page lists them: the user fixture files that could not
    // be read, each {"file", "error"}, and, when the data folder cannot be written, where new types
    // go instead and that they will not survive a reboot (empty otherwise). Read again on
    // refresh_library_state.
    Q_PROPERTY(QVariantList unreadableFiles READ unreadableFiles NOTIFY libraryStateChanged)
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY libraryStateChanged)
    // What the last save or export of the type on the page wrote ("Saved to library: <path>",
    // "Exported copy: <path>"); empty once another type is taken over, the page is cleared or a save
    // failed.
    Q_PROPERTY(QString writtenText READ writtenText NOTIFY writtenTextChanged)

public:
    using Callback = DialogRequests::Callback;
    // A modal file dialog: caption, start location (folder or proposed file), filter -> the chosen
    // path, empty when cancelled.
    using FileDialog =
        std::function<QString(const QString& caption, const QString& dir, const QString& filter)>;

    explicit FixtureBuilderBridge(QObject* parent = nullptr);
    ~FixtureBuilderBridge() override;

    // The open and save dialogs; an unset one is Qt's static dialog over _parent_widget().
    void set_file_dialogs(FileDialog open_file, FileDialog save_file);

    // --- QML properties
    QString manufacturer() const;
    QString model() const;
    bool hasFixture() const { return _fixture.has_value(); }
    bool canExport() const { return _fixture && !_fixture->modes.empty(); }
    QVariant modesModel() const;
    bool modeEditorOpen() const { return _editing_row.has_value(); }
    QString modeEditorTitle() const;
    int computedChannels() const;
    int computedAssigned() const;
    int computedGaps() const;
    QVariant presetAttrs() const;
    QVariant attrModel() const;
    QString editorError() const { return _editor_error; }
    bool hasConflicts() const;
    QString conflictMessage() const;
    QString errorText() const { return _error; }
    QString fixtureTypeId() const;
    int editingRow() const { return _editing_row.value_or(-1); }
    QVariantList unreadableFiles() const { return _unreadable_files; }
    QString storageNotice() const { return _storage_notice; }
    QString writtenText() const { return _written_text; }
    // Reads the library's problems again (the page is shown, a type was saved).
    void refresh_library_state();

    // --- for the host and the tests
    const std::optional<core::fixture_builder::FixtureDef>& fixture() const { return _fixture; }
    const std::optional<std::string>& source_id() const { return _source_id; }
    std::optional<int> editing_row() const { return _editing_row; }
    FixtureModesModel* modes_model() const { return _modes_model; }
    AttrEditorModel* attr_model() const { return _attr_model; }

    void _set_error(const QString& msg);
    void _set_editor_error(const QString& msg);
    // Takes the fixture type over, with what its import said of each of its modes (a mode without an
    // entry has no notes); the source id is `source_id` when not blank, else the type's trimmed id
    // when not blank. Closes an open mode editor.
    void _apply_fixture(core::fixture_builder::FixtureDef fixture,
                        std::optional<std::string> source_id = std::nullopt,
                        std::vector<core::fixture_builder::GdtfModeNotes> notes = {});
    // Whether the type holds work that no save kept: it differs from the type as it was taken over
    // or last saved, or the open mode editor holds edits.
    bool has_unsaved_work() const;
    // The first widget among the bridge's Qt ancestors, or null.
    QWidget* _parent_widget() const;
    void _do_import_local();
    void _do_import_gdtf();
    void _close_editor();

public slots:
    QString attrDisplayName(const QString& name) const;
    void newFixture(const QString& manufacturer, const QString& model);
    void importLocal();
    void importGdtf();
    void clearFixture();
    void setManufacturer(const QString& value);
    void setModel(const QString& value);
    void addMode(const QString& name);
    // Asks first (a removed mode cannot be had back): the mode goes once the operator agreed, if the
    // list still holds it at that place.
    void removeMode(int row);
    void setModeName(int row, const QString& name);
    void openModeEditor(int row);
    // Makes the dimmer `attr` of the mode at `row` the mode's intensity (fixture_mode_dimmers.h);
    // nothing for a row out of range, a name that is no other dimmer of the mode, or the mode open
    // in the editor (whose copy would overwrite it).
    void setModeIntensity(int row, const QString& attr);
    void closeModeEditor();
    void saveModeEditor();
    void saveToLibrary();
    void exportCopy();
    void cancel();

signals:
    void librarySaved();
    void savedToLibrary(const QString& path);
    void saveToLibraryFailed(const QString& message);
    void exportedCopy(const QString& path);
    void cancelled();
    void _stateChanged();
    void _editorChanged();
    void _errorChanged();
    void _conflictsChanged();
    void libraryStateChanged();
    void writtenTextChanged();

private:
    bool _valid_mode_row(int row) const;
    void _remove_mode(int row);
    // A save or export refused because the type does not validate: the error says why, and says it
    // anew (or goes) as the type changes.
    void _refuse_save(const QString& why);
    void _recheck_refusal();
    void _set_written_text(const QString& text);
    void _drop_attr_model();
    void _import_after_confirm(void (FixtureBuilderBridge::*run)());
    void _set_header_field(std::string core::fixture_builder::FixtureDef::*field, const QString& value);
    // The validation text of the fixture type for saving and export; empty when it is valid.
    QString _validation_error() const;
    QString _open_file(const QString& caption, const QString& dir, const QString& filter) const;
    QString _save_file(const QString& caption, const QString& dir, const QString& filter) const;

    std::optional<core::fixture_builder::FixtureDef> _fixture;
    // What the import said of each mode of _fixture, one entry per mode, in its order.
    std::vector<core::fixture_builder::GdtfModeNotes> _mode_notes;
    // _fixture as it was taken over or last saved.
    std::optional<core::fixture_builder::FixtureDef> _kept;
    // The open editor's rows as it opened with them.
    std::vector<core::fixture_builder::AttrDef> _editor_opened_rows;
    std::optional<std::string> _source_id;
    std::optional<int> _editing_row;
    FixtureModesModel* _modes_model = nullptr;
    // Owned as a Qt child; deleted later when the editor closes or reopens.
    QPointer<AttrEditorModel> _attr_model;
    QString _error;
    QString _editor_error;
    FileDialog _open_file_dialog;
    FileDialog _save_file_dialog;
    QVariantList _unreadable_files;
    QString _storage_notice;
    QString _written_text;
    // The error text is the validation's refusal of a save or export.
    bool _save_refused = false;
    // One more with every type taken over or cleared, so that a question about one type's mode
    // never acts on another's.
    std::uint64_t _fixture_generation = 0;
    // Where the last GDTF file was taken from: the next import starts there.
    QString _gdtf_folder;
};

}  // namespace spotwright::ui::qml_shell
