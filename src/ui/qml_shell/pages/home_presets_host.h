// The home page's side of the presets list: owns the list's bridge (published as
// "homePresetsBridge"), re-emits its preset signals under the names the page's preset runtime
// connects to, and passes the runtime's calls (reload, numbers, duplicate warning, selection) on at
// once. Every connection is direct, so a handler runs to its end inside the bridge's command. Holds
// no preset data. GUI thread only.
#pragma once

#include "tracking/home_links.h"
#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"

namespace spotwright::ui::qml_shell {

class QmlHomePresetsHost : public tracking::HomePresetsLink {
    Q_OBJECT
public:
    explicit QmlHomePresetsHost(QObject* parent = nullptr);

    HomePresetsBridge* bridge() const override { return _bridge; }

    // Loads the list from the preset records; entries that are not records are dropped. An object
    // counts as an empty list; any other value throws std::invalid_argument before the list changes.
    void set_presets(const core::Json& presets) override;
    std::vector<std::pair<QString, std::int64_t>> get_numbers() const override;
    void show_duplicate_preset_warning() override;
    void show_recalled(const QString& preset_id) override;
    void forget_closed_show() override;
    // Highlights the preset of that name (trimmed; empty clears).
    void select_preset(const QString& name);

private:
    HomePresetsBridge* _bridge;
};

}  // namespace spotwright::ui::qml_shell
