/*
 * Keeps the undo history of a project as steps, each holding the sections it changed with their
 * values before and after. A write notes the old value and stores the new one at once; a zero
 * timer then gathers what was noted into one step, which may merge with the step before it. Undo
 * and redo move a position through the steps and put the stored values back, while live parts keep
 * their current values. Writes made as input rewrite the stored states instead of adding a step. A
 * copy of the data as last saved tells when the project is clean again.
 */
#include "workspace/project_undo.h"

#include <QTimer>
#include <algorithm>
#include <chrono>

#include "workspace/live_state.h"
#include "workspace/project_edit_names.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonObject;

namespace {

// What a value costs besides its text: the variant, the container's bookkeeping.
constexpr std::size_t VALUE_OVERHEAD = 16;

// A steady clock, so setting the system time does not stretch or shrink the merge window.
double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const Json* stored(const project_io::Project& project, std::string_view key) {
    return project.data().find(key);
}

std::optional<Json> copy_of(const Json* value) {
    return value != nullptr ? std::optional<Json>(*value) : std::nullopt;
}

const Json* pointer(const std::optional<Json>& value) {
    return value ? &*value : nullptr;
}

// Whether two states of a section are the same value (both absent counts).
bool same_state(const Json* a, const Json* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return project_io::same_content(*a, *b);
}

}  // namespace

// An estimate for the history's size limit, not an exact size. {"a":"xy"} counts 16 for the
// object, 1 for the key and 16 + 2 for the string, 35 in all; a number or a bool counts 16.
std::size_t approx_json_bytes(const Json& value) {
    if (value.is_string()) return VALUE_OVERHEAD + value.as_string().size();
    std::size_t total = VALUE_OVERHEAD;
    if (value.is_array()) {
        for (const Json& element : value.as_array()) total += approx_json_bytes(element);
    } else if (value.is_object()) {
        for (const auto& [key, member] : value.as_object()) total += key.size() + approx_json_bytes(member);
    }
    return total;
}

ProjectUndo::ProjectUndo(project_io::Project& project, ProjectUndoLimits limits, Clock clock, QObject* parent)
    : QObject(parent), _project(project), _limits(limits), _clock(clock ? std::move(clock) : steady_seconds) {
    _saved = _project.data();
}

void ProjectUndo::write_as_input(const std::function<void()>& apply) {
    // A depth and not a flag, so that a nested call does not end the outer one. It is taken back
    // on an exception too, or later edits would go unrecorded.
    ++_input_depth;
    try {
        apply();
    } catch (...) {
        --_input_depth;
        throw;
    }
    --_input_depth;
}

void ProjectUndo::write(std::string_view key, Json value, std::optional<Json> named_before) {
    if (_input_depth > 0) {
        write_equivalent(key, std::move(value));
        return;
    }
    const Json* current = stored(_project, key);
    // Only the first write to a section is noted. For A to B to C before the step closes, A is
    // kept as the old value and close_step reads C from the project.
    const bool noted = std::any_of(_pending.begin(), _pending.end(),
                                   [key](const Pending& entry) { return entry.key == key; });
    // A change in live parts alone is stored without becoming a step, and so is any write while a
    // step is being put back.
    if (!_restoring && !noted && !same_apart_from_live(key, current, &value)) {
        _pending.push_back({std::string(key), copy_of(current), std::move(named_before)});
        if (!_close_scheduled) {
            _close_scheduled = true;
            // Fires once control is back in the event loop, so all sections written by one handler
            // land in one step.
            QTimer::singleShot(0, this, [this] { close_step(); });
        }
    }
    _project.set_section(key, std::move(value));
}

// For a section that changes form but not meaning. States equal to the old form take the new one
// throughout the history, the pending edits and the saved copy, so later comparisons do not see an
// edit that nobody made.
void ProjectUndo::write_equivalent(std::string_view key, Json value) {
    if (const Json* current = stored(_project, key)) {
        const Json old_form = *current;
        const auto take_new_form = [&](std::optional<Json>& state) {
            if (state && project_io::same_content(*state, old_form)) state = value;
        };
        for (Step& step : _steps) {
            for (SectionChange& change : step.changes) {
                if (change.key != key) continue;
                take_new_form(change.before);
                take_new_form(change.after);
            }
        }
        for (Pending& pending : _pending) {
            if (pending.key == key) take_new_form(pending.before);
        }
        if (Json* saved = _saved.find(key); saved != nullptr && project_io::same_content(*saved, old_form))
            *saved = value;
    }
    _project.set_equivalent_section(key, std::move(value));
}

// Runs from the timer and also directly from undo, redo and mark_saved; a timer still queued then
// finds nothing pending and returns.
void ProjectUndo::close_step() {
    _close_scheduled = false;
    if (_pending.empty()) return;
    Step step;
    for (Pending& pending : std::exchange(_pending, {})) {
        const Json* after = stored(_project, pending.key);
        // A section that went from A to B and back to A in one go is dropped here, and with no
        // section left there is no step and no signal.
        if (same_apart_from_live(pending.key, pointer(pending.before), after)) continue;
        step.changes.push_back(
            {pending.key, std::move(pending.before), copy_of(after), std::move(pending.named_before)});
    }
    if (step.changes.empty()) return;
    step.name = describe_edit(step.changes);
    step.time = _clock();
    _push(std::move(step));
    emit changed();
}

