#include "core/patching.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/json.h"
#include "core/loose_values.h"
#include "core/text.h"

namespace spotwright::core::patching {

namespace {

constexpr std::int64_t INT64_MAXIMUM = std::numeric_limits<std::int64_t>::max();

std::int64_t read_address_part(std::string_view part) {
    try {
        return core::to_int(core::Json(part));
    } catch (const core::ConversionError& e) {
        throw PatchAddressError(e.what());
    }
}

}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? INT64_MAXIMUM : std::numeric_limits<std::int64_t>::min();
}

PatchAddress parse_u_ch(std::string_view text) {
    const std::string stripped = core::strip_text(text);
    const std::size_t point = stripped.find('.');
    if (point == std::string::npos) throw PatchAddressError(MSG_INVALID_FORMAT);
    const std::int64_t universe = read_address_part(std::string_view(stripped).substr(0, point));
    const std::int64_t channel = read_address_part(std::string_view(stripped).substr(point + 1));
    if (universe < 1) throw PatchAddressError(MSG_UNIVERSE_RANGE);
    if (channel < 1 || channel > UNIVERSE_CHANNELS) throw PatchAddressError(MSG_CHANNEL_RANGE);
    return {universe, channel};
}

std::string fmt_u_ch(std::int64_t universe, std::int64_t channel) {
    return fmt::format("{}.{:03}", universe, channel);
}

bool fixture_fits_in_universe(std::int64_t start_channel, std::int64_t channels) {
    if (channels <= 0) return true;
    if (start_channel < 1 || start_channel > UNIVERSE_CHANNELS) return false;
    // start + channels - 1 <= 512, written so that no sum can overflow.
    return channels <= UNIVERSE_CHANNELS + 1 - start_channel;
}

OccupiedIntervals occupied_intervals(const std::vector<PatchedFixture>& rows) {
    OccupiedIntervals occupied;
    for (const PatchedFixture& row : rows) {
        const std::int64_t start = row.patch_channel;
        if (row.patch_universe < 1 || start < 1 || row.channels <= 0) continue;
        if (start > UNIVERSE_CHANNELS) continue;
        const std::int64_t last = std::min(saturating_add(start, row.channels - 1), UNIVERSE_CHANNELS);
        occupied[row.patch_universe].emplace_back(start, last);
    }
    for (auto& [universe, intervals] : occupied) std::sort(intervals.begin(), intervals.end());
    return occupied;
}

bool interval_overlaps(const std::vector<std::pair<std::int64_t, std::int64_t>>& intervals,
                       std::int64_t start, std::int64_t end) {
    for (const auto& [first, last] : intervals) {
        if (first > end) return false;
        if (start <= last && end >= first) return true;
    }
    return false;
}

PatchAddress advance_patch_address(std::int64_t universe, std::int64_t channel, std::int64_t channels) {
    universe = std::max<std::int64_t>(universe, 1);
    channel = std::max<std::int64_t>(channel, 1);
    if (channels <= 0) return {universe, channel};
    const std::int64_t next = saturating_add(channel, channels);
    if (saturating_add(next, channels - 1) > UNIVERSE_CHANNELS) return {saturating_add(universe, 1), 1};
    return {universe, next};
}

bool block_fits(const OccupiedIntervals& occupied, std::int64_t start_universe, std::int64_t start_channel,
                std::int64_t channels_per_fixture, std::int64_t qty) {
    const std::int64_t cpf = channels_per_fixture;
    std::int64_t remaining = std::max<std::int64_t>(qty, 1);
    std::int64_t universe = start_universe;
    std::int64_t channel = start_channel;
    while (true) {
        const std::int64_t end = saturating_add(channel, cpf - 1);
        if (channel < 1 || end > UNIVERSE_CHANNELS) return false;
        const auto found = occupied.find(universe);
        if (found == occupied.end() && cpf > 0) {
            // Nothing is occupied from here to the next occupied universe: place the fixtures that
            // land in this stretch by counting instead of one by one, so a large block or a wide
            // gap between universes costs no more than a small one.
            const std::int64_t here = (UNIVERSE_CHANNELS + 1 - channel) / cpf;
            if (remaining <= here) return true;
            remaining -= here;
            const auto next_used = occupied.upper_bound(universe);
            if (next_used == occupied.end()) return universe < INT64_MAXIMUM;
            const std::int64_t per_universe = UNIVERSE_CHANNELS / cpf;
            const std::int64_t empty_between = next_used->first - universe - 1;
            if (empty_between > 0 && (remaining + per_universe - 1) / per_universe <= empty_between)
                return true;
            remaining -= empty_between * per_universe;
            universe = next_used->first;
            channel = 1;
            continue;
        }
        if (found != occupied.end() && interval_overlaps(found->second, channel, end)) return false;
        if (--remaining == 0) return true;
        if (universe == INT64_MAXIMUM &&
            saturating_add(saturating_add(channel, cpf), cpf - 1) > UNIVERSE_CHANNELS)
            return false;  // the next fixture would need a universe past the last one
        std::tie(universe, channel) = advance_patch_address(universe, channel, cpf);
    }
}

PatchAddress suggest_patch_start(const std::vector<PatchedFixture>& rows, std::int64_t channels_per_fixture,
                                 std::int64_t qty, std::int64_t start_universe) {
    const std::int64_t channels = channels_per_fixture;
    if (channels <= 0 || channels > UNIVERSE_CHANNELS) return {std::max<std::int64_t>(1, start_universe), 1};
    const OccupiedIntervals occupied = occupied_intervals(rows);
    std::int64_t universe0 = std::max<std::int64_t>(1, start_universe);
    if (universe0 == 1 && !occupied.empty()) universe0 = occupied.begin()->first;
    const std::int64_t max_used = occupied.empty() ? universe0 : occupied.rbegin()->first;
    const std::int64_t max_search =
        std::max(saturating_add(max_used, std::max<std::int64_t>(8, saturating_add(qty, 8))),
                 saturating_add(universe0, 8));
    for (std::int64_t universe = universe0;; ++universe) {
        for (std::int64_t channel = 1; channel <= UNIVERSE_CHANNELS; ++channel) {
            if (block_fits(occupied, universe, channel, channels, qty)) return {universe, channel};
        }
        if (universe >= max_search) break;
    }
    return {saturating_add(max_search, 1), 1};
}

}  // namespace spotwright::core::patching
