// The video feed page's copy of the project's zones: the list, which one is current, the tab texts
// and the names model the tabs bind to, the naming rules of a new or renamed feed, what deleting
// one would take with it, and the zones deleted on the page that are not stored yet. It edits only
// its own copy; the page (VideoFeedBridge) decides when, and hands the list out on Save.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>

#include "core/json.h"

class QStringListModel;

namespace spotwright::ui::qml_shell {

// A zone name as tested and stored: its text without surrounding white space; empty for a value
// that is null, empty, false or zero.
QString norm_name(const core::Json& value);
// The tab text of the zone at 0-based `position`: its `name` as text, "Feed <position + 1>" when it
// has none.
QString zone_tab_text(const core::Json& zone, int position);

class VideoFeedZoneList : public QObject {
    Q_OBJECT
public:
    explicit VideoFeedZoneList(QObject* parent = nullptr);

    // Takes a copy of `zones` (a non-list counts as empty), makes the first current and forgets the
    // zones deleted before.
    void load(const core::Json& zones);
    // The ids (not empty) of a zone list.
    static QSet<QString> ids_of(const core::Json& zones);

    const core::Json& zones() const { return _zones; }
    bool empty() const { return _zones.as_array().empty(); }
    int size() const { return static_cast<int>(_zones.as_array().size()); }
    // -1 when there is no zone.
    int current_index() const { return _current; }
    // An index within the list; another changes nothing.
    void set_current(int index);
    core::Json* current();
    const core::Json* current() const;
    QString current_id() const;

    QStringListModel* names_model() const { return _names; }
    // One {"text": tab text} per zone.
    QVariant tabs() const;

    // Whether another zone (not `exclude_zone_id`) has the name, trimmed and in any case.
    bool name_exists(const QString& name, const QString& exclude_zone_id = QString()) const;
    // The name a new feed is offered: the first "Feed <n>" from the count of zones plus one that no
    // zone has yet.
    QString suggested_name() const;
    // The alert's title and text for a name a feed cannot take (blank, or another feed's), or none.
    std::optional<std::pair<QString, QString>> name_refusal(const QString& name,
                                                            const QString& exclude_zone_id = QString()) const;
    // The confirmation's title and text for deleting `zone`, naming the calibration it holds.
    static std::pair<QString, QString> delete_confirmation(const core::Json& zone);

    // Appends a zone and makes it current.
    void add(core::Json zone);
    // Names the current zone (a name name_refusal accepts).
    void rename_current(const QString& name);
    // Where the zone with `zone_id` is, or the zone at `index` when both it and `zone_id` have no
    // id; -1 when no such zone is listed any more (a dialog's answer may come after a change).
    int find(const QString& zone_id, int index) const;
    // Deletes the zone at `position` (one find gave), noting its id; the next (or the last) becomes
    // current.
    void remove_at(int position);
    // The ids of the zones deleted since the list was loaded, which the page forgets.
    QStringList take_removed() { return std::exchange(_removed, {}); }
    void forget_removed() { _removed.clear(); }

signals:
    // The list, a name or the current zone changed.
    void changed();

private:
    void _reload_names();

    core::Json _zones = core::Json::array();
    int _current = 0;
    QStringListModel* _names;
    // Zones deleted on the page; the manager hears of them once the deletion is stored.
    QStringList _removed;
};

}  // namespace spotwright::ui::qml_shell
