// The list model of the home tracker list: one row per tracker in the operator's order (which is the
// tracker order of the whole program), with its name, colour and visibility. Names are trimmed,
// never empty and unique ignoring letter case. Colour components are kept as given, never clamped.
// Every operation taking a row does nothing and returns its failure value for a row outside
// 0..rowCount-1. GUI thread only.
#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/canvas_overlay_constants.h"

namespace spotwright::ui::qml_shell {

// The colour of a tracker whose colour is missing or unreadable.
inline constexpr tracking::canvas::Rgb DEFAULT_TRACKER_RGB{200, 200, 200};

class HomeTrackersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, RedRole, GreenRole, BlueRole, VisibleRole };

    struct Row {
        QString name;
        tracking::canvas::Rgb rgb;
        bool visible = true;
    };

    explicit HomeTrackersModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // 257 "name", 258 "r", 259 "g", 260 "b", 261 "visible".
    QHash<int, QByteArray> roleNames() const override;

    // Replaces every row under one reset (announced also when nothing changed). Names are taken in
    // their text form and trimmed; blank names and repeats ignoring case are dropped (the first one
    // wins). The colour and visibility are looked up under the exact trimmed name: a colour needs a
    // list of at least three components that each convert to an integer (else the row is grey); a
    // missing visibility shows the row, a present one counts by its truth value. A list or map that
    // is null counts as empty.
    void load_items(const core::Json& trackers, const core::Json& colors, const core::Json& visibility);
    // Appends a visible row; false (and nothing announced) for a blank or already used name.
    bool add_tracker(const QString& name, const tracking::canvas::Rgb& rgb);
    // (true, old name) after giving the row the trimmed name (also the same one, also a change of
    // letter case); (false, "") for a bad row, a blank name or a name another row holds.
    std::pair<bool, QString> rename_tracker(int row, const QString& name);
    // The removed row's name; "" for a bad row.
    QString remove_tracker(int row);
    // Store and announce even an unchanged value; the row's name, "" for a bad row.
    QString set_color(int row, const tracking::canvas::Rgb& rgb);
    QString set_visible(int row, bool visible);

    QStringList names() const;
    // Name -> colour and name -> visible, in row order.
    std::vector<std::pair<QString, tracking::canvas::Rgb>> colors() const;
    std::vector<std::pair<QString, bool>> visibility_map() const;
    QString name_at(int row) const;
    // The row holding exactly this name (letter case counts), -1 when none does.
    int row_of(const QString& name) const;
    // Whether a row other than `exclude_row` holds the trimmed name, ignoring case. A blank name: no.
    bool contains_name(const QString& name, int exclude_row = -1) const;

public slots:
    // Moves row `src` so that it ends at `dst`; false for a bad row or src == dst.
    bool moveRow(int src, int dst);

private:
    bool _valid(int row) const { return row >= 0 && row < static_cast<int>(_rows.size()); }
    void _row_changed(int row, const QList<int>& roles);

    std::vector<Row> _rows;
};

}  // namespace spotwright::ui::qml_shell
