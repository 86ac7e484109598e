/*
 * Turns JSON mask records into rotated rectangles with soft edges, and reports how strongly a
 * point is covered by them. Raw arrays can first go through leave_out_unreadable_masks, which
 * edits them in place and lists what it refused; masks_from_json then builds the structs, filling
 * absent members with defaults. The attenuation functions read those structs without changing
 * them, and the quad test at the end stands on its own.
 */
#include "core/intensity_masks.h"

#include <QUuid>
#include <cmath>
#include <numbers>
#include <set>

#include "core/loose_values.h"

namespace spotwright::core::intensity_masks {

namespace {

// min(1.0, v) then max(0.0, that), each keeping its first operand unless the second is strictly
// smaller (larger), so a NaN comes out as 1.0.
inline double clamp01(double v) {
    const double m = v < 1.0 ? v : 1.0;
    return m > 0.0 ? m : 0.0;
}

// The fallback covers only an absent key; a key that is present goes through to_float, whatever
// its value.
double number_or(const JsonObject& d, std::string_view key, double fallback) {
    const Json* value = d.find(key);
    return value ? to_float(*value) : fallback;
}

}  // namespace

// Id128 gives 32 hex digits without braces or dashes, and the first 8 are kept. Nothing here
// compares the result with ids already in use.
std::string new_mask_id() {
    return QUuid::createUuid().toString(QUuid::Id128).left(8).toLower().toStdString();
}

Json IntensityMask::to_dict() const {
    return JsonObject{
        {"id", id},         {"name", name},         {"cx", cx},          {"cy", cy}, {"width", width},
        {"height", height}, {"rotation", rotation}, {"feather", feather}};
}

// Needs an object, which masks_from_json checks first. Of the numbers only feather is clamped
// here; the ranges of the others are tested in readable_mask_value.
IntensityMask IntensityMask::from_dict(const Json& d) {
    const JsonObject& obj = d.as_object();
    const Json* id = obj.find("id");
    const Json* name = obj.find("name");
    return IntensityMask{
        .id = id ? display_text(*id) : new_mask_id(),
        .name = name ? display_text(*name) : std::string(),
        .cx = number_or(obj, "cx", DEFAULT_CX),
        .cy = number_or(obj, "cy", DEFAULT_CY),
        .width = number_or(obj, "width", DEFAULT_WIDTH),
        .height = number_or(obj, "height", DEFAULT_HEIGHT),
        .rotation = number_or(obj, "rotation", DEFAULT_ROTATION),
        .feather = clamp01(number_or(obj, "feather", DEFAULT_FEATHER)),
    };
}

Json masks_to_json(const std::vector<IntensityMask>& masks) {
    JsonArray out;
    out.reserve(masks.size());
    for (const auto& m : masks) out.push_back(m.to_dict());
    return out;
}

// Keys not named here, including id and name, pass, so they never cost a mask its place.
bool readable_mask_value(std::string_view key, const Json& value, std::string& why) {
    if (key == "cx" || key == "cy") return read_finite_in(value, -1.0, 2.0, why).has_value();
    if (key == "width" || key == "height") return read_finite_in(value, 0.0, 2.0, why).has_value();
    if (key == "rotation") return read_finite_in(value, -360.0, 360.0, why).has_value();
    if (key == "feather") return read_finite_in(value, 0.0, 1.0, why).has_value();
    return true;
}

EntryProblems leave_out_unreadable_masks(JsonArray& masks) {
    EntryProblems problems;
    JsonArray kept;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        Json& mask = masks[i];
        // The index is the position in the incoming array, so it still points at the right entry
        // after earlier ones are dropped.
        std::string entry = "masks[" + std::to_string(i) + "]";
        if (!mask.is_object()) {
            problems.push_back(EntryProblem{entry, dump_json(mask), WHY_NOT_A_RECORD});
            continue;
        }
        JsonObject& record = mask.as_object();
        if (const Json* name = record.find("name"); name != nullptr && name->is_string())
            entry += " " + dump_json(*name);
        leave_out_members(record, entry, problems,
                          [&](const std::string& key, const Json& value, std::string& why) {
                              if (key != "id" && key != "name") return true;
                              const std::optional<std::string> text = read_text(value, why);
                              // The id is claimed before the mask's numbers are checked, so a mask
                              // dropped further down still holds its id against later ones.
                              if (text && key == "id" && !ids.insert(*text).second) {
                                  why = "the id of an earlier mask";
                                  return false;
                              }
                              return text.has_value();
                          });
        // The first unreadable number rejects the whole mask, and one problem is reported for it.
        std::optional<EntryProblem> whole;
        for (const auto& [key, value] : record) {
            std::string why;
            if (readable_mask_value(key, value, why)) continue;
            whole = EntryProblem{entry, entry_value_text(key, value), why};
            break;
        }
        // One of these four keys is enough, since from_dict fills in the rest; a record with only
        // a rotation is refused.
        const bool placed = record.contains("cx") || record.contains("cy") || record.contains("width") ||
                            record.contains("height");
        if (!whole && !placed)
            whole = EntryProblem{entry, dump_json(mask), "a mask without cx, cy, width or height"};
        if (whole) {
            problems.push_back(std::move(*whole));
            continue;
        }
        kept.push_back(std::move(mask));
    }
    masks = std::move(kept);
    return problems;
}

