// Intensity masks: feathered, rotated rectangles on the home canvas (fractions of the canvas, the
// space of tracker positions) that dim the fixtures of a tracker standing in them.
//
// Attenuation 0.0 leaves the intensity alone and 1.0 blacks out; it is 1.0 in the solid inner part,
// falls linearly to 0.0 across the feathered border and is 0.0 outside. Of several masks the
// strongest wins. Rotation turns the mask's offsets in canvas fractions as they are: the canvas's
// pixel aspect does not enter. Pure functions and a value record; no state, no locks.
#pragma once

#include <QPointF>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/entry_values.h"
#include "core/json.h"

namespace spotwright::core::intensity_masks {

// Field defaults of a new mask.
inline constexpr double DEFAULT_CX = 0.5;
inline constexpr double DEFAULT_CY = 0.5;
inline constexpr double DEFAULT_WIDTH = 0.15;
inline constexpr double DEFAULT_HEIGHT = 0.1;
inline constexpr double DEFAULT_ROTATION = 0.0;
inline constexpr double DEFAULT_FEATHER = 0.3;

// A fresh mask id: the first 8 of the 32 lowercase hexadecimal digits of a random (version 4) UUID.
std::string new_mask_id();

// One mask. Every field has a default, so a mask can be built with any of them named:
//     IntensityMask{.name = "Stage left", .cx = 0.2}
// and every mask built without an id draws a new one. Nothing checks ranges here; reading the record
// form clamps the feather to 0..1, and the attenuation clamps the feather it uses.
struct IntensityMask {
    std::string id = new_mask_id();
    std::string name{};
    double cx = DEFAULT_CX;              // centre, fraction of the canvas width
    double cy = DEFAULT_CY;              // centre, fraction of the canvas height
    double width = DEFAULT_WIDTH;        // full extent along the mask's own x axis
    double height = DEFAULT_HEIGHT;      // full extent along the mask's own y axis
    double rotation = DEFAULT_ROTATION;  // degrees; positive turns the mask's x axis from +x toward +y
                                         // (clockwise on screen)
    double feather =
        DEFAULT_FEATHER;  // soft border as a fraction of the half extents: 0 hard edge, 1 soft to the centre

    friend bool operator==(const IntensityMask&, const IntensityMask&) = default;

    // The record form: an object with exactly "id", "name", "cx", "cy", "width", "height", "rotation",
    // "feather" in this order, each the field's value unchanged.
    Json to_dict() const;

    // Reads a record form. Each key is looked up on its own and other keys are ignored; an absent key
    // takes the field's default (a new id for "id"). "id" and "name" take the text form of any value;
    // the six numbers accept a number or a text holding one; "feather" is clamped to 0..1.
    // Throws ConversionError for a number field that is not a number or numeric text (null
    // included), and JsonTypeError when `d` is not an object.
    static IntensityMask from_dict(const Json& d);
};

// The list form: one record form per mask, in list order.
Json masks_to_json(const std::vector<IntensityMask>& masks);

// Reads a list form. Null, absent (a default Json) or an empty list gives no masks; so does a value
// that is not a list. Elements that are objects are read with from_dict in order; any other element
// is skipped without a message. An unreadable object fails the whole call (the ConversionError of from_dict).
std::vector<IntensityMask> masks_from_json(const Json& data = Json());

// The rule of a stored mask's number `key` ("cx", "cy", "width", "height", "rotation", "feather"):
// the centre within -1..2, the extents within 0..2 (canvas fractions), the rotation within
// -360..360 degrees, the feather within 0..1. A key the record does not define reads as true.
bool readable_mask_value(std::string_view key, const Json& value, std::string& why);

// Leaves out of the stored list what the rules cannot take, naming each under
// "masks[<i>] \"<name>\"": a mask that is no record, places nothing (none of cx, cy, width and
// height) or holds a number that does not read goes whole; an id or a name that is no text, or an
// id an earlier mask has, goes alone (the mask takes a new id, or no name). The list as the file
// writes it otherwise; masks_from_json then reads every value as the check did.
EntryProblems leave_out_unreadable_masks(JsonArray& masks);

namespace detail {
// Attenuation of one mask at the point (nx, ny), 0.0..1.0. A width or height of zero or less gives
// 0.0; points on the outline give 0.0 unless the feather is 0 (a hard edge includes its outline). A
// point or mask geometry that is not a number gives 0.0.
double single_mask_attenuation(const IntensityMask& mask, double nx, double ny);
}  // namespace detail

// Attenuation of a list of masks at (nx, ny): the strongest mask wins; 0.0 for no masks. Stops at the
// first mask that gives full attenuation.
double compute_mask_attenuation(const std::vector<IntensityMask>& masks, double nx, double ny);

// Whether (px, py) lies inside or on the border of a convex polygon (a mask's four corners as drawn)
// whose corners run clockwise on screen, y downward; any one unit for all. Corners given the other
// way round contain nothing; a flat polygon contains its whole line, beyond its ends too.
bool point_in_quad(double px, double py, std::span<const QPointF> corners);

}  // namespace spotwright::core::intensity_masks

namespace spotwright::core {
// The mask names the core component offers at its top level.
using intensity_masks::compute_mask_attenuation;
using intensity_masks::IntensityMask;
using intensity_masks::masks_from_json;
using intensity_masks::masks_to_json;
}  // namespace spotwright::core
