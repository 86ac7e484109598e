// The GUI's live tracker values as the tracker server keeps them: typed, under trimmed names.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace spotwright::remote {

// A tracker's place on the canvas, each coordinate within 0..1.
struct TrackerPosition {
    double nx = 0.5;
    double ny = 0.5;
    friend bool operator==(const TrackerPosition&, const TrackerPosition&) = default;
};
// A tracker's colour, each channel within 0..255.
using TrackerColor = std::array<std::int64_t, 3>;

// Tracker name (trimmed, never blank, each once) to its value, in the order the GUI gave them. Read
// whole and never looked up, so an ordered list of entries.
using TrackerPositions = std::vector<std::pair<std::string, TrackerPosition>>;
using TrackerColors = std::vector<std::pair<std::string, TrackerColor>>;
using TrackerRises = std::vector<std::pair<std::string, std::int64_t>>;

}  // namespace spotwright::remote
