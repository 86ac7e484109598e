// Whether a transform action on a zone would invalidate the zone's calibration, and the texts of the
// confirmation the canvas shows before clearing it. A zone's mesh is stored in feed-local
// coordinates, so moving, resizing, restacking and rotating never invalidate it; a crop or a flip
// changes the picture under the mesh, and a reset matters only when it undoes a crop or a flip.
#pragma once

#include <QString>
#include <optional>

#include "core/json.h"

namespace spotwright::tracking::canvas {

// The name of a transform action: "crop", "flip_h", "flip_v", "reset_transform"; other names are
// accepted and never guarded.
using TransformAction = QString;

// A crop side whose absolute value is at most this counts as uncropped.
inline constexpr double TRANSFORM_GUARD_EPSILON = 0.0001;

// The confirmation dialog's texts.
struct TransformGuard {
    QString title;
    QString body;
    QString severity;
    QString confirm_label;

    // {"title", "body", "severity", "confirm_label"}.
    core::Json to_json() const;
    friend bool operator==(const TransformGuard&, const TransformGuard&) = default;
};

// The guard for `action` on `zone` (a zone record; null when no zone matches), or nothing when no
// confirmation is needed. Reads only its arguments. Throws when a crop side that a reset must examine
// is not a number (or numeric text).
std::optional<TransformGuard> build_transform_guard(const core::Json& zone, const TransformAction& action);

}  // namespace spotwright::tracking::canvas
