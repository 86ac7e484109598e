// The home page's zone records and each zone's fitted position calibration: the one place that
// writes the records (load, canonical form, calibration, the canvas's layout, flip and reset edits)
// and keeps every zone's transforms in step with its "calibration" record.
//
// A plain value object of the GUI thread; it knows no panel and no canvas object.
#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <set>

#include "core/json.h"
#include "core/ordered_map.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"

namespace spotwright::tracking {

class HomePageTestPeer;

class ZoneCalibrations {
public:
    // The zone records as loaded and edited: always an array; each "calibration" is that zone's own
    // record.
    const core::Json& records() const { return _zones; }
    const core::JsonArray& list() const { return _zones.as_array(); }

    // Replaces the zones with the record entries of `zones` (anything else is dropped), brings them
    // into the canonical form and fits the transforms of every zone with a calibration. Returns the
    // ids of the new zones.
    std::set<QString> load(const core::Json& zones);
    // No zones and no transforms.
    void clear();
    // Gives every zone a canvas rect (a default cell, where one is missing; calibrated zones keep
    // theirs), a z order, a zero crop and no rotation where these are missing.
    void canonicalize();

    // The first zone record with that id; null when none.
    core::Json* find(const QString& zone_id);
    const core::Json* find(const QString& zone_id) const;
    // The id of the only zone; empty unless there is exactly one.
    QString only_zone_id() const;
    // The id of the first zone; empty without zones.
    QString first_zone_id() const;

    // The zone's fitted transforms; null when the zone has none.
    const SharedTransforms* transforms(const QString& zone_id) const { return _transforms.find(zone_id); }
    const core::OrderedMap<QString, SharedTransforms>& all_transforms() const { return _transforms; }

    // Stores a deep copy of `record` as the zone's calibration and fits its transforms anew. False
    // (and nothing changes) when no zone has that id.
    bool store_calibration(const QString& zone_id, const core::Json& record);
    // Empties the zone's calibration and drops its transforms. False when no zone has that id.
    bool clear_calibration(const QString& zone_id);

    // The canvas's placement of each listed zone written into its record.
    void write_layout(const canvas::CanvasTransforms& transforms);
    // The zone's feed flips; false when no zone has that id.
    bool write_flips(const QString& zone_id, bool flip_h, bool flip_v);
    // The aspect of the zone's picture, kept under "source_aspect" so that the zone has its frame
    // from the next load on, camera or not; false when no zone has that id.
    bool write_source_aspect(const QString& zone_id, double aspect);
    // The zone back to its default cell, unflipped, uncropped and unrotated; false when no zone has
    // that id.
    bool reset_layout(const QString& zone_id);

    // The zone whose mesh a load brings back: `last_id` when it is among `new_ids` and calibrated,
    // else the first calibrated zone; empty when none is calibrated.
    QString mesh_context_zone(const QString& last_id, const std::set<QString>& new_ids) const;
    // The zone's recorded mesh points; a point the calibration record's rule cannot read is left out.
    static QList<QPointF> mesh_points(const core::Json& zone);

private:
    friend class HomePageTestPeer;

    core::Json _zones = core::Json::array();
    // Zone id -> that zone's fitted transforms.
    core::OrderedMap<QString, SharedTransforms> _transforms;
};

}  // namespace spotwright::tracking
