// The DMX modes of the fixture type in the fixture builder, one row per mode with its name, channel
// count and attribute count, what stands in the way of saving it (the mode check's text), what its
// import left out, its dimmers and which of them is its intensity. It reads the very fixture type
// the builder edits, and what its import said of each mode, and never changes them; the builder
// announces changes: a full reset whenever modes come or go, one row when a mode's fields changed in
// place. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

#include "core/fixtures/gdtf.h"

namespace spotwright::ui::qml_shell {

class FixtureModesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ChannelsRole,
        AttrCountRole,
        // The mode check's text, empty when the mode can be saved.
        ProblemRole,
        // What the import left out of the mode, a sentence each (empty for a mode not imported).
        LeftOutRole,
        // The label of the mode's intensity (fixture_mode_dimmers.h); empty when it has none.
        IntensityRole,
        // Its dimmers, each {"attr", "label"}, by channel.
        DimmersRole,
    };

    explicit FixtureModesModel(QObject* parent = nullptr);

    // Shows `fixture` (not owned; it must outlive its use here, or be replaced first), as a full
    // reset, also when it is the type already shown. `notes` (not owned, likewise), when given, holds
    // what the import said of the mode of the same position; a mode past its end has no notes.
    void set_fixture(const core::fixture_builder::FixtureDef* fixture,
                     const std::vector<core::fixture_builder::GdtfModeNotes>* notes = nullptr);
    // Announces that the mode at `row` changed in place; nothing for a row out of range.
    void notify_row_changed(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const core::fixture_builder::GdtfModeNotes* _notes_of(int row) const;

    const core::fixture_builder::FixtureDef* _fixture = nullptr;
    const std::vector<core::fixture_builder::GdtfModeNotes>* _notes = nullptr;
};

}  // namespace spotwright::ui::qml_shell
