/*
 * Presents the modes of a borrowed fixture type as list rows and works out each value when a view
 * asks for it. Nothing is cached: the mode check, the dimmer list and the labels are computed anew
 * on each read, so a change to the fixture type shows once it is announced through set_fixture or
 * notify_row_changed. Notes are paired with modes purely by position, so the two lists must stay
 * in step when modes are added or removed.
 */
#include "ui/qml_shell/models/fixture_modes_model.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "ui/qml_shell/models/fixture_mode_dimmers.h"

namespace spotwright::ui::qml_shell {

FixtureModesModel::FixtureModesModel(QObject* parent) : QAbstractListModel(parent) {}

namespace fb = core::fixture_builder;

void FixtureModesModel::set_fixture(const fb::FixtureDef* fixture,
                                    const std::vector<fb::GdtfModeNotes>* notes) {
    // Both pointers change inside one reset, so views never pair the new modes with the old notes.
    beginResetModel();
    _fixture = fixture;
    _notes = notes;
    endResetModel();
}

const fb::GdtfModeNotes* FixtureModesModel::_notes_of(int row) const {
    // The notes may be absent or shorter than the mode list; such rows get null, which the label
    // functions accept.
    if (_notes == nullptr || row < 0 || row >= static_cast<int>(_notes->size())) return nullptr;
    return &(*_notes)[static_cast<std::size_t>(row)];
}

void FixtureModesModel::notify_row_changed(int row) {
    if (_fixture == nullptr || row < 0 || row >= static_cast<int>(_fixture->modes.size())) return;
    const QModelIndex at = index(row, 0);
    // All roles are announced because one edit can alter several: a changed channel can affect the
    // mode check as well as the order and labels of the dimmers.
    emit dataChanged(
        at, at,
        {NameRole, ChannelsRole, AttrCountRole, ProblemRole, LeftOutRole, IntensityRole, DimmersRole});
}

int FixtureModesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children.
    if (parent.isValid() || _fixture == nullptr) return 0;
    return static_cast<int>(_fixture->modes.size());
}

QVariant FixtureModesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || _fixture == nullptr || index.row() >= static_cast<int>(_fixture->modes.size()))
        return {};
    const fb::ModeDef& mode = _fixture->modes[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole:
            return QString::fromStdString(mode.name);
        case ChannelsRole:
            return QVariant::fromValue<qint64>(mode.channels);
        case AttrCountRole:
            return static_cast<int>(mode.attrs.size());
        case ProblemRole: {
            // The check returns a value only when something is wrong, so an empty text means the
            // mode passed.
            const auto problem = fb::validate_mode(mode);
            return problem ? QString::fromStdString(*problem) : QString();
        }
        case LeftOutRole: {
            QStringList left_out;
            if (const fb::GdtfModeNotes* notes = _notes_of(index.row()))
                for (const std::string& line : notes->left_out) left_out << QString::fromStdString(line);
            return left_out;
        }
        case IntensityRole:
            return intensity_label(mode, _notes_of(index.row()));
        case DimmersRole: {
            QVariantList dimmers;
            for (const ModeDimmer& d : mode_dimmers(mode, _notes_of(index.row())))
                dimmers << QVariantMap{{QStringLiteral("attr"), QString::fromStdString(d.attr)},
                                       {QStringLiteral("label"), d.label}};
            return dimmers;
        }
        default:
            return {};
    }
}

QHash<int, QByteArray> FixtureModesModel::roleNames() const {
    return {{NameRole, "name"},       {ChannelsRole, "channels"}, {AttrCountRole, "attrCount"},
            {ProblemRole, "problem"}, {LeftOutRole, "leftOut"},   {IntensityRole, "intensity"},
            {DimmersRole, "dimmers"}};
}

}  // namespace spotwright::ui::qml_shell
