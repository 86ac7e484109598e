/*
 * Keeps the video feeds as one JSON array with the index of the current one, -1 when there is
 * none. Loading, adding, renaming and removing change the array and then rebuild the tab names,
 * which also emits `changed`; set_current moves the index and emits nothing. Names are not checked
 * when stored, so a caller asks name_refusal before add or rename_current. The pointer from
 * current() leads into the array and must not be kept across a load, an add or a removal. Ids of
 * removed zones gather until the next load.
 */
#include "ui/qml_shell/bridge/video_feed/video_feed_zone_list.h"

#include <QStringListModel>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

#include "core/loose_values.h"
#include "ui/qml_shell/bridge/video_feed/video_source_record.h"

namespace spotwright::ui::qml_shell {

namespace {

QString text_of(const core::Json& zone, std::string_view key) {
    const core::Json* value = zone.is_object() ? zone.find(key) : nullptr;
    return record_text(value);
}

// Any truthy value counts, list or not; a missing key and an empty list do not.
bool non_empty_list(const core::Json& record, std::string_view key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value && core::truthy(*value);
}

}  // namespace

QString norm_name(const core::Json& value) {
    return record_text(&value).trimmed();
}

// `position` counts from 0, so a zone without a name at position 2 reads "Feed 3". A name that is
// null gives an empty text instead of that fallback.
QString zone_tab_text(const core::Json& zone, int position) {
    const core::Json* name = zone.is_object() ? zone.find("name") : nullptr;
    if (!name) return QStringLiteral("Feed %1").arg(position + 1);
    return name->is_null() ? QString() : QString::fromStdString(core::display_text(*name));
}

VideoFeedZoneList::VideoFeedZoneList(QObject* parent) : QObject(parent), _names(new QStringListModel(this)) {}

QSet<QString> VideoFeedZoneList::ids_of(const core::Json& zones) {
    QSet<QString> ids;
    if (!zones.is_array()) return ids;
    for (const core::Json& zone : zones.as_array()) {
        const QString id = zone_id_of(zone);
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

void VideoFeedZoneList::load(const core::Json& zones) {
    _removed.clear();
    // _zones is an array from here on, whatever was passed; the other methods call as_array() on
    // it without testing.
    _zones = zones.is_array() ? zones : core::Json::array();
    _current = empty() ? -1 : 0;
    _reload_names();
}

void VideoFeedZoneList::set_current(int index) {
    // An index out of range leaves the current zone as it was.
    if (index < 0 || index >= size()) return;
    _current = index;
}

core::Json* VideoFeedZoneList::current() {
    if (_current < 0 || _current >= size()) return nullptr;
    return &_zones.as_array()[static_cast<std::size_t>(_current)];
}

const core::Json* VideoFeedZoneList::current() const {
    // The other overload only looks the zone up, and its result becomes const again here.
    return const_cast<VideoFeedZoneList*>(this)->current();
}

QString VideoFeedZoneList::current_id() const {
    const core::Json* zone = current();
    return zone ? zone_id_of(*zone) : QString();
}

QVariant VideoFeedZoneList::tabs() const {
    QVariantList tabs;
    int i = 0;
    for (const core::Json& zone : _zones.as_array())
        tabs.append(QVariantMap{{QStringLiteral("text"), zone_tab_text(zone, i++)}});
    return tabs;
}

// The text of an unnamed zone depends on its position, so the whole list is rebuilt: with three
// unnamed zones, removing the first turns "Feed 3" into "Feed 2".
void VideoFeedZoneList::_reload_names() {
    QStringList names;
    int i = 0;
    for (const core::Json& zone : _zones.as_array()) names.append(zone_tab_text(zone, i++));
    _names->setStringList(names);
    emit changed();
}

bool VideoFeedZoneList::name_exists(const QString& name, const QString& exclude_zone_id) const {
    // Case and outer spaces do not count: " feed 2 " clashes with "Feed 2".
    const QString needle = name.trimmed().toLower();
    if (needle.isEmpty()) return false;
    for (const core::Json& zone : _zones.as_array()) {
        if (!zone.is_object()) continue;
        // An empty exclude_zone_id leaves nobody out; without that test it would skip the zones
        // that have no id.
        if (!exclude_zone_id.isEmpty() && text_of(zone, "id") == exclude_zone_id) continue;
        // Compares the stored name, not the "Feed N" a tab shows for a zone without one.
        if (text_of(zone, "name").trimmed().toLower() == needle) return true;
    }
    return false;
}

QString VideoFeedZoneList::suggested_name() const {
    // Starts one past the count and goes up until a name is free: with two zones, one of them
    // named "Feed 3", the result is "Feed 4".
    std::size_t number = _zones.as_array().size() + 1;
    while (name_exists(QStringLiteral("Feed %1").arg(number))) ++number;
    return QStringLiteral("Feed %1").arg(number);
}

std::optional<std::pair<QString, QString>> VideoFeedZoneList::name_refusal(
    const QString& name, const QString& exclude_zone_id) const {
    const QString clean = name.trimmed();
    // Tested before the duplicate check, because name_exists answers false for an empty name.
    if (clean.isEmpty())
        return {{QStringLiteral("Invalid Feed Name"), QStringLiteral("Feed name cannot be empty.")}};
    if (name_exists(clean, exclude_zone_id))
        return {{QStringLiteral("Duplicate Feed"), QStringLiteral("Feed name must be unique.")}};
    return std::nullopt;
}

// Returns the title and the question. Fixture calibration is tested first because its text covers
// the mesh too; with the order turned round, a feed with both would be announced as losing only
// its mesh.
std::pair<QString, QString> VideoFeedZoneList::delete_confirmation(const core::Json& zone) {
    const core::Json* name_value = zone.is_object() ? zone.find("name") : nullptr;
    const QString name =
        name_value
            ? (name_value->is_null() ? QString() : QString::fromStdString(core::display_text(*name_value)))
            : QStringLiteral("this feed");
    const core::Json calibration = sub_record(zone, "calibration");
    if (non_empty_list(calibration, "completed_fixtures"))
        return {
            QStringLiteral("Delete Feed?"),
            QLatin1Char('\'') + name +
                QStringLiteral("' has fixture calibration.\nDeleting this feed will also remove its mesh and "
                               "fixture calibration.\n\nContinue?")};
    if (non_empty_list(calibration, "mesh_points"))
        return {QStringLiteral("Delete Feed?"),
                QLatin1Char('\'') + name +
                    QStringLiteral("' has a calibration mesh.\nDeleting this feed will also remove its "
                                   "mesh.\n\nContinue?")};
    return {QStringLiteral("Delete Feed"),
            QStringLiteral("Delete feed '") + name + QStringLiteral("'? This cannot be undone.")};
}

// The new zone goes last and becomes the current one.
void VideoFeedZoneList::add(core::Json zone) {
    _zones.push_back(std::move(zone));
    _current = size() - 1;
    _reload_names();
}

void VideoFeedZoneList::rename_current(const QString& name) {
    core::Json* zone = current();
    if (!zone) return;
    (*zone)["name"] = name.trimmed().toStdString();
    _reload_names();
}

int VideoFeedZoneList::find(const QString& zone_id, int index) const {
    const auto& list = _zones.as_array();
    // Of zones without an id, the one at `index`; else the first with the id.
    if (zone_id.isEmpty() && index >= 0 && index < size() &&
        text_of(list[static_cast<std::size_t>(index)], "id").isEmpty())
        return index;
    // An empty id that did not match at `index` gets here too and finds the first record without
    // an id.
    for (int i = 0; i < size(); ++i) {
        const core::Json& zone = list[static_cast<std::size_t>(i)];
        if (zone.is_object() && text_of(zone, "id") == zone_id) return i;
    }
    return -1;
}

void VideoFeedZoneList::remove_at(int position) {
    if (position < 0 || position >= size()) return;
    auto& list = _zones.as_array();
    const QString zone_id = text_of(list[static_cast<std::size_t>(position)], "id");
    // Each id is noted once, and a zone without an id leaves no entry.
    if (!zone_id.isEmpty() && !_removed.contains(zone_id)) _removed.append(zone_id);
    list.erase(list.begin() + position);
    const int count = size();
    // The zone that moves into the gap becomes current, or the new last one when the end was
    // removed: of three zones, removing 0 gives 0 and removing 2 gives 1. Which zone was current
    // before does not matter.
    _current = count == 0 ? -1 : std::max(0, std::min(position, count - 1));
    _reload_names();
}

}  // namespace spotwright::ui::qml_shell