std::vector<IntensityMask> masks_from_json(const Json& data) {
    std::vector<IntensityMask> masks;
    if (!data.is_array()) return masks;
    for (const Json& entry : data.as_array())
        if (entry.is_object()) masks.push_back(IntensityMask::from_dict(entry));
    return masks;
}

double detail::single_mask_attenuation(const IntensityMask& mask, double nx, double ny) {
    const double dx = nx - mask.cx;
    const double dy = ny - mask.cy;
    // The angle is in degrees and negated, to turn the point's offset back into the mask's own
    // unrotated axes.
    const double r = -mask.rotation * std::numbers::pi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    const double lx = dx * c - dy * s;
    const double ly = dx * s + dy * c;
    const double hw = mask.width / 2.0;
    const double hh = mask.height / 2.0;
    if (hw <= 0.0 || hh <= 0.0) return 0.0;
    // A NaN half extent passes the test above; it reads as far outside.
    const double rx = hw > 0.0 ? std::abs(lx) / hw : 999.0;
    const double ry = hh > 0.0 ? std::abs(ly) / hh : 999.0;
    // The larger ratio makes the lines of equal d rectangles: 0 at the centre, 1 on the edge.
    const double d = ry > rx ? ry : rx;
    // Outside; so is a d that is not a number (a NaN or infinite point, a NaN centre or rotation),
    // which would otherwise fall through every test below to full attenuation.
    if (!(d <= 1.0)) return 0.0;
    const double f = clamp01(mask.feather);
    // Returning here also keeps f above zero for the division below.
    if (f <= 0.0) return 1.0;
    const double inner = 1.0 - f;
    if (d <= inner) return 1.0;
    // With width 0.4, feather 0.5 and a point 0.15 to the side, d is 0.15 / 0.2 = 0.75, inner is
    // 0.5, t is 0.5 and the result 0.5.
    const double t = (d - inner) / f;
    return clamp01(1.0 - t);
}

// Overlapping masks do not add up: 0.3 and 0.6 give 0.6. Without masks the result is 0.
double compute_mask_attenuation(const std::vector<IntensityMask>& masks, double nx, double ny) {
    double best = 0.0;
    for (const auto& mask : masks) {
        const double a = detail::single_mask_attenuation(mask, nx, ny);
        if (a > best) {
            best = a;
            if (best >= 1.0) return 1.0;
        }
    }
    return best;
}

// Expects a convex outline whose corners run so that inside points give positive cross products,
// as (0,0), (1,0), (1,1), (0,1) does; the opposite order rejects them. A point on an edge gives 0
// and counts as inside.
bool point_in_quad(double px, double py, std::span<const QPointF> corners) {
    const std::size_t n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF& a = corners[i];
        const QPointF& b = corners[(i + 1) % n];
        const double cross = (b.x() - a.x()) * (py - a.y()) - (b.y() - a.y()) * (px - a.x());
        if (cross < 0) return false;
    }
    return true;
}

}  // namespace spotwright::core::intensity_masks
