// Renaming and deleting trackers, each through a dialog request whose answer finds its trackers by
// name in the list as it stands at the answer.
#include <algorithm>
#include <limits>
#include <optional>

#include "core/json_qvariant.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/trimmed_text.h"
#include "tracking/home_records.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"
#include "ui/qml_shell/bridge/slot_guard.h"

namespace spotwright::ui::qml_shell {

namespace {

// Splits each dialog-driven edit in two: the slot looks up the names and opens a request holding a
// callback, and a _do_ method makes the change when the answer arrives. renameTrackerTo needs no
// dialog and reports its result at once. Both delete slots share one removal method, which takes a
// list of names even for a single tracker. A successful edit sends its rename or delete signals
// first and the order state last.
QString delete_one_body(const QString& name) {
    return QStringLiteral("Delete tracker '") + name +
           QStringLiteral("'?\n\nAssignments using this tracker will be cleared.");
}

}  // namespace

void HomeTrackersBridge::renameTracker(int row) {
    guarded([&] {
        const QString name = _model->name_at(row);
        if (name.isEmpty()) return;
        // The callback outlives this call, so it copies the name, whereas the guarded body around
        // it may capture by reference.
        _input(QStringLiteral("Rename Tracker"), QStringLiteral("Tracker name"), QString(), name,
               [this, name](const QString& text) { _do_rename_tracker(_model->row_of(name), text); });
    });
}

// `row` is -1 when the tracker asked about is gone: nothing is renamed, but a name another tracker
// holds is still reported.
void HomeTrackersBridge::_do_rename_tracker(int row, const QString& name) {
    const QString clean = core::trimmed_text(name);
    const QString old = _model->name_at(row);
    if (clean.isEmpty() || clean == old) return;
    // The tracker's own row is passed so that its present name does not count as a duplicate.
    if (_model->contains_name(clean, row)) {
        _alert_duplicate();
        return;
    }
    const auto [changed, previous] = _model->rename_tracker(row, clean);
    if (!changed) return;
    emit trackerRenamed(previous, clean);
    _emit_order_state();
}

bool HomeTrackersBridge::renameTrackerTo(int row, const QString& value) {
    return guarded(false, [&] {
        const QString clean = core::trimmed_text(value);
        const QString old = _model->name_at(row);
        // Unlike the dialog's path, a row without a tracker stops here, before the duplicate
        // check, so it raises no alert. An unchanged name also returns false.
        if (old.isEmpty() || clean.isEmpty() || clean == old) return false;
        if (_model->contains_name(clean, row)) {
            _alert_duplicate();
            return false;
        }
        const auto [changed, previous] = _model->rename_tracker(row, clean);
        if (!changed) return false;
        emit trackerRenamed(previous, clean);
        _emit_order_state();
        return true;
    });
}

void HomeTrackersBridge::deleteTracker(int row) {
    guarded([&] {
        const QString name = _model->name_at(row);
        if (name.isEmpty()) return;
        _confirm(
            QStringLiteral("Delete Tracker"), delete_one_body(name),
            [this, name] { _do_delete_trackers({name}); }, QStringLiteral("Delete"));
    });
}

void HomeTrackersBridge::deleteTrackerRows(const QVariantList& rows) {
    guarded([&] {
        std::vector<int> clean;
        for (const QVariant& element : rows) {
            const std::optional<std::int64_t> row = core::loose_int(core::qvariant_to_json(element));
            if (!row) return;  // one unreadable element: no dialog and no change
            // The range is checked before the cast, since a number too large for int could
            // otherwise turn into some other valid row.
            if (*row >= 0 && *row <= std::numeric_limits<int>::max()) clean.push_back(static_cast<int>(*row));
        }
        std::sort(clean.begin(), clean.end());
        // std::unique drops only neighbouring repeats, so the sort must come first. For example 3,
        // 1, 1, -2, 2.7 reads as 3, 1, 1, 2 and ends as 1, 2, 3.
        clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
        QStringList names;  // lowest row first
        for (int row : clean) {
            const QString name = _model->name_at(row);
            if (!name.isEmpty()) names.append(name);
        }
        if (names.isEmpty()) return;
        // Counts the names found, not the rows passed in: rows 0 and 99 in a list of five trackers
        // ask about one tracker, by name.
        const bool several = names.size() > 1;
        const QString title = several ? QStringLiteral("Delete Trackers") : QStringLiteral("Delete Tracker");
        const QString body = several ? QStringLiteral(
                                           "Delete %1 trackers?\n\nAssignments using these "
                                           "trackers will be cleared.")
                                           .arg(names.size())
                                     : delete_one_body(names.front());
        _confirm(
            title, body, [this, names] { _do_delete_trackers(names); }, QStringLiteral("Delete"));
    });
}

void HomeTrackersBridge::_do_delete_trackers(const QStringList& names) {
    std::vector<int> rows;
    for (const QString& name : names) {
        const int row = _model->row_of(name);
        if (row >= 0) rows.push_back(row);
    }
    // Highest row first, because a removal moves the later rows up. With rows 1, 3 and 4, removing
    // 1 first would leave the other two at 2 and 3, and the stored numbers would hit the wrong
    // trackers.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    // A repeated row would remove the tracker that had moved into the freed place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList removed;
    for (int row : rows) {
        const QString name = _model->remove_tracker(row);
        if (!name.isEmpty()) removed.append(name);
    }
    // Sent after the last removal, so a listener that reads the list finds it complete; the names
    // arrive highest row first.
    for (const QString& name : removed) emit trackerDeleted(name);
    if (!removed.isEmpty()) _emit_order_state();
}

}  // namespace spotwright::ui::qml_shell
