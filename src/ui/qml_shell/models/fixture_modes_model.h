// The DMX modes of the fixture type in the fixture builder, one row per mode with its name, channel
// count and attribute count. It reads the very fixture type the builder edits and never changes it;
// the builder announces changes: a full reset whenever modes come or go, one row when a mode's fields
// changed in place. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>

#include "core/fixtures/fixture_builder.h"

namespace spotwright::ui::qml_shell {

class FixtureModesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        ChannelsRole,
        AttrCountRole,
    };

    explicit FixtureModesModel(QObject* parent = nullptr);

    // Shows `fixture` (not owned; it must outlive its use here, or be replaced first), as a full
    // reset, also when it is the type already shown.
    void set_fixture(const core::fixture_builder::FixtureDef* fixture);
    // Announces that the mode at `row` changed in place; nothing for a row out of range.
    void notify_row_changed(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    const core::fixture_builder::FixtureDef* _fixture = nullptr;
};

}  // namespace spotwright::ui::qml_shell
