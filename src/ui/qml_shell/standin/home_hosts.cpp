/*
 * Supplies the home page with six panel objects that keep their data in memory and draw nothing.
 * standin_home_page_services puts a StandinHomeHosts into the page's services, and its make
 * functions each build one panel under the parent they are given. Preset names, trackers, fixture
 * assignments, mesh points and the fixture state map are stored by setters, some after filtering,
 * and read back through getters. Many other calls do nothing or answer with a fixed empty value.
 * The panels share no state, so what one learns reaches another only when the caller passes it on.
 */
#include "ui/qml_shell/standin/home_hosts.h"

#include "core/fixture_catalog.h"

namespace spotwright::ui::qml_shell {

using core::Json;
using core::JsonObject;
using namespace spotwright::ui::home;

namespace {

// Turns the preset records into names with consecutive numbers starting at 1.
class Presets : public HomePresetsLink {
public:
    using HomePresetsLink::HomePresetsLink;
    void set_presets(const Json& presets) override {
        // Cleared before the kind is checked, so input that is not a list leaves no presets rather
        // than the previous ones.
        _numbers.clear();
        if (!presets.is_array()) return;
        std::int64_t position = 0;
        for (const Json& preset : presets.as_array()) {
            const Json* name = preset.find("name");
            if (name == nullptr || !name->is_string()) continue;
            const QString text = QString::fromStdString(name->as_string()).trimmed();
            if (text.isEmpty()) continue;
            // The number advances only for a name that is kept, so skipped records leave no gap:
            // "Wash", a blank name and "Spot" give Wash 1 and Spot 2. Two presets with the same
            // name both stay, each with its own number.
            _numbers.emplace_back(text, ++position);
        }
    }
    std::vector<std::pair<QString, std::int64_t>> get_numbers() const override { return _numbers; }
    void show_duplicate_preset_warning() override {}

private:
    std::vector<std::pair<QString, std::int64_t>> _numbers;
};

// Holds the tracker names with a colour and a visibility for each. The three lists are filled in
// the same pass, so the same index means the same tracker in all of them; code that changes one
// must change the others. The remote push reads its colours through get_colors.
class Trackers : public HomeTrackersLink {
public:
    using HomeTrackersLink::HomeTrackersLink;
    QStringList trackers() const override { return _names; }
    void set_trackers(const QStringList& trackers, const Json& colors, const Json&,
                      const Json& visibility) override {
        _names.clear();
        _colors.clear();
        _visibility.clear();
        for (const QString& raw : trackers) {
            const QString name = raw.trimmed();
            // Names are compared without regard to case and the first spelling wins: "Lead"
            // followed by "lead " keeps only "Lead".
            if (name.isEmpty() || _names.contains(name, Qt::CaseInsensitive)) continue;
            _names.push_back(name);
            // Mid grey stands for a missing colour or a list that does not have three entries.
            // Within a list of three, only the entries that are not numbers keep it, so 255, "x",
            // 0 becomes 255, 128, 0. Fractions are cut off, not rounded.
            std::array<int, 3> rgb{128, 128, 128};
            // Colours and visibility are looked up by the trimmed name, in the exact spelling that
            // was kept.
            const Json* c = colors.find(name.toStdString());
            if (c != nullptr && c->is_array() && c->as_array().size() == 3) {
                for (int i = 0; i < 3; ++i) {
                    if (c->as_array()[i].is_number()) rgb[i] = static_cast<int>(c->as_array()[i].as_double());
                }
            }
            _colors.emplace_back(name, rgb);
            const Json* v = visibility.find(name.toStdString());
            // A tracker is hidden only by an explicit false. An absent entry, null or the number 0
            // leaves it visible.
            _visibility.emplace_back(name, v == nullptr || !v->is_bool() || v->as_bool());
        }
    }
    std::vector<std::pair<QString, std::array<int, 3>>> get_colors() const override { return _colors; }
    std::vector<std::pair<QString, bool>> get_visibility() const override { return _visibility; }

private:
    QStringList _names;
    std::vector<std::pair<QString, std::array<int, 3>>> _colors;
    std::vector<std::pair<QString, bool>> _visibility;
};

// Behaves as a panel on which no fixture is selected: the shown id is empty and the shown fixture
// is null, so callers must be ready for both. Only the catalog and the state map are held.
class SelectedFixture : public HomeSelectedFixtureLink {
public:
    using HomeSelectedFixtureLink::HomeSelectedFixtureLink;
    std::string shown_fixture_id() const override { return {}; }
    void update_attr_display(const std::string&, std::int64_t) override {}
    void set_attr_visual_value(const std::string&, std::int64_t) override {}
    void set_xy_sensitivity(double, double) override {}
    Json shown_fixture() const override { return nullptr; }
    Json controls() const override { return Json::object(); }
    Json catalog() const override { return _catalog; }
    void set_attr_value(const std::string&, std::int64_t) override {}
    void set_attr_values(const Json&) override {}
    // The catalog is an empty object until this is first called. Ids without a record are left
    // out, so an id found in the catalog has a record behind it. The new catalog is built aside
    // and replaces the old one whole, which also drops ids that no longer exist.
    void reload_fixture_catalog() override {
        JsonObject catalog;
        for (const auto& [id, record] : core::fixture_catalog::build_fixture_catalog()) {
            if (record) catalog.set(id, *record);
        }
        _catalog = Json(std::move(catalog));
    }
    void set_state_map(const FixtureControls& state_map) override { _state = state_map; }
    FixtureControls state_map() const override { return _state; }
    bool ensure_all_defaults(const Json&) override { return false; }

private:
    Json _catalog = Json::object();
    FixtureControls _state;
};

class TrackingSettings : public HomeTrackingSettingsLink {
public:
    using HomeTrackingSettingsLink::HomeTrackingSettingsLink;
    GlobalSettings get_global_settings() const override { return {}; }
    FixtureOffsets get_fixture_offsets() const override { return {}; }
    bool get_mask_enabled(const std::string&) const override { return false; }
    Json evaluate_beam_values(const std::string&, double, double) const override { return Json::object(); }
    void load_zone(const Json&) override {}
    void load_save_data(const Json& data) override { _data = data; }
    // The three section keys are present even though their records are empty, so a reader finds
    // the expected shape.
    Json get_save_data() const override {
        return JsonObject{{"fixture_offsets", Json::object()},
                          {"global_settings", Json::object()},
                          {"beam_compensation", Json::object()}};
    }
    void set_mesh_points(const QList<QPointF>&) override {}
    void set_active_zone(const QString&) override {}
    void clear_all_offsets() override {}
    bool is_beam_dialog_visible() const override { return false; }
    bool is_beam_calibrating() const override { return false; }
    std::string current_fixture_id() const override { return {}; }
    void on_beam_point_clicked(int) override {}
    // Returns at once and runs neither of the two callbacks.
    bool request_beam_feed_switch_guard(const QString&, std::function<void()>,
                                        std::function<void()>) override {
        return false;
    }
    void abort_beam_calibration() override {}
    bool set_external_fixture_offset(const std::string&, const std::string&, std::int64_t) override {
        return false;
    }
    void on_fixture_values_changed(const FixtureControls&) override {}

private:
    Json _data;
};

// Keeps which tracker each fixture follows; of what set_data receives, only the assignments are
// used.
class Topology : public HomeTopologyLink {
public:
    using HomeTopologyLink::HomeTopologyLink;
    void set_data(const Json&, const QStringList&, const Json& assignments) override {
        apply_assignments(assignments);
    }
    void set_tracker_colors(const std::vector<std::pair<QString, std::array<int, 3>>>&) override {}
    void set_trackers_only(const QStringList&) override {}
    void set_layout_positions(const Json&) override {}
    Json layout_positions() const override {
        return JsonObject{{"fixtures", Json::object()}, {"trackers", Json::object()}};
    }
    Json assignments() const override { return _assignments; }
    // Replaces the whole map instead of merging into it, and input that is not an object empties
    // it. A pair stays only with a fixture id and a tracker name that are both non-empty: fx1 with
    // "Lead", fx2 with "" and fx3 with null leave just fx1. Names are not trimmed or checked
    // against the tracker list.
    void apply_assignments(const Json& assignments) override {
        JsonObject kept;
        if (assignments.is_object()) {
            for (const auto& [fx, tracker] : assignments.as_object()) {
                if (!fx.empty() && tracker.is_string() && !tracker.as_string().empty()) kept.set(fx, tracker);
            }
        }
        _assignments = Json(std::move(kept));
    }
    void clear_layout_positions() override {}
    void set_selected_fixture(const QString&, bool) override {}
    Json fixture_by_id(const QString&) const override { return nullptr; }

private:
    Json _assignments = Json::object();
};

// Holds the mesh points and no calibration. The transforms are null and fixture point values are
// absent, so callers must test both before use.
class Calibration : public HomeCalibrationLink {
public:
    using HomeCalibrationLink::HomeCalibrationLink;
    SharedTransforms get_transforms() const override { return nullptr; }
    void set_active_zone(const QString&) override {}
    void load_zone(const Json&) override {}
    void load_save_data(const Json&) override {}
    Json get_save_data() const override {
        return JsonObject{{"mesh_points", Json::array()},
                          {"calib_data", Json::object()},
                          {"completed_fixtures", Json::array()}};
    }
    QList<QPointF> mesh_points() const override { return _mesh; }
    void set_mesh_points(const QList<QPointF>& points) override { _mesh = points; }
    // An edit reported from outside and a mesh set by the page end in the same list, so
    // mesh_points returns whichever came last.
    void on_mesh_changed(const QList<QPointF>& points) override { _mesh = points; }
    void on_point_clicked(int) override {}
    bool is_mesh_editing() const override { return false; }
    std::string current_fixture_id() const override { return {}; }
    std::optional<std::pair<double, double>> get_fixture_point_values(const std::string&,
                                                                      int) const override {
        return std::nullopt;
    }
    bool isVisible() const override { return false; }
    void on_fixture_values_changed(std::int64_t, std::int64_t) override {}

private:
    QList<QPointF> _mesh;
};

}  // namespace

// Like the other make functions, returns a raw pointer and passes the parent on to the panel.
// Under Qt's rules the parent deletes its children, so the caller must not delete the panel as
// long as it has one.
HomePresetsLink* StandinHomeHosts::make_presets_panel(QObject* parent) {
    return new Presets(parent);
}
HomeTrackersLink* StandinHomeHosts::make_trackers_panel(QObject* parent) {
    return new Trackers(parent);
}
HomeSelectedFixtureLink* StandinHomeHosts::make_fixture_info_panel(QObject* parent) {
    return new SelectedFixture(parent);
}
HomeTrackingSettingsLink* StandinHomeHosts::make_tracking_settings(QObject* parent) {
    return new TrackingSettings(parent);
}
HomeTopologyLink* StandinHomeHosts::make_topology_panel(QObject* parent) {
    return new Topology(parent);
}
// The callback for restoring a mesh is not kept, so this panel never calls it.
HomeCalibrationLink* StandinHomeHosts::make_calibration_panel(QObject* parent, RestoreMeshCallback) {
    return new Calibration(parent);
}

// Each call makes a new hosts object. It is held by a shared pointer, so copies of the returned
// services use the same one, and the remaining services keep their defaults.
HomePageServices standin_home_page_services() {
    HomePageServices services;
    services.hosts = std::make_shared<StandinHomeHosts>();
    return services;
}

}  // namespace spotwright::ui::qml_shell
