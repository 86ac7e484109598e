// The addressing rules of the fixture patch: the patched fixture record, universe.channel address
// text, the fit test for one 512-channel universe, the map of occupied channels, the overlap test and
// the search for the first free start address of a block of fixtures. Free functions over plain
// values, without state; any thread.
//
// Universes count from 1 without an upper limit, so every sum that could pass the 64-bit range
// saturates instead (a stored universe may be 2^63 - 1).
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spotwright::core::patching {

inline constexpr std::int64_t UNIVERSE_CHANNELS = 512;

// One fixture placed in the patch. Checks nothing: a record may hold an address that does not fit,
// overlaps another or lies below 1.
struct PatchedFixture {
    std::int64_t fixture_id;
    std::string name;
    std::string fixture_type_id;
    std::string mode_name;
    std::int64_t channels;        // footprint
    std::int64_t patch_universe;  // from 1
    std::int64_t patch_channel;   // 1..512 when valid

    friend bool operator==(const PatchedFixture&, const PatchedFixture&) = default;
};

// (universe, channel).
using PatchAddress = std::pair<std::int64_t, std::int64_t>;

// A rejected address text; what() is the message shown to the operator.
class PatchAddressError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* MSG_INVALID_FORMAT = "Invalid patch format. Use universe.channel (e.g. 1.001)";
inline constexpr const char* MSG_UNIVERSE_RANGE = "Universe must be >= 1";
inline constexpr const char* MSG_CHANNEL_RANGE = "Channel must be 1..512";

// Reads "u.ccc": trimmed, split at the first point, both parts read as decimal integers (blanks, a
// sign, leading zeros allowed) before the universe (>= 1) and then the channel (1..512) is tested.
// Throws PatchAddressError with one of the three messages above, or with the integer conversion's
// message naming a part that is no integer.
PatchAddress parse_u_ch(std::string_view text);

// The universe, a point, the channel zero-filled to at least three places (a sign counts).
std::string fmt_u_ch(std::int64_t universe, std::int64_t channel);

// A footprint of 0 or less always fits; otherwise the start must lie in 1..512 and the last channel
// may be 512 at most.
bool fixture_fits_in_universe(std::int64_t start_channel, std::int64_t channels);

// Universe -> the channel intervals (first, last), inclusive, clipped to 1..512, sorted by first then
// last, of every row that occupies channels (universe and start >= 1, footprint > 0, start <= 512).
using OccupiedIntervals = std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::int64_t>>>;
OccupiedIntervals occupied_intervals(const std::vector<PatchedFixture>& rows);

// Whether [start, end] meets one of the sorted intervals.
bool interval_overlaps(const std::vector<std::pair<std::int64_t, std::int64_t>>& intervals,
                       std::int64_t start, std::int64_t end);

// Whether max(1, qty) fixtures laid out from the start address (next start right after the previous
// fixture, channel 1 of the next universe when a fixture would end past 512) all lie within 1..512
// and touch no occupied channel. The first fixture is never moved.
bool block_fits(const OccupiedIntervals& occupied, std::int64_t start_universe, std::int64_t start_channel,
                std::int64_t channels_per_fixture, std::int64_t qty);

// The first start address, lowest universe then lowest channel, at which the whole block fits. A
// footprint outside 1..512 gives (max(1, start_universe), 1) at once. With the default start universe
// the search begins at the lowest occupied universe.
PatchAddress suggest_patch_start(const std::vector<PatchedFixture>& rows, std::int64_t channels_per_fixture,
                                 std::int64_t qty = 1, std::int64_t start_universe = 1);

// The start of the next fixture of the same footprint after one at (universe, channel): the address
// itself for a footprint of 0 or less, else right after it, or channel 1 of the next universe when
// the next fixture would end past 512. Universe and channel below 1 count as 1.
PatchAddress advance_patch_address(std::int64_t universe, std::int64_t channel, std::int64_t channels);

// a + b, held at the ends of the 64-bit range.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

}  // namespace spotwright::core::patching
