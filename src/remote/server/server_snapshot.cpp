/*
 * Keeps the pieces a server state is made of as immutable, shared values and turns them into
 * encoded lines. The setters clean their input before taking _lock, then swap in fresh maps, so a
 * reader that copied the old pointers keeps a consistent view. Readers go through parts(), which
 * copies everything under one hold, and head() builds the message from that copy with _lock
 * released. lines() caches the encoded pair under its own _lines_lock, keyed by the generation
 * that changed() advances and by the names asked for.
 */
#include "remote/server/server_snapshot.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol.h"

namespace spotwright::remote {
namespace {

auto& LOG = core::log::get_logger("remote.server");

// The zones that have an id, each a copy with its source secrets blanked. What is no record is left
// out with a warning: one bad element must not stop the push that carries every client's view.
core::JsonArray snapshot_zones(const core::JsonArray& zones) {
    core::JsonArray kept;
    for (const core::Json& element : zones) {
        if (!element.is_object()) {
            LOG.log_once(core::log::Level::Warning, "runtime zone not a record",
                         fmt::format("Leaving a zone out of the remote snapshot: it is a {}, not a record",
                                     element.type_name()));
            continue;
        }
        // A copy, so blanking the secrets below leaves the caller's zone as it was.
        core::JsonObject zone = element.as_object();
        const core::Json* id = zone.find("id");
        // The id is judged by its displayed text after trimming, so a missing id and one of only
        // spaces both drop the zone, here without a warning.
        if (id == nullptr || core::strip_text(core::display_text(*id)).empty()) continue;
        if (core::Json* feed = zone.find("video_feed"); feed != nullptr && feed->is_object()) {
            *feed = core::Json(blank_source_secrets(feed->as_object()));
        }
        kept.emplace_back(std::move(zone));
    }
    return kept;
}

// The cleaned entries of a tracker map, each value by `read` from the form the cleaning gives it.
template <typename Map, typename Read>
std::shared_ptr<const Map> typed(const core::JsonObject& cleaned, Read read) {
    // The reads passed in index and convert without checks, so `cleaned` must come from the
    // matching clean_ function, never straight from a push.
    auto out = std::make_shared<Map>();
    out->reserve(cleaned.size());
    for (const auto& [name, value] : cleaned) out->emplace_back(name, read(value));
    return out;
}

// The map without the entries of trackers not named; the same map when it has none of those.
template <typename Map>
std::shared_ptr<const Map> only_named(const std::shared_ptr<const Map>& map,
                                      const std::set<std::string>& names) {
    // Returning the same pointer avoids a copy when nothing goes. An empty map passes this test
    // too.
    const bool all_named =
        std::all_of(map->begin(), map->end(), [&](const auto& entry) { return names.contains(entry.first); });
    if (all_named) return map;
    auto out = std::make_shared<Map>();
    for (const auto& [name, value] : *map) {
        if (names.contains(name)) out->emplace_back(name, value);
    }
    return out;
}

// The operator name is read under the holder's selection_lock. A holder without one is shown by
// its client id.
std::string shown_holder(RemoteClientRecord& holder) {
    std::lock_guard lock(holder.selection_lock);
    return holder.operator_name.empty() ? holder.client_id : holder.operator_name;
}

}  // namespace

// Every pointer starts at an empty value rather than null, because head(), only_named() and
// move_tracker() dereference them without a test.
ServerSnapshot::ServerSnapshot()
    : _positions(std::make_shared<const TrackerPositions>()),
      _colors(std::make_shared<const TrackerColors>()),
      _rises(std::make_shared<const TrackerRises>()),
      _zones(std::make_shared<const Zones>()) {}

const ServerSnapshot::Zones& ServerSnapshot::Zones::ready() const {
    // Several threads may reach this at once on the same shared zones: one builds, the others wait
    // for it. `kept` must be complete before the object is shared, since later changes to it would
    // not reach `sent` or `encoded`. Should the build throw, the flag stays unset and the next
    // call tries again.
    std::call_once(built, [this] {
        sent = server_state_zones(kept);
        encoded = encode_json_value(core::Json(sent));
    });
    return *this;
}

void ServerSnapshot::set(const std::optional<core::JsonObject>& tracker_positions,
                         const std::optional<core::JsonObject>& tracker_colors,
                         const std::optional<core::JsonObject>& tracker_rises,
                         const std::optional<core::JsonArray>& zones) {
    // Cleaned before the lock, stored under one hold of it.
    std::shared_ptr<const TrackerPositions> positions;
    // A pointer still null at the store below means the argument was left out. A pushed empty map
    // gives a non-null pointer to an empty map, which is how it clears the value.
    std::shared_ptr<const TrackerColors> colors;
    std::shared_ptr<const TrackerRises> rises;
    std::shared_ptr<Zones> zone_list;
    if (tracker_positions) {
        positions = typed<TrackerPositions>(
            clean_tracker_positions(*tracker_positions, LOG), [](const core::Json& xy) {
                return TrackerPosition{xy.as_array()[0].as_double(), xy.as_array()[1].as_double()};
            });
    }
    if (tracker_colors) {
        colors = typed<TrackerColors>(clean_tracker_colors(*tracker_colors, LOG), [](const core::Json& rgb) {
            const auto& c = rgb.as_array();
            return TrackerColor{c[0].as_int(), c[1].as_int(), c[2].as_int()};
        });
    }
    if (tracker_rises) {
        rises = typed<TrackerRises>(clean_tracker_rises(*tracker_rises, LOG),
                                    [](const core::Json& rise) { return rise.as_int(); });
    }
    if (zones) {
        // Not const while it is being filled; it becomes const once stored in _zones, and a new
        // push makes a new object with its own unbuilt encoding.
        zone_list = std::make_shared<Zones>();
        zone_list->kept = snapshot_zones(*zones);
    }
    {
        std::lock_guard lock(_lock);
        if (positions) _positions = std::move(positions);
        if (colors) _colors = std::move(colors);
        if (rises) _rises = std::move(rises);
        if (zone_list) _zones = std::move(zone_list);
    }
    // Must follow the store. Were the generation advanced first, lines() could read the new
    // number, build from the old values and cache them as current.
    changed();
}

namespace {

// The entries under their trimmed names, blank ones dropped, a later name that trims alike replacing
// the earlier one's value in its place; each value by `clean`.
template <typename Map, typename Clean>
std::shared_ptr<const Map> cleaned_entries(const Map& input, Clean clean) {
    auto out = std::make_shared<Map>();
    out->reserve(input.size());
    for (const auto& [key, value] : input) {
        std::string name = core::strip_text(key);
        if (name.empty()) continue;
        // For example, "A " = 1, "B" = 2, "A" = 3 gives A = 3, B = 2: the third entry finds the
        // first under its trimmed name and overwrites it in place. The search is linear, which
        // suits short maps.
        const auto same =
            std::find_if(out->begin(), out->end(), [&](const auto& e) { return e.first == name; });
        if (same != out->end())
            same->second = clean(value);
        else
            out->emplace_back(std::move(name), clean(value));
    }
    return out;
}

}  // namespace

// The positions are replaced as a whole, so a tracker missing from them loses its position, and an
// empty map clears them all. Null `rises` keeps the stored ones.
void ServerSnapshot::set_tracker_state(const TrackerPositions& positions, const TrackerRises* rises) {
    auto cleaned_positions = cleaned_entries(positions, [](const TrackerPosition& at) {
        return TrackerPosition{clamp_canvas_fraction(at.nx), clamp_canvas_fraction(at.ny)};
    });
    std::shared_ptr<const TrackerRises> cleaned_rises;
    if (rises != nullptr) cleaned_rises = cleaned_entries(*rises, [](std::int64_t rise) { return rise; });
    {
        std::lock_guard lock(_lock);
        _positions = std::move(cleaned_positions);
        if (cleaned_rises) _rises = std::move(cleaned_rises);
    }
    changed();
}

void ServerSnapshot::move_tracker(const std::string& name_in, TrackerPosition at, const TrackerRises* rises) {
    const std::string name = core::strip_text(name_in);
    if (name.empty()) return;
    const TrackerPosition clamped{clamp_canvas_fraction(at.nx), clamp_canvas_fraction(at.ny)};
    std::shared_ptr<const TrackerRises> cleaned_rises;
    if (rises != nullptr) cleaned_rises = cleaned_entries(*rises, [](std::int64_t rise) { return rise; });
    {
        // The copy, the edit and the store share one hold: if the copy were made before it, two
        // moves at the same time could start from the same map and the later store would lose the
        // other's move.
        std::lock_guard lock(_lock);
        // The map is shared with the states being encoded: the move makes a copy of its own (the
        // names are short, the copy cheap).
        auto moved = std::make_shared<TrackerPositions>(*_positions);
        const auto found = std::find_if(moved->begin(), moved->end(),
                                        [&](const auto& entry) { return entry.first == name; });
        if (found != moved->end()) {
            found->second = clamped;
        } else {
            moved->emplace_back(name, clamped);
        }
        _positions = std::move(moved);
        if (cleaned_rises) _rises = std::move(cleaned_rises);
    }
    changed();
}

// The result speaks of locks alone; positions, colours or rises may have been dropped when it is
// false. The generation advances in either case.
bool ServerSnapshot::keep_only(const std::set<std::string>& names) {
    bool locks_changed = false;
    {
        std::lock_guard lock(_lock);
        _positions = only_named(_positions, names);
        _colors = only_named(_colors, names);
        _rises = only_named(_rises, names);
        for (const auto& tracker : _locks.keys()) {
            if (!names.contains(tracker)) {
                _locks.erase(tracker);
                locks_changed = true;
            }
        }
    }
    changed();
    return locks_changed;
}

void ServerSnapshot::set_remote_enabled(bool enabled) {
    {
        std::lock_guard lock(_lock);
        _remote_enabled = enabled;
    }
    changed();
}

// With T1 held by the client and T2 free, claim(client, "T2", "T1") sets took, let_go and
// locks_changed. Were T2 held by another client, it would return before touching T1. This method
// reports locks_changed but does not call changed() itself.
ServerSnapshot::Claim ServerSnapshot::claim(const ClientPtr& client, const std::string& name,
                                            const std::string& previous) {
    Claim claim;
    std::lock_guard lock(_lock);
    if (!name.empty()) {
        const ClientPtr* current = _locks.find(name);
        if (current != nullptr && (*current)->client_id != client->client_id) {
            claim.refused = true;
            claim.holder = *current;
            claim.holder_id = (*current)->client_id;
            return claim;
        }
        // Read before the set below, which would make the lock present. A client claiming what it
        // already holds gets neither flag.
        claim.locks_changed = current == nullptr;
        claim.took = claim.locks_changed;
        // Also done when the lock was already this client's, so that it points to the record
        // passed in now, which may differ from the stored one with the same id.
        _locks.set(name, client);
    }
    // Without the name test, selecting the same tracker again would erase the lock just confirmed.
    if (!previous.empty() && previous != name) {
        const ClientPtr* old = _locks.find(previous);
        // `previous` may be free by now or held by someone else, so it is erased only when this
        // client still has it.
        if (old != nullptr && (*old)->client_id == client->client_id) {
            _locks.erase(previous);
            claim.locks_changed = true;
            claim.let_go = true;
        }
    }
    return claim;
}

std::vector<std::string> ServerSnapshot::release_locks_of(const std::string& client_id) {
    std::vector<std::string> released;
    {
        std::lock_guard lock(_lock);
        for (const auto& tracker : _locks.keys()) {
            // The key was listed under this same hold, so find cannot come back null.
            if ((*_locks.find(tracker))->client_id == client_id) {
                _locks.erase(tracker);
                released.push_back(tracker);
            }
        }
    }
    if (!released.empty()) changed();
    return released;
}

std::vector<std::string> ServerSnapshot::pass_locks(const ClientPtr& from, const ClientPtr& to) {
    std::vector<std::string> passed;
    {
        std::lock_guard lock(_lock);
        for (const auto& tracker : _locks.keys()) {
            // Compares the records themselves, not their ids as release_locks_of does: a lock held
            // through another record with the same client id stays where it is.
            if (*_locks.find(tracker) == from) {
                _locks.set(tracker, to);
                passed.push_back(tracker);
            }
        }
    }
    if (!passed.empty()) changed();
    return passed;
}

std::vector<TrackerLock> ServerSnapshot::locks() const {
    std::vector<TrackerLock> out;
    // parts() has let go of _lock before the loop starts, so a holder's selection_lock is never
    // taken here while _lock is held. The loop binds to a member of the temporary, which keeps it
    // alive to the end.
    for (const auto& [tracker, holder] : parts().locks) {
        // A lock whose client has left the table is on its way out with that client.
        if (!holder->listed.load()) continue;
        std::string name;
        {
            std::lock_guard lock(holder->selection_lock);
            name = holder->operator_name;
        }
        out.push_back({tracker, holder->client_id, holder->client_host, std::move(name)});
    }
    return out;
}

ServerSnapshot::Parts ServerSnapshot::parts() const {
    Parts parts;
    // One hold for all members, so a state never mixes values from before and after a setter's
    // store. Only pointers and the lock list are copied, which keeps the hold short.
    std::lock_guard lock(_lock);
    parts.positions = _positions;
    parts.colors = _colors;
    parts.rises = _rises;
    parts.zones = _zones;
    parts.locks.assign(_locks.begin(), _locks.end());
    parts.remote_enabled = _remote_enabled;
    return parts;
}

core::JsonObject ServerSnapshot::head(const Parts& parts, const std::vector<std::string>& names) {
    core::JsonArray trackers;
    for (const auto& name : names) {
        if (std::string trimmed = core::strip_text(name); !trimmed.empty())
            trackers.emplace_back(std::move(trimmed));
    }
    core::JsonObject positions;
    for (const auto& [name, at] : *parts.positions) positions.set(name, core::JsonArray{at.nx, at.ny});
    core::JsonObject colors;
    for (const auto& [name, rgb] : *parts.colors) {
        colors.set(name, core::JsonArray{static_cast<long long>(rgb[0]), static_cast<long long>(rgb[1]),
                                         static_cast<long long>(rgb[2])});
    }
    core::JsonObject rises;
    for (const auto& [name, rise] : *parts.rises) rises.set(name, static_cast<long long>(rise));
    core::JsonObject locks;
    for (const auto& [tracker, holder] : parts.locks) {
        // The lock of a holder that is no longer listed is left out of the message, though it
        // stays in _locks until released.
        if (holder->listed.load()) locks.set(tracker, shown_holder(*holder));
    }
    return core::JsonObject{
        {"type", MessageType::SERVER_STATE},         {"trackers", std::move(trackers)},
        {"tracker_positions", std::move(positions)}, {"tracker_colors", std::move(colors)},
        {"tracker_rises", std::move(rises)},         {"tracker_locks", std::move(locks)}};
}

// The same message as the state line in lines(), which appends its last two fields by hand: a
// field added after the head has to be added in both places.
core::JsonObject ServerSnapshot::state_message(const std::vector<std::string>& names) const {
    const Parts now = parts();
    core::JsonObject message = head(now, names);
    message.set("zones", now.zones->ready().sent);
    message.set("remote_enabled", now.remote_enabled);
    return message;
}

std::pair<Line, Line> ServerSnapshot::lines(std::vector<std::string> names) {
    // The generation is read first: what is built below is at least as new as it.
    const std::uint64_t generation = _generation.load();
    {
        std::lock_guard lock(_lines_lock);
        // The names are compared as well because they come from the caller, and a change in them
        // does not advance the generation.
        if (_state_line && _lines_generation == generation && _lines_names == names)
            return {_list_line, _state_line};
    }
    core::JsonArray listed;
    for (const auto& name : names) listed.emplace_back(name);
    auto list_line = std::make_shared<const std::string>(
        encode_line(core::JsonObject{{"type", MessageType::TRACKER_LIST}, {"trackers", std::move(listed)}}));
    // The zones, which change seldom, are encoded once for every state they go out in.
    const Parts now = parts();
    std::string state = encode_json(head(now, names));
    state.pop_back();  // the head's closing brace
    state += ",\"zones\":";
    state += now.zones->ready().encoded;
    state += now.remote_enabled ? ",\"remote_enabled\":true}\n" : ",\"remote_enabled\":false}\n";
    auto state_line = std::make_shared<const std::string>(std::move(state));
    std::lock_guard lock(_lines_lock);
    // The encoding ran outside _lines_lock, so two builds can overlap. If this one read generation
    // 5 while another has stored 6, the cache keeps 6 and this caller still gets its own pair.
    if (!_state_line || generation >= _lines_generation) {  // never an older build over a newer one
        _lines_generation = generation;
        _lines_names = std::move(names);
        // Copied, not moved, since the return below hands out the same shared lines.
        _list_line = list_line;
        _state_line = state_line;
    }
    return {std::move(list_line), std::move(state_line)};
}

}  // namespace spotwright::remote
