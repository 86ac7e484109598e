// DmxEngine: hand-off fades back to the console, and the two read-backs of a fixture's values (what
// the program last output, and what the console sends now).
#include <algorithm>
#include <stdexcept>

#include "core/fixture_catalog.h"
#include "core/loose_values.h"
#include "core/trimmed_text.h"
#include "dmx/engine/dmx_engine.h"

namespace spotwright::dmx::engine {

// Starts, cancels and reports hand-off fades, and reads a fixture's values back from either side.
// A release stores the fixture's last output values, the start time and the duration in
// _handoff_fade; the frame builder then runs the fade from that entry and erases it at the end.
// Changes to the fades are followed by _sync_merge_timers and by marking the universes concerned
// dirty, in that order. get_logical_output reads the program's recorded values, while
// get_input_logical decodes the console's frames through the patch and the catalog.
void DmxEngine::release_fixture(std::string_view fx_id, double duration) {
    const std::string id(fx_id);
    // Zero or a negative duration means an immediate hand-off: a running fade is dropped, just as
    // cancel_fade does it.
    if (duration <= 0.0) {
        _handoff_fade.erase(id);
        _sync_merge_timers();
        _mark_merge_dirty_universes(_fixture_universe_for_id(id));
        return;
    }
    // Values of recent builds wait in _last_outputs until they are folded in by name, so without
    // this the snapshot could be out of date.
    _write_last_outputs();
    const auto last = _last_logical_output.find(id);
    // With no recorded output there is nothing to fade from. An earlier fade of this fixture, if
    // there is one, stays as it was.
    if (last == _last_logical_output.end() || last->second.empty()) return;
    // A second release replaces the running fade and starts its clock again.
    _handoff_fade[id] = HandoffFade{last->second, _now(), duration};
    _sync_merge_timers();
    _mark_merge_dirty_universes(_fixture_universe_for_id(id));
}

void DmxEngine::cancel_fade(std::string_view fx_id) {
    const std::string id(fx_id);
    _handoff_fade.erase(id);
    _sync_merge_timers();
    _mark_merge_dirty_universes(_fixture_universe_for_id(id));
}

void DmxEngine::cancel_all_fades() {
    _handoff_fade.clear();
    _sync_merge_timers();
    _mark_merge_dirty_universes(_output_local_universes);
}

// The entry is erased by a build, not by the clock, so this can still be true after the duration
// has passed if no build has run since.
bool DmxEngine::has_active_fade(std::string_view fx_id) const {
    return _handoff_fade.count(std::string(fx_id)) != 0;
}

// Although const, this folds pending values into the records first. An id without a record gives
// an empty object.
core::JsonObject DmxEngine::get_logical_output(std::string_view fx_id) const {
    _write_last_outputs();
    const auto found = _last_logical_output.find(std::string(fx_id));
    return found == _last_logical_output.end() ? core::JsonObject{} : found->second.to_object();
}

// Holds one universe at most; a fixture without a local universe gives an empty set, so nothing is
// marked dirty for it.
std::set<int> DmxEngine::_fixture_universe_for_id(std::string_view fx_id) const {
    const auto found = _fixture_local_universe_map.find(std::string(fx_id));
    if (found == _fixture_local_universe_map.end()) return {};
    return {found->second};
}

std::set<int> DmxEngine::_local_universes_with_active_fades() const {
    std::set<int> universes;
    for (const auto& [fixture_id, fade] : _handoff_fade) {
        const auto found = _fixture_local_universe_map.find(fixture_id);
        if (found != _fixture_local_universe_map.end()) universes.insert(found->second);
    }
    return universes;
}

// Falls back to all local output universes when no plan exists or the controls name no fixture
// with a local universe. The result refers to a member, so it changes with the next plan.
const std::set<int>& DmxEngine::_fixture_local_universes_from_controls() {
    // Worked out as the controls are planned: they change only with a new layout or patch.
    if (!_controls_universes || _controls_universes->empty()) return _output_local_universes;
    return *_controls_universes;
}

// Has a result only while merging with receiver groups. Of several patch entries with the same id
// the first counts, and unusable fields throw here, whereas the frame builder logs them and goes
// on.
core::JsonObject DmxEngine::get_input_logical(std::string_view fx_id) const {
    if (_show_mode.mode != ShowModeInput::Mode::Merge || _receiver_groups.empty()) return {};

    const PatchedFixture* entry = nullptr;
    for (const PatchedFixture& candidate : _patch.fixtures) {
        // Checked before the id, so a bad entry ahead of the wanted one throws as well; entries
        // after the match are not looked at.
        if (!candidate.is_record()) throw std::runtime_error("patch entry is not a record");
        if (candidate.fixture_id == fx_id) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) return {};

    const auto int_field = [](const std::optional<std::int64_t>& number, const char* key,
                              const std::string& text) -> std::int64_t {
        if (!number) throw std::runtime_error(std::string(key) + " is not an integer: " + text);
        return *number;
    };
    const std::string& type_id = entry->fixture_type_id;
    const std::string& mode_name = entry->mode_name;
    const std::int64_t universe =
        int_field(entry->patch_universe, "patch_universe", entry->patch_universe_text);
    // Patch channels and attribute offsets both count from 1. Channel 10 gives start 9, and a
    // coarse offset of 1 then reads index 9 + 1 - 1 = 9. The clamp keeps these sums from
    // overflowing.
    const std::int64_t start =
        std::clamp<std::int64_t>(int_field(entry->patch_channel, "patch_channel", entry->patch_channel_text),
                                 -(1LL << 40), 1LL << 40) -
        1;

    const auto found = _catalog.find(type_id);
    if (found == _catalog.end() || !truthy(found->second)) return {};
    if (!found->second.is_object())
        throw std::runtime_error("catalog entry of '" + type_id + "' is not a record");

    const core::Json* mode = core::fixture_catalog::select_mode(found->second, mode_name);
    if (!mode || mode->as_object().empty()) return {};

    const UniverseFrames frames = get_input_frames();
    static const DmxFrame ZEROS{};
    const auto frame_found =
        frames.find(static_cast<int>(std::clamp<std::int64_t>(universe, INT32_MIN, INT32_MAX)));
    // The clamp above only makes the cast well defined. A universe outside the int range must read
    // as zeros, not as the frame of the universe it was clamped to.
    const DmxFrame& frame = (frame_found == frames.end() || universe < INT32_MIN || universe > INT32_MAX)
                                ? ZEROS
                                : frame_found->second;
    const auto slot = [&](std::int64_t index) -> int {
        return index >= 0 && index < static_cast<std::int64_t>(DMX_FRAME_SIZE) ? frame[index] : 0;
    };

    core::JsonObject result;
    const core::Json* attributes = mode->find("attributes");
    if (!attributes || !attributes->is_array()) return result;
    for (const core::Json& attribute : attributes->as_array()) {
        if (!attribute.is_object()) continue;
        const core::Json* attr_value = attribute.find("attr");
        const std::string name = core::trimmed_lower(attr_value ? display_text(*attr_value) : std::string());
        if (name.empty() || !_show_mode.allowed_attrs.count(name)) continue;
        const core::Json* coarse = attribute.find("coarse");
        const core::Json* fine = attribute.find("fine");
        const bool has_fine = fine && fine->is_int();
        const auto offset = [](const core::Json& value) {
            return std::clamp<std::int64_t>(value.as_int(), -(1LL << 40), 1LL << 40);
        };
        // A missing coarse channel becomes index -1, which slot() reads as 0.
        const std::int64_t coarse_idx = coarse && coarse->is_int() ? start + offset(*coarse) - 1 : -1;
        int value = 0;
        if (has_fine) {
            // Coarse is the high byte: coarse 128 and fine 64 give 128 * 256 + 64 = 32832.
            value = std::min(65535, slot(coarse_idx) * 256 + slot(start + offset(*fine) - 1));
        } else {
            value = std::min(255, slot(coarse_idx));
        }
        result.set(name, value);
    }
    return result;
}

}  // namespace spotwright::dmx::engine
