// What every server state is built from: the GUI's tracker positions, colours and rises and its
// zones, each parsed once as it is pushed, the trackers clients hold, and whether the server runs;
// and the one encoding of the tracker list and the server state that every queue shares until
// something they hold changes. Any thread; it locks itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/ordered_map.h"
#include "remote/server/server_client.h"
#include "remote/server/tracker_state.h"

namespace spotwright::remote {

class ServerSnapshot {
public:
    ServerSnapshot();

    // The GUI's part. A part left out keeps its value; any other replaces it (an empty one clears
    // it): names trimmed, values cleaned as the server state message cleans them (a debug line for
    // each value that does not convert), zones without an id left out and the others kept with their
    // source secrets blanked.
    void set(const std::optional<core::JsonObject>& tracker_positions,
             const std::optional<core::JsonObject>& tracker_colors,
             const std::optional<core::JsonObject>& tracker_rises,
             const std::optional<core::JsonArray>& zones);
    // The same for a tracker move, typed: every tracker's position and, when given, every rise,
    // cleaned as set cleans them (names trimmed, blank ones dropped, a later name that trims alike
    // replacing the earlier one's value in its place, coordinates clamped to 0..1).
    void set_tracker_state(const TrackerPositions& positions, const TrackerRises* rises);
    // One tracker moved: its position (name trimmed, coordinates clamped to 0..1) replaces the one it
    // had, in its place, or follows the others when it had none; and when given, every rise as
    // set_tracker_state takes them. A blank name changes nothing.
    void move_tracker(const std::string& name, TrackerPosition at, const TrackerRises* rises);
    // Keeps the positions, colours, rises and locks of the named trackers only; true when a lock went.
    bool keep_only(const std::set<std::string>& names);
    // The server state's remote_enabled.
    void set_remote_enabled(bool enabled);
    // What a server state holds changed elsewhere (a holder's operator name): the lines are encoded
    // anew when next asked for.
    void changed() { _generation.fetch_add(1); }

    // What select_tracker did to the locks.
    struct Claim {
        bool refused = false;        // another client holds the tracker: nothing changed
        std::string holder_id;       // refused: the holder's client id
        ClientPtr holder;            // refused: the holder's record
        bool locks_changed = false;  // a lock was taken or given up
        bool took = false;           // the client took `name`'s lock
        bool let_go = false;         // the client gave up `previous`'s lock
    };
    // The client asks for `name` (trimmed; empty gives the selection up) in place of `previous`: the
    // holder test, the taking of the new lock and the release of the previous one happen under one
    // hold, so a refused claim keeps both the previous lock and the selection.
    Claim claim(const ClientPtr& client, const std::string& name, const std::string& previous);
    // Gives up every lock of the client; the trackers whose locks went, in the order they were taken.
    std::vector<std::string> release_locks_of(const std::string& client_id);
    // Hands every lock of `from` to `to`, each in its place; the trackers that passed, in the order
    // they were taken.
    std::vector<std::string> pass_locks(const ClientPtr& from, const ClientPtr& to);
    // The trackers held by clients in the client table, in the order they were taken.
    std::vector<TrackerLock> locks() const;

    // The tracker list of `names` (the supplier's, not blank) and the server state as they stand,
    // encoded as lines of the control channel.
    std::pair<Line, Line> lines(std::vector<std::string> names);
    // The server state message of `names`, as the state line carries it.
    core::JsonObject state_message(const std::vector<std::string>& names) const;

private:
    // The zones as pushed, and the form the server state carries, built on first use.
    struct Zones {
        core::JsonArray kept;
        mutable std::once_flag built;
        mutable core::JsonArray sent;
        mutable std::string encoded;
        const Zones& ready() const;  // builds `sent` and `encoded` once
    };
    // One state's worth, shared: nothing it points to changes once stored.
    struct Parts {
        std::shared_ptr<const TrackerPositions> positions;
        std::shared_ptr<const TrackerColors> colors;
        std::shared_ptr<const TrackerRises> rises;
        std::shared_ptr<const Zones> zones;
        std::vector<std::pair<std::string, ClientPtr>> locks;
        bool remote_enabled = false;
    };
    Parts parts() const;
    // The message up to its zones: type, trackers and the tracker maps with the shown lock holders.
    static core::JsonObject head(const Parts& parts, const std::vector<std::string>& names);

    std::atomic<std::uint64_t> _generation{0};

    mutable std::mutex _lock;  // guards the members below
    std::shared_ptr<const TrackerPositions> _positions;
    std::shared_ptr<const TrackerColors> _colors;
    std::shared_ptr<const TrackerRises> _rises;
    std::shared_ptr<const Zones> _zones;
    // Tracker name -> its holder, in the order they were taken.
    core::OrderedMap<std::string, ClientPtr> _locks;
    bool _remote_enabled = false;

    std::mutex _lines_lock;  // guards the members below
    std::uint64_t _lines_generation = 0;
    std::vector<std::string> _lines_names;
    Line _list_line;
    Line _state_line;
};

}  // namespace spotwright::remote
