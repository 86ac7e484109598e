// The home page's hold on the tracker list panel: owns the panel's bridge (published to the QML as
// `homeTrackersBridge`), loads the project's list into it, reads it back and passes the bridge's
// list signals on, synchronously and with the same arguments. GUI thread only.
#pragma once

#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/home_panels/home_trackers_bridge.h"

namespace spotwright::ui::qml_shell {

class QmlHomeTrackersHost : public tracking::HomeTrackersLink {
    Q_OBJECT
public:
    explicit QmlHomeTrackersHost(QObject* parent = nullptr, HomeTrackersBridge::ColorChooser chooser = {});

    HomeTrackersBridge* bridge() const override { return _bridge; }

    QStringList trackers() const override { return _bridge->trackers(); }
    // `numbers` is not used: a tracker's number is its position in the list.
    void set_trackers(const QStringList& trackers, const core::Json& colors, const core::Json& numbers,
                      const core::Json& visibility) override;
    std::vector<std::pair<QString, std::array<int, 3>>> get_colors() const override {
        return _bridge->colors();
    }
    std::vector<std::pair<QString, bool>> get_visibility() const override {
        return _bridge->visibility_map();
    }
    core::Json get_numbers() const { return _bridge->numbers(); }
    // The exact name's colour; grey for a name not in the list.
    tracking::canvas::Rgb get_color(const QString& name) const;

private:
    HomeTrackersBridge* _bridge;  // a Qt child
};

// What the home page's host factory calls for its tracker list panel.
QmlHomeTrackersHost* make_home_trackers_host(QObject* parent);

}  // namespace spotwright::ui::qml_shell
