// The beam fit (recorded values -> a map from image position to normalised attribute values) and its
// evaluation at tracking time.
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/loose_values.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge.h"
#include "ui/qml_shell/bridge/calibration/beam_calibration_bridge_log.h"

namespace spotwright::ui::qml_shell {

using beam_detail::logger;
namespace cm = core::calibration_math;

namespace {

// Besides limiting the normalised values, this keeps a recorded value above its maximum from
// leaving the 0 to 1 range the fit works in.
double clamp01(double v) {
    return std::max(0.0, std::min(1.0, v));
}

// An attribute with no stored maximum counts as 255. The fit refuses such an attribute before it
// gets here, so the fallback only matters when values are evaluated.
std::int64_t max_of(const BeamEntry& entry, const QString& attr) {
    const auto it = entry.attr_max.find(attr);
    return it == entry.attr_max.end() ? 255 : it->second;
}

}  // namespace

// Fits the recorded points of one fixture and keeps the map in its slot. The result pairs success
// with a text for the user, and refusals come back the same way instead of being thrown.
std::pair<bool, QString> BeamCalibrationBridge::_compute_beam_for_fixture(const QString& fixture_id, bool) {
    Slot* slot = fixture_id.isEmpty() ? nullptr : _slot(fixture_id);
    if (!slot) return {false, QStringLiteral("No beam config.")};
    const BeamEntry& entry = slot->entry;
    const QStringList& attrs = beam_mode_attrs(entry.mode);
    if (attrs.isEmpty()) {
        slot->fit.reset();
        return {false, QStringLiteral("Mode is Off.")};
    }
    if (!entry.completed) {
        slot->fit.reset();
        return {false, QStringLiteral("Calibration not finished.")};
    }
    if (_mesh_points.size() < 3) {
        slot->fit.reset();
        return {false, QStringLiteral("Need at least 3 mesh points.")};
    }
    for (const QString& attr : attrs) {
        const auto it = entry.attr_max.find(attr);
        if (it == entry.attr_max.end() || it->second <= 0) {
            return {false, QStringLiteral("Missing max range for %1.").arg(attr)};
        }
    }
    // Row k of src and row k of dst describe the same mesh point, so a point without values must
    // be left out of both.
    cm::PointRows src;
    cm::PointRows dst;
    for (int i = 0; i < _mesh_points.size(); ++i) {
        const auto row = _beam_point_values(&entry, i, entry.mode);
        if (!row) continue;
        src.push_back({_mesh_points[i].x(), _mesh_points[i].y()});
        // A recorded 51 with a maximum of 255 becomes 0.2. The maximum is a divisor, which is why
        // zero and negative ones are refused above.
        const auto norm = [&](const QString& attr) {
            return clamp01(static_cast<double>(row->at(attr)) / static_cast<double>(max_of(entry, attr)));
        };
        // The fit takes two target components. A mode with one attribute fills the second with 0,
        // and evaluation never reads it.
        dst.push_back({norm(attrs[0]), attrs.size() > 1 ? norm(attrs[1]) : 0.0});
    }
    // The mesh may be large enough while too few of its points have values, so the rows are
    // counted again.
    if (src.size() < 3) {
        slot->fit.reset();
        return {false, QStringLiteral("Need at least 3 calibrated points (%1 found).").arg(src.size())};
    }
    try {
        slot->fit = FittedBeamMap{entry.mode, std::make_shared<const cm::TransformRecord>(_fit(src, dst))};
    } catch (const std::exception& exc) {
        slot->fit.reset();
        return {false, QStringLiteral("Compute failed: ") + QString::fromUtf8(exc.what())};
    }
    return {true, QStringLiteral("Beam interpolation computed.")};
}

tracking::BeamValues BeamCalibrationBridge::evaluate_beam_values(const QString& fixture_id, double nx,
                                                                 double ny) {
    if (fixture_id.isEmpty()) return {};
    Slot* slot = _slot(fixture_id);
    if (!slot) return {};
    const BeamEntry& entry = slot->entry;
    const QStringList& attrs = beam_mode_attrs(entry.mode);
    if (attrs.isEmpty()) return {};
    // A completed fixture without a map is fitted on demand; a refusal is tried again next time.
    if (!slot->fit && entry.completed) _compute_beam_for_fixture(fixture_id, true);
    if (!slot->fit || !slot->fit->tps) return {};
    cm::PanTilt pair;
    // An image position the map cannot handle yields an empty result, so the exception does not
    // reach the tracking caller.
    try {
        pair = cm::apply_transform(*slot->fit->tps, nx, ny);
    } catch (const std::exception& exc) {
        logger().debug("apply_transform failed for beam at ({:.3f}, {:.3f}): {}", nx, ny, exc.what());
        return {};
    }
    tracking::BeamValues result;
    result.reserve(static_cast<std::size_t>(attrs.size()));
    // The transform's pan and tilt fields carry the mode's first and second attribute here, in the
    // order of beam_mode_attrs.
    const double components[2] = {pair.pan_norm, pair.tilt_norm};
    for (qsizetype k = 0; k < attrs.size(); ++k) {
        const std::int64_t m = max_of(entry, attrs[k]);
        const double scaled = core::round_half_even(components[k] * static_cast<double>(m));
        // Casting a non-finite double to an integer is undefined, so such a result becomes the
        // maximum.
        const auto value = std::isfinite(scaled) ? static_cast<std::int64_t>(scaled) : m;
        // The map may give components outside 0 to 1: 1.2 with a maximum of 255 scales to 306 and
        // is cut to 255.
        result.emplace_back(attrs[k].toStdString(), std::max<std::int64_t>(0, std::min(m, value)));
    }
    return result;
}

}  // namespace spotwright::ui::qml_shell
