// The fixture builder's files: importing a fixture type from a library file or a GDTF file (after a
// confirmation when one is loaded), saving it into the user fixture library, exporting a copy, and
// cancelling.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <exception>

#include "core/app_paths.h"
#include "core/fixtures/gdtf.h"
#include "core/log/log.h"
#include "core/text.h"
#include "ui/qml_shell/bridge/settings/fixture_builder_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace fb = core::fixture_builder;

namespace {

auto& LOG = core::log::get_logger(FIXTURE_BUILDER_LOGGER);

const QString LIBRARY_FILTER = QStringLiteral("Fixture Library (*.json);;All Files (*.*)");
const QString GDTF_FILTER = QStringLiteral("GDTF Files (*.gdtf);;All Files (*.*)");
const QString INVALID_FILE_TITLE = QStringLiteral("Invalid Fixture File");

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(fb::path_to_utf8(path));
}

// Paths cross between Qt and the standard library as UTF-8 in both directions, so names outside
// ASCII survive the trip.
std::filesystem::path fspath(const QString& path) {
    return fb::path_from_utf8(path.toStdString());
}

}  // namespace

// A dialog given through set_file_dialogs replaces Qt's. Both report a cancelled choice as an
// empty string, which the callers test for before they touch anything.
QString FixtureBuilderBridge::_open_file(const QString& caption, const QString& dir,
                                         const QString& filter) const {
    if (_open_file_dialog) return _open_file_dialog(caption, dir, filter);
    return QFileDialog::getOpenFileName(_parent_widget(), caption, dir, filter);
}

QString FixtureBuilderBridge::_save_file(const QString& caption, const QString& dir,
                                         const QString& filter) const {
    if (_save_file_dialog) return _save_file_dialog(caption, dir, filter);
    return QFileDialog::getSaveFileName(_parent_widget(), caption, dir, filter);
}

// An import replaces a type that holds unsaved work only after the operator agreed; one whose work
// was saved, or that was only taken over, can be had again and goes without a question.
void FixtureBuilderBridge::_import_after_confirm(void (FixtureBuilderBridge::*run)()) {
    guarded([&] {
        // The question below dereferences _fixture without a check of its own, so it relies on
        // unsaved work being reported only while a type is loaded.
        if (!has_unsaved_work()) {
            (this->*run)();
            return;
        }
        // Stripping the joined text drops the separator when one half is blank: "" and "Spot 1"
        // give "Spot 1". With both blank nothing is left, and the question names no type.
        const std::string name = core::strip_text(_fixture->manufacturer + " " + _fixture->model);
        const QString subject = name.empty()
                                    ? QStringLiteral("The fixture type")
                                    : QStringLiteral("\u201c%1\u201d").arg(QString::fromStdString(name));
        // The answer that loses the edits is the dangerous one: Return keeps them.
        _confirm(
            QStringLiteral("Replace Fixture"),
            QStringLiteral("%1 has changes that are not saved to the library. Replace it with the "
                           "imported type and lose them?")
                .arg(subject),
            [this, run] { (this->*run)(); }, QStringLiteral("Replace"), QStringLiteral("danger"));
    });
}

// The import step is handed over as a member pointer, so both kinds of import share one question.
// The step runs at once or from the confirm callback, never before the operator agreed to lose
// unsaved work.
void FixtureBuilderBridge::importLocal() {
    _import_after_confirm(&FixtureBuilderBridge::_do_import_local);
}

void FixtureBuilderBridge::importGdtf() {
    _import_after_confirm(&FixtureBuilderBridge::_do_import_gdtf);
}

void FixtureBuilderBridge::_do_import_local() {
    const std::filesystem::path folder = core::app_paths::get_user_fixtures_dir();
    const QString chosen = _open_file(QStringLiteral("Import Local Fixture"), qpath(folder), LIBRARY_FILTER);
    // Cancelling leaves the loaded type, the error text and the written text as they were.
    if (chosen.isEmpty()) return;
    std::vector<fb::FixtureDef> defs;
    try {
        // A loader failure ends in the page's error text. The current type is still whole then,
        // because it is replaced only by the last statement of this method.
        defs = fb::load_fixture_defs_from_file(fspath(chosen));
    } catch (const std::exception& e) {
        LOG.exception("Local fixture import failed: {}", e.what());
        _set_error(QString::fromStdString(e.what()));
        return;
    }
    if (defs.empty()) {
        _alert(INVALID_FILE_TITLE, QStringLiteral("The selected JSON does not contain a valid fixture."));
        return;
    }
    // The builder holds one type at a time, so a file with two or more is refused as a whole
    // instead of taking the first.
    if (defs.size() > 1) {
        _alert(
            INVALID_FILE_TITLE,
            QStringLiteral("Local fixture import only supports JSON files containing exactly one fixture."));
        return;
    }
    // Copied before the call: _apply_fixture takes the type by value, and the order in which
    // arguments are evaluated is not fixed, so the move could empty the id before it was read.
    std::string source_id = defs.front().fixture_type_id;
    _apply_fixture(std::move(defs.front()), std::move(source_id));
}

