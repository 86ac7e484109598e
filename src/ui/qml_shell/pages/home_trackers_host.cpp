/*
 * Feeds the project's tracker names, colours and visibility to the list panel's bridge and looks
 * colours up in it again. Edits made in the panel come back as bridge signals, each tied to one
 * signal of the host at construction. The list itself lives in the bridge alone.
 */
#include "ui/qml_shell/pages/home_trackers_host.h"

namespace spotwright::ui::qml_shell {

// An unset chooser is handed on as it is, so the bridge has to cope with an empty function.
QmlHomeTrackersHost::QmlHomeTrackersHost(QObject* parent, HomeTrackersBridge::ColorChooser chooser)
    : tracking::HomeTrackersLink(parent), _bridge(new HomeTrackersBridge(this, std::move(chooser))) {
    connect(_bridge, &HomeTrackersBridge::trackersChanged, this, &QmlHomeTrackersHost::trackers_changed);
    connect(_bridge, &HomeTrackersBridge::trackerNumbersChanged, this,
            &QmlHomeTrackersHost::tracker_numbers_changed);
    connect(_bridge, &HomeTrackersBridge::trackerRenamed, this, &QmlHomeTrackersHost::tracker_renamed);
    connect(_bridge, &HomeTrackersBridge::trackerDeleted, this, &QmlHomeTrackersHost::tracker_deleted);
    connect(_bridge, &HomeTrackersBridge::trackerColorChanged, this,
            &QmlHomeTrackersHost::tracker_color_changed);
    connect(_bridge, &HomeTrackersBridge::trackerVisibilityChanged, this,
            &QmlHomeTrackersHost::tracker_visibility_changed);
}

void QmlHomeTrackersHost::set_trackers(const QStringList& trackers, const core::Json& colors,
                                       const core::Json&, const core::Json& visibility) {
    // The array keeps the list's order, which the tracker numbers depend on.
    core::JsonArray names;
    for (const QString& name : trackers) names.emplace_back(name.toStdString());
    _bridge->load_data(core::Json(std::move(names)), colors, visibility);
}

tracking::canvas::Rgb QmlHomeTrackersHost::get_color(const QString& name) const {
    // A linear search over the bridge's pairs: the comparison is case-sensitive and the first
    // match wins.
    for (const auto& [held, rgb] : _bridge->colors()) {
        if (held == name) return rgb;
    }
    return DEFAULT_TRACKER_RGB;
}

QmlHomeTrackersHost* make_home_trackers_host(QObject* parent) {
    return new QmlHomeTrackersHost(parent);
}

}  // namespace spotwright::ui::qml_shell