// Steps before index _done can be undone, those from it on can be redone. _bytes stays the sum of
// the steps' sizes, so each change to the list adjusts it.
void ProjectUndo::_push(Step step) {
    // Redoable steps end with a new edit.
    while (_steps.size() > _done) {
        _bytes -= _steps.back().bytes;
        _steps.pop_back();
    }
    if (_may_merge && !_steps.empty()) {
        Step& top = _steps.back();
        const bool same_sections =
            top.changes.size() == step.changes.size() &&
            std::equal(top.changes.begin(), top.changes.end(), step.changes.begin(),
                       [](const SectionChange& a, const SectionChange& b) { return a.key == b.key; });
        // The window runs from the last merged edit, not the first. With a window of 1 s, edits at
        // 0, 0.8 and 1.6 s become one step.
        if (top.name == step.name && same_sections && step.time - top.time <= _limits.merge_window_s) {
            _bytes -= top.bytes;
            bool undone = true;
            for (std::size_t i = 0; i < top.changes.size(); ++i) {
                // The merged step keeps its first "before" and takes the newest "after", so one
                // undo goes back to the start of the drag.
                top.changes[i].after = std::move(step.changes[i].after);
                undone = undone && same_apart_from_live(top.changes[i].key, pointer(top.changes[i].before),
                                                        pointer(top.changes[i].after));
            }
            top.time = step.time;
            if (undone) {
                // Dragged back to where it started: no step is left.
                _steps.pop_back();
                _done = _steps.size();
                _may_merge = false;
                return;
            }
            top.bytes = _bytes_of(top);
            _bytes += top.bytes;
            return;
        }
    }
    step.bytes = _bytes_of(step);
    _bytes += step.bytes;
    _steps.push_back(std::move(step));
    _done = _steps.size();
    _may_merge = true;
    // The newest step stays even if it alone exceeds the byte limit, so the last edit can be
    // undone.
    while (_steps.size() > 1 && (_steps.size() > _limits.max_steps || _bytes > _limits.max_bytes))
        _drop_oldest();
}

void ProjectUndo::_drop_oldest() {
    _bytes -= _steps.front().bytes;
    _steps.erase(_steps.begin());
    if (_done > 0) --_done;
}

std::size_t ProjectUndo::_bytes_of(const Step& step) {
    std::size_t total = static_cast<std::size_t>(step.name.size()) * sizeof(QChar);
    for (const SectionChange& change : step.changes) {
        total += change.key.size();
        if (change.before) total += approx_json_bytes(*change.before);
        if (change.after) total += approx_json_bytes(*change.after);
    }
    return total;
}

bool ProjectUndo::can_undo() const {
    return _done > 0;
}

bool ProjectUndo::can_redo() const {
    return _done < _steps.size();
}

QString ProjectUndo::undo_name() const {
    // With three steps and _done at 2, undo takes _steps[1] and redo takes _steps[2].
    return _done > 0 ? _steps[_done - 1].name : QString();
}

QString ProjectUndo::redo_name() const {
    return _done < _steps.size() ? _steps[_done].name : QString();
}

std::vector<std::string> ProjectUndo::undo() {
    // An edit still pending becomes a step first, so it is the one undone and not the step before
    // it.
    close_step();
    return _put_back(false);
}

std::vector<std::string> ProjectUndo::redo() {
    // A pending edit that becomes a step here discards the redoable ones, so redo then has nothing
    // to do.
    close_step();
    return _put_back(true);
}

// Returns the keys of the sections put back, or an empty list when there is no step in that
// direction.
std::vector<std::string> ProjectUndo::_put_back(bool forward) {
    if (forward ? _done >= _steps.size() : _done == 0) return {};
    const Step& step = forward ? _steps[_done] : _steps[_done - 1];
    std::vector<std::string> keys;
    _restoring = true;
    for (const SectionChange& change : step.changes) {
        const std::optional<Json>& target = forward ? change.after : change.before;
        const Json* current = stored(_project, change.key);
        _project.restore_section(
            change.key,
            target ? std::optional<Json>(with_live_parts(change.key, *target, current)) : std::nullopt);
        keys.push_back(change.key);
    }
    _restoring = false;
    _done = forward ? _done + 1 : _done - 1;
    // The next edit must start a step of its own and not merge into one that was there before the
    // undo or redo.
    _may_merge = false;
    if (_matches_saved()) _project.mark_clean();
    emit changed();
    return keys;
}

bool ProjectUndo::_matches_saved() const {
    const JsonObject& data = _project.data();
    const auto covered = [](const JsonObject& x, const JsonObject& y) {
        return std::all_of(x.begin(), x.end(), [&y](const JsonObject::Member& member) {
            return member.first == "updated_at" || same_state(y.find(member.first), &member.second);
        });
    };
    // Checked both ways, since one pass looks only at the keys of its first argument and would
    // miss a section that exists only in the other.
    return covered(data, _saved) && covered(_saved, data);
}

void ProjectUndo::reset() {
    _pending.clear();
    _steps.clear();
    _done = 0;
    _bytes = 0;
    _may_merge = false;
    // The data as it stands becomes the clean state, so the caller has to have the new project in
    // place.
    _saved = _project.data();
    emit changed();
}

void ProjectUndo::mark_saved() {
    // Closed first, so that an edit made just before the save is in the history as well as in the
    // saved copy.
    close_step();
    _saved = _project.data();
}

}  // namespace spotwright::workspace
