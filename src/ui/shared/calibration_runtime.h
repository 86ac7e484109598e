// Shared definitions of a zone's position calibration.
#pragma once

namespace spotwright::ui::shared {

// The most points one zone's calibration mesh holds; a 25th point is not added.
inline constexpr int MAX_CALIBRATION_POINTS = 24;

}  // namespace spotwright::ui::shared