void FixtureBuilderBridge::_do_import_gdtf() {
    // Where the last file came from, while that folder is there: a maker's files are fetched into
    // one folder and imported one after the other.
    const QString start =
        !_gdtf_folder.isEmpty() && QDir(_gdtf_folder).exists() ? _gdtf_folder : QDir::homePath();
    const QString chosen = _open_file(QStringLiteral("Import GDTF"), start, GDTF_FILTER);
    if (chosen.isEmpty()) return;
    // Remembered before the file is read, so a file that fails to import still sets the folder
    // where the next dialog starts.
    _gdtf_folder = QFileInfo(chosen).absolutePath();
    std::optional<fb::GdtfImport> imported;
    try {
        imported = fb::import_gdtf_fixture(fspath(chosen));
    } catch (const std::exception& e) {
        LOG.exception("GDTF import failed: {}", e.what());
        _set_error(QString::fromStdString(e.what()));
        return;
    }
    // Without a source id here, _apply_fixture falls back to the type's own trimmed id. The notes
    // travel with the type because the mode list pairs them with the modes by position.
    _apply_fixture(std::move(imported->fixture), std::nullopt, std::move(imported->modes));
}

// An empty result also means that a type is loaded, which is why saving and exporting may
// dereference _fixture right after this check.
QString FixtureBuilderBridge::_validation_error() const {
    if (!_fixture) return QStringLiteral("No fixture defined.");
    const auto problem = fb::validate_library(*_fixture);
    return problem ? QString::fromStdString(*problem) : QString();
}

void FixtureBuilderBridge::saveToLibrary() {
    guarded([&] {
        const QString invalid = _validation_error();
        if (!invalid.isEmpty()) {
            // A validation refusal goes through _refuse_save, not _set_error, so that the text is
            // checked again as the type changes. The write failure further down is plain error
            // text.
            _refuse_save(invalid);
            _set_written_text(QString());
            emit saveToLibraryFailed(invalid);
            return;
        }
        std::filesystem::path written;
        try {
            // Passes the id the type was taken over or last saved under, which can differ from its
            // present id once the header fields were edited. An empty string stands for no such
            // id.
            written = fb::save_fixture_file(*_fixture, std::nullopt, _source_id.value_or(std::string()));
        } catch (const std::exception& e) {
            LOG.exception("Fixture save failed: {}", e.what());
            const QString message = QString::fromStdString(e.what());
            _set_error(message);
            _set_written_text(QString());
            emit saveToLibraryFailed(message);
            return;
        }
        LOG.info("Fixture saved to library: {}", fb::path_to_utf8(written));
        std::string own = core::strip_text(_fixture->fixture_type_id);
        // From here on the type counts as coming from the id just saved, so the next save passes
        // this one. An id of blanks only leaves no source id.
        _source_id = own.empty() ? std::nullopt : std::optional<std::string>(std::move(own));
        // The saved type becomes the baseline for unsaved work. Rows still being edited in an open
        // mode editor are not in _fixture, so they are neither written nor counted as kept.
        _kept = _fixture;
        // A failure shown from an earlier attempt must not stand beside this success.
        _set_error(QString());
        _set_written_text(QStringLiteral("Saved to library: %1").arg(qpath(written)));
        // The source id, the baseline and both texts are settled before the signals go out, so a
        // handler that reads the bridge sees the finished save.
        emit librarySaved();
        emit savedToLibrary(qpath(written));
        // The library was read again by now (librarySaved): its problems may be gone.
        refresh_library_state();
    });
}

// Exporting changes neither _source_id nor _kept: a type that was only exported still holds
// unsaved work, and an import asks before replacing it.
void FixtureBuilderBridge::exportCopy() {
    guarded([&] {
        const QString invalid = _validation_error();
        if (!invalid.isEmpty()) {
            _refuse_save(invalid);
            return;
        }
        // Only a proposal: the id "acme-spot" offers "acme-spot.json" in the home folder, and the
        // operator may choose another place or name.
        const QString proposed =
            QDir(QDir::homePath())
                .filePath(QString::fromStdString(_fixture->fixture_type_id) + QStringLiteral(".json"));
        const QString chosen = _save_file(QStringLiteral("Export Fixture"), proposed, LIBRARY_FILTER);
        if (chosen.isEmpty()) return;
        std::filesystem::path written;
        try {
            written = fb::export_fixture_file(*_fixture, fspath(chosen));
        } catch (const std::exception& e) {
            LOG.exception("Fixture export failed: {}", e.what());
            _set_error(QString::fromStdString(e.what()));
            return;
        }
        // Reports the path the export returned, not the one chosen in the dialog.
        _set_written_text(QStringLiteral("Exported copy: %1").arg(qpath(written)));
        emit exportedCopy(qpath(written));
    });
}

// Only announces the wish to leave. The type, its unsaved work and an open mode editor stay as
// they are.
void FixtureBuilderBridge::cancel() {
    emit cancelled();
}

}  // namespace spotwright::ui::qml_shell
