/*
 * Decides whether a transform action needs a confirmation because it would clear a zone's
 * calibration, and writes the texts of that dialog. build_transform_guard runs a chain of early
 * exits: no stored mesh, then an action that leaves the mesh valid, each ending with no guard.
 * Only after both does it gather the feed's name and wording. The helpers compare action names
 * exactly, so they rely on being given the normalized name. Nothing is changed in the zone, and no
 * state is kept between calls.
 */
#include "tracking/canvas/transform_guard.h"

#include <cmath>

#include "core/loose_values.h"

namespace spotwright::tracking::canvas {

namespace {

// Trimmed and lower-cased; "reset" becomes "reset_transform" and the empty text "crop".
TransformAction normalize_action(const TransformAction& action);

bool action_invalidates_calibration(const core::Json& zone, const TransformAction& action);

QString action_body_text(const TransformAction& action);

// A null record counts as having no members, so callers pass the result of nested_record straight
// in. A member that is present but not truthy counts as absent too.
bool has_member(const core::JsonObject* record, std::string_view key) {
    if (record == nullptr) return false;
    const core::Json* value = record->find(key);
    return value != nullptr && truthy(*value);
}

}  // namespace

core::Json TransformGuard::to_json() const {
    return core::JsonObject{{"title", title.toStdString()},
                            {"body", body.toStdString()},
                            {"severity", severity.toStdString()},
                            {"confirm_label", confirm_label.toStdString()}};
}

namespace {

// For example, " Reset " gives "reset_transform" and " FLIP_H " gives "flip_h". A blank action is
// therefore guarded like a crop.
TransformAction normalize_action(const TransformAction& action) {
    const QString text = action.trimmed().toLower();
    if (text == QLatin1String("reset")) return QStringLiteral("reset_transform");
    if (text.isEmpty()) return QStringLiteral("crop");
    return text;
}

bool action_invalidates_calibration(const core::Json& zone, const TransformAction& action) {
    if (action == QLatin1String("crop")) return true;
    if (action == QLatin1String("flip_h") || action == QLatin1String("flip_v")) return true;
    // Names other than the four known ones end here as harmless, before any crop side is read.
    if (action != QLatin1String("reset_transform")) return false;

    const core::JsonObject* crop = nested_record(zone, "crop");
    bool crop_set = false;
    if (crop != nullptr) {
        for (const char* side : {"left", "top", "right", "bottom"}) {
            const core::Json* value = crop->find(side);
            // A missing side counts as 0. With the limit at 0.0001, a side of 0.00005 is still
            // uncropped while 0.01 is a crop. The first cropped side ends the loop, so later sides
            // are not converted and cannot throw.
            if (std::fabs(value == nullptr ? 0.0 : core::to_float(*value)) > TRANSFORM_GUARD_EPSILON) {
                crop_set = true;
                break;
            }
        }
    }
    const core::JsonObject* video_feed = nested_record(zone, "video_feed");
    const bool flip_set =
        has_member(video_feed, "flip_horizontal") || has_member(video_feed, "flip_vertical");
    return crop_set || flip_set;
}

QString action_body_text(const TransformAction& action) {
    if (action == QLatin1String("crop")) return QStringLiteral("Changing the crop will clear it.");
    if (action == QLatin1String("flip_h"))
        return QStringLiteral("Flipping this feed horizontally will clear it.");
    if (action == QLatin1String("flip_v"))
        return QStringLiteral("Flipping this feed vertically will clear it.");
    // Reached for "reset_transform" only, since the caller has already returned for unknown names.
    return QStringLiteral("Resetting this feed transform will clear it.");
}

}  // namespace

std::optional<TransformGuard> build_transform_guard(const core::Json& zone, const TransformAction& action) {
    // Static because `record` may refer to it; a null zone is read as an empty record and so
    // yields no guard.
    static const core::Json EMPTY = core::Json::object();
    const core::Json& record = truthy(zone) ? zone : EMPTY;
    const core::JsonObject* calibration = nested_record(record, "calibration");
    if (!has_member(calibration, "mesh_points")) return std::nullopt;

    const TransformAction normalized = normalize_action(action);
    if (!action_invalidates_calibration(record, normalized)) return std::nullopt;

    // Finished fixtures only raise the severity and change the texts; without mesh points the
    // function has already returned.
    const bool fixture_calibration = has_member(calibration, "completed_fixtures");
    QString feed_name = QStringLiteral("This feed");
    const core::Json* name = member(record, "name");
    const core::Json* id = member(record, "id");
    if (name != nullptr && truthy(*name)) {
        feed_name = written_text(*name);
    } else if (id != nullptr && truthy(*id)) {
        feed_name = written_text(*id);
    }
    const QString sentence = action_body_text(normalized);
    if (fixture_calibration) {
        // The two-argument arg() fills both places in one pass, so a feed name that itself
        // contains "%2" is shown as written. Chained arg() calls would put the sentence inside the
        // name.
        return TransformGuard{QStringLiteral("Reset Calibration?"),
                              QStringLiteral("'%1' has fixture calibration.\n%2 Tracking will stop working.")
                                  .arg(feed_name, sentence),
                              QStringLiteral("danger"), QStringLiteral("Reset Calibration")};
    }
    return TransformGuard{QStringLiteral("Reset Mesh?"),
                          QStringLiteral("'%1' has a calibration mesh.\n%2").arg(feed_name, sentence),
                          QStringLiteral("warning"), QStringLiteral("Reset Mesh")};
}

}  // namespace spotwright::tracking::canvas
