#include "ui/qml_shell/pages/home_presets_host.h"

#include <stdexcept>

#include "ui/qml_shell/bridge/home_panels/home_presets_bridge.h"

namespace spotwright::ui::qml_shell {

QmlHomePresetsHost::QmlHomePresetsHost(QObject* parent)
    : tracking::HomePresetsLink(parent), _bridge(new HomePresetsBridge(this)) {
    connect(_bridge, &HomePresetsBridge::snapshotRequested, this, &QmlHomePresetsHost::snapshot_requested);
    connect(_bridge, &HomePresetsBridge::presetApplied, this, &QmlHomePresetsHost::preset_applied);
    connect(_bridge, &HomePresetsBridge::presetRenamed, this, &QmlHomePresetsHost::preset_renamed);
    connect(_bridge, &HomePresetsBridge::presetDeleted, this, &QmlHomePresetsHost::preset_deleted);
    connect(_bridge, &HomePresetsBridge::presetUpdateRequested, this,
            &QmlHomePresetsHost::preset_update_requested);
    connect(_bridge, &HomePresetsBridge::presetNumbersChanged, this,
            &QmlHomePresetsHost::preset_numbers_changed);
    connect(_bridge, &HomePresetsBridge::presetOrderChanged, this, &QmlHomePresetsHost::preset_order_changed);
}

void QmlHomePresetsHost::set_presets(const core::Json& presets) {
    // The list copies the ids and names it shows and keeps nothing of the records, so they are read
    // in place; entries that are not records are skipped by the list itself.
    if (presets.is_array()) {
        _bridge->load_data(presets);
    } else if (presets.is_object()) {
        _bridge->load_data(core::Json::array());
    } else {
        throw std::invalid_argument("presets must be a list");
    }
}

std::vector<std::pair<QString, std::int64_t>> QmlHomePresetsHost::get_numbers() const {
    std::vector<std::pair<QString, std::int64_t>> out;
    const core::Json numbers = _bridge->numbers();
    for (const auto& [name, number] : numbers.as_object()) {
        out.emplace_back(QString::fromStdString(name), number.as_int());
    }
    return out;
}

void QmlHomePresetsHost::show_duplicate_preset_warning() {
    _bridge->showDuplicatePresetWarning();
}

void QmlHomePresetsHost::show_recalled(const QString& preset_id) {
    _bridge->set_recalled_preset_id(preset_id);
    // The list shows what the rig got: the recalled preset is the one picked, what Recall sends.
    _bridge->select_preset_id(preset_id);
}

void QmlHomePresetsHost::forget_closed_show() {
    _bridge->set_recalled_preset_id(QString());
    _bridge->setSelectedName(QString());
}

void QmlHomePresetsHost::select_preset(const QString& name) {
    _bridge->setSelectedName(name);
}

}  // namespace spotwright::ui::qml_shell
