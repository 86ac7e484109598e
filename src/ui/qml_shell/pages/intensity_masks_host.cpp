/*
 * Runs an editing session for intensity masks: the bridge holds the working masks, the page edits
 * them through it, and its accept or reject comes back here to end canvas editing and close the
 * window. The canvas is shared with its owner and only weakly held, so it may disappear while the
 * window is open.
 */
#include "ui/qml_shell/pages/intensity_masks_host.h"

#include "core/log/log.h"
#include "tracking/canvas/model.h"
#include "ui/qml_shell/bridge/canvas/intensity_masks_bridge.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.pages.intensity_masks_host");

}  // namespace

QmlIntensityMasksHost::QmlIntensityMasksHost(const std::vector<core::IntensityMask>& masks, Canvas* overlay,
                                             QObject* parent)
    : QmlQuickWindowHost(parent), _overlay(overlay) {
    _bridge = new IntensityMasksBridge(masks, overlay);
    connect(_bridge, &IntensityMasksBridge::_accepted, this, &QmlIntensityMasksHost::_on_accept);
    connect(_bridge, &IntensityMasksBridge::_rejected, this, &QmlIntensityMasksHost::_on_reject);
    // Parented before the load, so the bridge is freed with the host's children even when
    // load_window throws.
    _bridge->setParent(this);
    load_window(QString::fromLatin1(INTENSITY_MASKS_PAGE),
                {{QStringLiteral("intensityMasksBridge"), context_object(_bridge)}});
}

void QmlIntensityMasksHost::show() {
    // If the base queues the show, this override runs again later and switches editing on a second
    // time.
    _set_mask_edit(true);
    QmlQuickWindowHost::show();
}

void QmlIntensityMasksHost::set_masks(const std::vector<core::IntensityMask>& masks) {
    reload(masks, _overlay.data());
}

void QmlIntensityMasksHost::reload(const std::vector<core::IntensityMask>& masks, Canvas* overlay) {
    // The old overlay is not taken out of mask editing here, and the new one enters it at the next
    // show.
    _overlay = overlay;
    _bridge->reload(masks, overlay);
}

std::vector<core::IntensityMask> QmlIntensityMasksHost::result_masks() const {
    return _bridge->result_masks();
}

void QmlIntensityMasksHost::_set_mask_edit(bool active) {
    // The pointer turns null by itself once the canvas is destroyed.
    if (!_overlay) return;
    // A canvas failure is logged and dropped, so it cannot keep the window from showing or
    // closing.
    try {
        _overlay->set_mask_edit(active);
    } catch (...) {
        if (active)
            LOG.log_caught(core::log::Level::Debug, "overlay.set_mask_edit(True) failed");
        else
            LOG.log_caught(core::log::Level::Debug, "overlay.set_mask_edit(False) failed");
    }
}

void QmlIntensityMasksHost::_on_accept() {
    // Editing ends even if the accept is then refused. When it goes through, _before_close makes
    // the same call again.
    _stop_edit();
    accept();
}

void QmlIntensityMasksHost::_on_reject() {
    _stop_edit();
    reject();
}

}  // namespace spotwright::ui::qml_shell
