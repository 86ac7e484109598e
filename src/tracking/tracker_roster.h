// The tracker list of the home page: the tracking section's "trackers" (its one writer) with the
// names published for the remote server's threads, the list's order by number, and the edits the
// list panel reports (list change, rename, delete, colour, visibility, numbers), which the tracking
// section, the drive's maps keyed by name, the topology plan and the canvas follow.
//
// GUI thread only, but for names(). The collaborators must outlive the object.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>

#include "core/json.h"
#include "tracking/canvas/model.h"
#include "tracking/home_links.h"
#include "tracking/home_records.h"
#include "tracking/tracker_drive.h"

namespace spotwright::tracking {

class TrackerRoster {
public:
    struct Links {
        TrackingSection* tracking = nullptr;
        HomeTrackersLink* panel = nullptr;
        HomeTopologyLink* topology = nullptr;
        canvas::HomeCanvasModel* canvas = nullptr;
        TrackerDrive* drive = nullptr;
        // The ownership rebuilt from the assignments and published.
        std::function<void()> rebuild_ownership;
        // Publishes the tracking section.
        std::function<void()> publish;
    };

    explicit TrackerRoster(Links links) : _links(std::move(links)) {}

    // The list's non-blank names as last published. Safe from any thread: it copies a snapshot and
    // never reads the tracking section.
    QStringList names() const;
    // Stores the list as the section's "trackers" and publishes its names.
    void set_list(core::JsonArray trackers);
    // The names with a positive number first (by number, then input order), then the others in
    // input order; neither argument changes.
    static QStringList ordered(const QStringList& trackers, const core::Json& tracker_numbers);
    // The stored section's non-blank tracker names in order.
    QStringList load_list(const core::Json& section_record) const;
    // Loads the list panel and the plan for a project and copies their colours, visibility, numbers
    // and layout back into the section.
    void load_panels(const QStringList& trackers, const core::Json& tracker_numbers,
                     const core::Json& fixtures, const core::Json& layout);
    // tracker_numbers := each list name -> its 1-based row.
    void sync_numbers();
    // The canvas overlay shows these trackers with the list's colours and visibility.
    void sync_overlay(const QStringList& trackers);

    void list_changed(const QStringList& trackers);
    void numbers_changed();
    // Carries the name through every map keyed by it or holding it (assignments, preset mappings,
    // stored positions, rise offsets, dead-zone positions, the plan and the canvas).
    void renamed(const QString& old_name, const QString& new_name);
    // Drops the tracker's assignments and preset mappings, hands its fixtures back, and forgets its
    // rise offset, committed and stored positions so that a new tracker of that name starts clean.
    void deleted(const QString& name);
    void color_changed(const QString& name, const std::array<int, 3>& rgb);
    void visibility_changed(const QString& name, bool visible);

private:
    void _publish_names();
    // Puts the trackers that were not on the canvas `before` on free spots.
    void _place_new_trackers(const QStringList& trackers, const canvas::TrackerPositions& before);
    // "tracker_colors" and "tracker_visibility" rebuilt from the list panel, then the numbers.
    void _copy_panel_maps(bool colors);
    core::JsonObject& _section() { return _links.tracking->record.as_object(); }

    Links _links;
    // Guards only the pointer; the list it points to is never changed.
    mutable std::mutex _names_mutex;
    std::shared_ptr<const QStringList> _names = std::make_shared<const QStringList>();
};

}  // namespace spotwright::tracking
