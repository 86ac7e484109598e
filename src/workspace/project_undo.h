// Undo and redo of the project's committed edits. The workspace writes every section of the project
// through write(); the writes of one event-loop pass (one operator action: a settings page applied,
// a tracker deleted, a zone dragged into place) make one step, named after what changed ("Remove 2
// fixtures", see project_edit_names.h). undo() and redo() put a step's sections back; the workspace
// then lets every runtime follow the project as a load does.
//
// Live state is never a step: tracker positions, the fixture controls the tracker drive and the
// panels write, the masks' attenuation and the show-mode switch. A write that changes only those is
// stored without a step, and a section put back keeps their current values (see live_state.h).
//
// Bounded: at most `max_steps` steps and about `max_bytes` of kept section values; the oldest steps
// go first, the newest one always stays. A step with the name and the sections of the step before,
// within `merge_window_s` of it (a slider dragged, a spin box held), joins that step.
//
// The saved state is the document as it was last opened, created or written to its file; an undo or
// redo that brings the project back to it clears the dirty flag.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "project_io/project.h"

namespace spotwright::workspace {

struct ProjectUndoLimits {
    std::size_t max_steps = 100;
    std::size_t max_bytes = std::size_t{32} * 1024 * 1024;
    double merge_window_s = 1.0;
};

// One section of a step: as it was before the edit and after it (none: the key was absent).
// `named_before`, when there is one, is the state before in the writer's own form (a page's reading
// of the stored section, with its defaults): the step is named from it, so defaults a first write
// fills in are not taken for the operator's edit.
struct SectionChange {
    std::string key;
    std::optional<core::Json> before;
    std::optional<core::Json> after;
    std::optional<core::Json> named_before = std::nullopt;
};

// About how much memory a value holds: its text, plus a fixed amount per value.
std::size_t approx_json_bytes(const core::Json& value);

class ProjectUndo : public QObject {
    Q_OBJECT
public:
    // Seconds on a clock that never goes back; the program's is the steady clock.
    using Clock = std::function<double()>;

    // `project` is the workspace's member, which outlives this object (open and new assign to it).
    explicit ProjectUndo(project_io::Project& project, ProjectUndoLimits limits = {}, Clock clock = {},
                         QObject* parent = nullptr);

    // Stores the section as Project::set_section does and, when the write changes more than live
    // state, keeps the section's previous value for the step of this event-loop pass, which ends on
    // the next pass (or at close_step). Writes while a step is put back record nothing. See
    // SectionChange for `named_before`.
    void write(std::string_view key, core::Json value, std::optional<core::Json> named_before = std::nullopt);
    // Stores a value that means what the stored one means (Project::set_equivalent_section): no step
    // and no change of the dirty flag. Steps and the saved state that held the old form take the new
    // one, so an undo back to the saved state still finds it.
    void write_equivalent(std::string_view key, core::Json value);
    // Ends the step of this pass now.
    void close_step();
    // Runs `apply`, a console's or a MIDI controller's input, with every write it makes taken as
    // live input: stored as write_equivalent stores it, with no step and no change of the dirty
    // flag. The input is no edit of the show.
    void write_as_input(const std::function<void()>& apply);
    bool writing_input() const { return _input_depth > 0; }

    bool can_undo() const;
    bool can_redo() const;
    // The names of the steps the next undo and redo put back; empty when there is none.
    QString undo_name() const;
    QString redo_name() const;
    // Puts the sections of the last step back (live state kept as it is now), clears the dirty flag
    // when the document is the saved one again, and returns the keys put back; empty when there is
    // nothing to undo. redo() does the same forward.
    std::vector<std::string> undo();
    std::vector<std::string> redo();

    // Forgets every step; the project as it is now is the saved state (a project opened or created).
    void reset();
    // The project was written to its file: its document is the saved state.
    void mark_saved();

    // Steps kept (undoable and redoable) and the bytes they hold.
    std::size_t step_count() const { return _steps.size(); }
    std::size_t byte_count() const { return _bytes; }
    const ProjectUndoLimits& limits() const { return _limits; }

signals:
    // can_undo, can_redo or a step name may have changed.
    void changed();

private:
    struct Step {
        QString name;
        std::vector<SectionChange> changes;
        std::size_t bytes = 0;
        double time = 0.0;  // when it was last written
    };

    std::vector<std::string> _put_back(bool forward);
    void _push(Step step);
    void _drop_oldest();
    bool _matches_saved() const;
    static std::size_t _bytes_of(const Step& step);

    project_io::Project& _project;
    ProjectUndoLimits _limits;
    Clock _clock;
    // Steps [0, _done) can be undone, [_done, size) redone.
    std::vector<Step> _steps;
    std::size_t _done = 0;
    std::size_t _bytes = 0;
    // The sections written in this pass, with their values before it.
    struct Pending {
        std::string key;
        std::optional<core::Json> before;
        std::optional<core::Json> named_before;
    };
    std::vector<Pending> _pending;
    bool _close_scheduled = false;
    bool _restoring = false;
    int _input_depth = 0;  // inside write_as_input
    // A step just put back is never merged into.
    bool _may_merge = false;
    core::JsonObject _saved;
};

}  // namespace spotwright::workspace
