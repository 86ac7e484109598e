// The object behind the home tracker list panel: the list model, the draft name of a new tracker,
// the panel's commands (add, reorder, show or hide, recolour, rename, delete) and the dialog requests
// with which it asks the panel for an alert, a confirmation or a line of text. Every change the rest
// of the program needs leaves as a signal; the tracker list host passes them on to the home page.
//
// A dialog's answer acts on the tracker it asked about: the request remembers tracker names, and the
// answer finds each by its exact name in the list as it is then, skipping one that is gone, so a
// reload or a move while the dialog is open never hits another tracker. No slot throws. GUI thread
// only; the colour dialog runs a nested event loop inside pickColor.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <array>
#include <functional>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/canvas_overlay_constants.h"
#include "ui/qml_shell/bridge/dialog_requests.h"
#include "ui/qml_shell/models/home_trackers_model.h"

class QWidget;

namespace spotwright::ui::qml_shell {

class HomeTrackersBridge : public DialogBridge {
    Q_OBJECT
    Q_PROPERTY(QVariant trackerModel READ trackerModel CONSTANT)
    Q_PROPERTY(QString draftName READ draftName NOTIFY _nameChanged)

public:
    // Shows a modal colour dialog: the colour chosen, invalid when cancelled.
    using ColorChooser = std::function<QColor(const QColor& initial, QWidget* parent, const QString& title)>;

    // The colour chooser defaults to QColorDialog::getColor.
    explicit HomeTrackersBridge(QObject* parent = nullptr, ColorChooser chooser = {});

    QVariant trackerModel() const { return QVariant::fromValue(static_cast<QObject*>(_model)); }
    HomeTrackersModel* model() const { return _model; }
    QString draftName() const { return _draft_name; }

    // Replaces the list (HomeTrackersModel::load_items); announces none of the bridge's signals.
    void load_data(const core::Json& trackers, const core::Json& colors = core::Json(),
                   const core::Json& visibility = core::Json());
    QStringList trackers() const { return _model->names(); }
    std::vector<std::pair<QString, tracking::canvas::Rgb>> colors() const { return _model->colors(); }
    std::vector<std::pair<QString, bool>> visibility_map() const { return _model->visibility_map(); }
    // Name -> 1-based row position, every tracker numbered, in row order.
    core::Json numbers() const;

    // The palette colour a new tracker gets: the first one no tracker has, else the entry at (number
    // of distinct colours in use) modulo the palette's size.
    tracking::canvas::Rgb _next_palette_color() const;

public slots:
    // The answers: each forgets the pending request before it runs the request's action, so the
    // action may ask again. With nothing pending they do nothing.
    void setDraftName(const QString& value);
    // Adds the trimmed draft with the next palette colour; a duplicate name raises the alert.
    bool addTracker();
    void moveTrackerRow(int src, int dst);
    void renameTracker(int row);
    bool renameTrackerTo(int row, const QString& value);
    void deleteTracker(int row);
    // Rows as numbers (fractions truncated); negative and repeated rows are dropped. An element that
    // is no number makes the call do nothing.
    void deleteTrackerRows(const QVariantList& rows);
    void pickColor(int row);
    void setTrackerVisible(int row, bool visible);

signals:
    void trackersChanged(const QStringList& trackers);
    void trackerRenamed(const QString& old_name, const QString& new_name);
    void trackerDeleted(const QString& name);
    void trackerColorChanged(const QString& name, const std::array<int, 3>& rgb);
    void trackerVisibilityChanged(const QString& name, bool visible);
    void trackerNumbersChanged(const spotwright::core::Json& numbers);
    void _nameChanged();

private:
    QWidget* _parent_widget() const;
    void _emit_order_state();
    void _alert_duplicate();

    // The rename and delete flows (home_trackers_bridge_edits.cpp).
    void _do_rename_tracker(int row, const QString& name);
    // Removes the named trackers still in the list, from the highest current row down, then
    // announces each removal and the order state once.
    void _do_delete_trackers(const QStringList& names);

    HomeTrackersModel* _model;  // a Qt child
    QString _draft_name;
    ColorChooser _choose_color;
};

}  // namespace spotwright::ui::qml_shell
