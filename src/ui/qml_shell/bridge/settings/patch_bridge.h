// The object behind the QML patch page (context property "patchBridge"): a working copy of the
// project's `patch` section with its fixture model, the fixture catalog for the page as JSON text,
// the conflict state and a transient error for rejected address text, and the edited section on
// save. It never writes the project itself. GUI thread only. Logs as
// "ui.qml_shell.bridge.patch_bridge".
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>

#include "core/fixtures/fixture_catalog.h"
#include "core/json.h"
#include "core/json_qvariant.h"
#include "ui/qml_shell/models/patched_fixture_model.h"

namespace spotwright::ui::qml_shell {

inline constexpr const char* PATCH_BRIDGE_LOGGER = "ui.qml_shell.bridge.patch_bridge";

using FixtureCatalogSource = std::function<core::fixture_catalog::FixtureCatalog()>;

// The page's catalog list: [{fixture_type_id, label, modes: [{name, channels}]}] sorted by the
// lower-cased label (stable), written on one line with non-ASCII characters as they are. Throws
// when a type's `modes` is not a list of records or a mode's `channels` is no integer.
std::string patch_catalog_json(const core::fixture_catalog::FixtureCatalog& catalog);
// Manufacturer, " — ", model, with spaces and em dashes trimmed from both ends: "" for neither.
std::string patch_catalog_label(const core::Json& record);

class PatchBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant fixtureModel READ fixtureModel CONSTANT)
    Q_PROPERTY(bool hasConflicts READ hasConflicts NOTIFY _hasConflictsChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY _canSaveChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY _hasConflictsChanged)
    Q_PROPERTY(QString fixtureCatalog READ fixtureCatalog CONSTANT)
    // Whether the rows differ from those the bridge was built with or last saved: Apply has
    // something to store.
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY _hasChangesChanged)
public:
    // Reads the rows and the catalog (once, from `catalog_source`; build_fixture_catalog when unset)
    // before anything else is built, so a section or catalog that cannot be read throws and leaves
    // no bridge behind.
    explicit PatchBridge(const core::Json& section, QObject* parent = nullptr,
                         FixtureCatalogSource catalog_source = {});

    QVariant fixtureModel() const { return QVariant::fromValue(static_cast<QObject*>(_model)); }
    bool hasConflicts() const { return _model->has_conflicts(); }
    bool canSave() const { return !_model->has_conflicts(); }
    QString errorText() const;
    QString fixtureCatalog() const { return _catalog_json; }
    bool hasChanges() const { return _has_changes; }

    PatchedFixtureModel* model() const { return _model; }
    // Whether the rows differ from those the section gave: an edit the operator made.
    bool has_edits() const { return _model->to_list() != _rows_as_read; }
    const core::fixture_catalog::FixtureCatalog& catalog() const { return _catalog; }

    void _set_transient_error(const QString& message);
    void _clear_transient_error();

public slots:
    // Adds `qty` fixtures from the start address on and answers where the add form starts next
    // ("U.CCC"): right after the last one added, or, when the same block would not fit there, the
    // first free address where it does, so a second Add never overlaps the first.
    QString addFixtures(const QString& fixture_type_id, const QString& mode_name, int channels, int qty,
                        const QString& prefix, int start_universe, int start_channel);
    void removeRows(const QVariantList& indices);
    void setName(int row, const QString& name);
    void setPatch(int row, const QString& u_ch);
    void setFixtureType(int row, const QString& fixture_type_id);
    void setMode(int row, const QString& mode_name, int channels);
    void setFixtureTypeMulti(const QVariantList& indices, const QString& fixture_type_id);
    void setModeMulti(const QVariantList& indices, const QString& mode_name, int channels);
    QString getFixtureTypeId(int row) const;
    QString suggestPatch(const QString& fixture_type_id, const QString& mode_name, int qty) const;
    void save();
    void cancel();

signals:
    // The complete patch section: the section given at construction with `fixtures` replaced.
    void saved(const spotwright::core::Json& section);
    void cancelled();
    void _hasConflictsChanged();
    void _canSaveChanged();
    void _hasChangesChanged();

private:
    void _on_mutated();
    // The type's first mode as (name, channels); nothing when the catalog lacks the type.
    std::optional<std::pair<std::string, std::int64_t>> _first_mode_of(
        const std::string& fixture_type_id) const;

    core::Json _section;
    std::vector<core::patching::PatchedFixture> _rows_as_read;
    PatchedFixtureModel* _model = nullptr;
    // The rows as read or last saved, and whether they differ now (Apply has something to store).
    std::vector<core::patching::PatchedFixture> _rows_stored;
    bool _has_changes = false;
    QString _transient_error_text;
    core::fixture_catalog::FixtureCatalog _catalog;
    QString _catalog_json;
};

}  // namespace spotwright::ui::qml_shell
