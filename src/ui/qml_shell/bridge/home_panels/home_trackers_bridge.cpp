// The tracker list's own commands, its views of the list and its dialog requests.
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"

#include <QColorDialog>
#include <QWidget>
#include <algorithm>
#include <set>

#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

// Carries out the panel's commands on the tracker list model and turns each edit that took effect
// into signals. A slot runs its body through guarded, asks the model to make the change, and stays
// silent when the model's answer (false or an empty name) says that nothing happened. Adding and
// moving end in _emit_order_state, which sends the names and the numbers afresh.
HomeTrackersBridge::HomeTrackersBridge(QObject* parent, ColorChooser chooser)
    : DialogBridge(parent), _model(new HomeTrackersModel(this)), _choose_color(std::move(chooser)) {
    // Calling an empty std::function throws, so the member is filled here and pickColor can call
    // it unchecked.
    if (!_choose_color) {
        _choose_color = [](const QColor& initial, QWidget* parent_widget, const QString& title) {
            return QColorDialog::getColor(initial, parent_widget, title);
        };
    }
}

void HomeTrackersBridge::load_data(const core::Json& trackers, const core::Json& colors,
                                   const core::Json& visibility) {
    _model->load_items(trackers, colors, visibility);
}

core::Json HomeTrackersBridge::numbers() const {
    core::JsonObject out;
    std::int64_t number = 1;
    // Row 0 gets 1, so rows A, B, C give {A: 1, B: 2, C: 3}.
    for (const QString& name : _model->names()) out.set(name.toStdString(), number++);
    return out;
}

tracking::canvas::Rgb HomeTrackersBridge::_next_palette_color() const {
    std::set<tracking::canvas::Rgb> used;
    for (const auto& [name, rgb] : _model->colors()) used.insert(rgb);
    for (const tracking::canvas::Rgb& entry : tracking::canvas::TRACKER_PALETTE) {
        if (!used.count(entry)) return entry;
    }
    // Reached only when every palette entry is taken. The set counts a shared colour once but also
    // holds colours from outside the palette: with, say, 8 entries and 10 distinct colours in use,
    // 10 % 8 picks entry 2.
    return tracking::canvas::TRACKER_PALETTE[used.size() % tracking::canvas::TRACKER_PALETTE.size()];
}

void HomeTrackersBridge::setDraftName(const QString& value) {
    if (value == _draft_name) return;
    _draft_name = value;
    emit _nameChanged();
}

bool HomeTrackersBridge::addTracker() {
    return guarded(false, [this] {
        const QString name = core::trimmed_text(_draft_name);
        if (name.isEmpty()) return false;
        // The draft is kept on a duplicate, so the user can correct it instead of typing it again.
        if (_model->contains_name(name)) {
            _alert_duplicate();
            return false;
        }
        if (!_model->add_tracker(name, _next_palette_color())) return false;
        // Cleared only once the model has taken the name, and before the order signals, so their
        // listeners already see an empty draft.
        setDraftName(QString());
        _emit_order_state();
        return true;
    });
}

void HomeTrackersBridge::moveTrackerRow(int src, int dst) {
    guarded([&] {
        if (_model->moveRow(src, dst)) _emit_order_state();
    });
}

void HomeTrackersBridge::setTrackerVisible(int row, bool visible) {
    guarded([&] {
        const QString name = _model->set_visible(row, visible);
        if (name.isEmpty()) return;
        emit trackerVisibilityChanged(name, visible);
        emit trackerNumbersChanged(numbers());
    });
}

// The colour is stored on the tracker the dialog was opened for, wherever it stands after the
// dialog's own event loop, and on no other: one that is gone by then gets nothing.
void HomeTrackersBridge::pickColor(int row) {
    guarded([&] {
        const QString name = _model->name_at(row);
        if (name.isEmpty()) return;
        // Stands as the dialog's starting colour when the model lists none under this name.
        tracking::canvas::Rgb current = DEFAULT_TRACKER_RGB;
        for (const auto& [held, rgb] : _model->colors()) {
            if (held == name) current = rgb;
        }
        const QColor chosen = _choose_color(QColor(current[0], current[1], current[2]), _parent_widget(),
                                            QStringLiteral("Color for ") + name);
        // A cancelled dialog returns an invalid colour; without this check its channels would be
        // stored as if chosen.
        if (!chosen.isValid()) return;
        const tracking::canvas::Rgb rgb{chosen.red(), chosen.green(), chosen.blue()};
        const QString stored = _model->set_color(_model->row_of(name), rgb);
        if (!stored.isEmpty()) emit trackerColorChanged(stored, rgb);
    });
}

QWidget* HomeTrackersBridge::_parent_widget() const {
    // Gives null when the parent is absent or no widget; the dialog then opens without a parent.
    return qobject_cast<QWidget*>(parent());
}

void HomeTrackersBridge::_emit_order_state() {
    emit trackersChanged(_model->names());
    emit trackerNumbersChanged(numbers());
}

void HomeTrackersBridge::_alert_duplicate() {
    _alert(QStringLiteral("Duplicate Tracker"), QStringLiteral("Tracker name must be unique."));
}

}  // namespace spotwright::ui::qml_shell
