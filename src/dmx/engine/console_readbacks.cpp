// ConsoleInput: what the console sends, read back for the tracking side, the external mappings and
// the output rows' status.
#include <algorithm>
#include <stdexcept>

#include "core/fixtures/fixture_catalog.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/console_input.h"

namespace spotwright::dmx::engine {

// Walks the receiver groups in order, and a local universe fed by two groups ends up with the
// later group's frame. A universe with neither a live nor a retained frame is left out of the
// result, so a caller can tell "no data" from a black frame.
UniverseFrames ConsoleInput::frames(const std::set<int>* wanted) const {
    UniverseFrames result;
    for (const auto& group : _groups) {
        UniverseFrames store;
        if (wanted) {
            std::set<int> needed;
            // Receivers key their frames by protocol universe while the caller names local ones,
            // so the wanted set is translated through the group's runs. Being a set, it asks once
            // for a protocol universe that feeds two wanted local universes.
            for (const auto& [protocol_universe, local_universe] : group.runs) {
                if (wanted->count(local_universe)) needed.insert(protocol_universe);
            }
            if (needed.empty()) continue;
            store = group.receiver->get_frames(needed);
        } else {
            store = group.receiver->get_frames();
        }
        for (const auto& [protocol_universe, local_universe] : group.runs) {
            if (wanted && !wanted->count(local_universe)) continue;
            // The retained frame is only a fallback: as soon as the receiver holds a frame of its
            // own for the universe, that one wins.
            if (const auto live = store.find(protocol_universe); live != store.end()) {
                result[local_universe] = live->second;
            } else if (const DmxFrame* kept = retained_frame(group.protocol, protocol_universe)) {
                result[local_universe] = *kept;
            }
        }
    }
    return result;
}

core::JsonObject ConsoleInput::input_logical(std::string_view fx_id, const PatchPlan& patch,
                                             const FixtureCatalog& catalog,
                                             const std::set<std::string>& allowed) const {
    if (_groups.empty()) return {};

    // The first fixture with the id wins; later duplicates are not looked at.
    const PatchedFixture* entry = nullptr;
    for (const PatchedFixture& candidate : patch.fixtures) {
        if (candidate.fixture_id == fx_id) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) return {};

    const std::string& type_id = entry->fixture_type_id;
    const std::int64_t universe = entry->patch_universe;
    // Zero-based start of the fixture. Attribute offsets count from 1 as well, hence the second -1
    // below: patch channel 101 gives start 100, and coarse 3 gives index 102, which is channel
    // 103.
    const std::int64_t start = entry->patch_channel - 1;

    const auto found = catalog.find(type_id);
    // A falsy entry counts as a missing one and gives an empty record. Only a truthy entry that is
    // not an object reaches the throw.
    if (found == catalog.end() || !core::truthy(found->second)) return {};
    if (!found->second.is_object())
        throw std::runtime_error("catalog entry of '" + type_id + "' is not a record");

    const core::Json* mode = core::fixture_catalog::select_mode(found->second, entry->mode_name);
    if (!mode || mode->as_object().empty()) return {};

    const UniverseFrames all = frames(nullptr);
    static const DmxFrame ZEROS{};
    // The clamp keeps the cast to int in range, and the range test that follows rejects what was
    // clamped. Without that test, universe 2147483648 would read the frame of universe 2147483647.
    // With no frame at all the attributes read 0 rather than being absent.
    const auto frame_found =
        all.find(static_cast<int>(std::clamp<std::int64_t>(universe, INT32_MIN, INT32_MAX)));
    const DmxFrame& frame = (frame_found == all.end() || universe < INT32_MIN || universe > INT32_MAX)
                                ? ZEROS
                                : frame_found->second;
    // An index outside the frame reads 0, so a fixture patched across the end of its universe
    // still gives values for the attributes that fit.
    const auto slot = [&](std::int64_t index) -> int {
        return index >= 0 && index < static_cast<std::int64_t>(DMX_FRAME_SIZE) ? frame[index] : 0;
    };

    core::JsonObject result;
    const core::Json* attributes = mode->find("attributes");
    if (!attributes || !attributes->is_array()) return result;
    for (const core::Json& attribute : attributes->as_array()) {
        if (!attribute.is_object()) continue;
        const core::Json* attr_value = attribute.find("attr");
        const std::string name =
            core::trimmed_lower(attr_value ? core::display_text(*attr_value) : std::string());
        if (name.empty() || !allowed.count(name)) continue;
        const core::Json* coarse = attribute.find("coarse");
        const core::Json* fine = attribute.find("fine");
        const bool has_fine = fine && fine->is_int();
        // Limits a catalog offset to 2^40 either way, so that adding it to a start of ordinary
        // size cannot overflow.
        const auto offset = [](const core::Json& value) {
            return std::clamp<std::int64_t>(value.as_int(), -(1LL << 40), 1LL << 40);
        };
        // Without a usable coarse channel the index is -1, which slot() reads as 0; an attribute
        // with only a fine channel then gives the fine byte alone.
        const std::int64_t coarse_idx = coarse && coarse->is_int() ? start + offset(*coarse) - 1 : -1;
        int value = 0;
        if (has_fine) {
            // Coarse is the high byte: 128 and 64 give 128 * 256 + 64 = 32832. The range of a
            // value therefore depends on the attribute, 0 to 65535 with a fine channel and 0 to
            // 255 without.
            value = std::min(65535, slot(coarse_idx) * 256 + slot(start + offset(*fine) - 1));
        } else {
            value = std::min(255, slot(coarse_idx));
        }
        result.set(name, value);
    }
    return result;
}

std::optional<DmxFrame> ConsoleInput::control_frame() const {
    if (!_control_receiver || !_control_universe) return std::nullopt;
    const ControlInputStatus status = _control_universe->status();
    // Zero channels means the driving source has supplied no slots, which must not pass for a
    // frame of zeros. A source that has since gone silent still gives its last frame here, because
    // its channel count stays.
    if (status.channels == 0) return std::nullopt;
    return status.frame;
}

ControlInputStatus ConsoleInput::control_input() const {
    if (!_control_receiver || !_control_universe) return {};
    return _control_universe->status();
}

core::JsonObject ConsoleInput::control_receiver_info() const {
    core::JsonObject info;
    if (!_control_receiver || !_control_universe) {
        info.set("active", false);
        info.set("reason", "not created");
        return info;
    }
    core::JsonArray received;
    const ControlInputStatus status = _control_universe->status();
    // Holds at most the one control universe, and keeps listing it after the source is lost, since
    // the channel count is not reset then.
    if (status.channels > 0) received.emplace_back(status.universe);
    info.set("active", true);
    const std::optional<int> universe = _network.listened_control_universe();
    core::Json universe_value;  // null when no control universe is listened to
    if (universe) universe_value = *universe;
    info.set("universe", std::move(universe_value));
    info.set("protocol", _network.control_protocol);
    info.set("universes_received", std::move(received));
    return info;
}

// True as soon as one input mapped to the local universe is fresh, whatever the others do. An age
// of exactly fresh_s still counts.
bool ConsoleInput::feeds_fresh(int local_universe, std::chrono::steady_clock::time_point now,
                               double fresh_s) const {
    for (const auto& [input, locals] : _input_map) {
        if (!locals.count(local_universe)) continue;
        const auto index = input_protocol_index(input.first);
        if (!index) continue;
        const std::vector<std::chrono::steady_clock::time_point>& seen = _input_seen[*index];
        const auto at = static_cast<std::size_t>(input.second);
        // The sign is tested because a negative universe turns into a huge index in the cast.
        // NEVER_SEEN is a marker and not a time, so it is ruled out before the subtraction.
        if (input.second >= 0 && at < seen.size() && seen[at] != NEVER_SEEN &&
            std::chrono::duration<double>(now - seen[at]).count() <= fresh_s)
            return true;
    }
    return false;
}

}  // namespace spotwright::dmx::engine
