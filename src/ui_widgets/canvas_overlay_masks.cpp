// The mask list: shared records, the selection and mask edit mode.
#include "ui_widgets/canvas_overlay.h"

namespace spotwright::ui_widgets {

void CanvasOverlay::set_masks(const MaskList& masks) {
    _masks.clear();
    for (const auto& mask : masks) {
        if (mask) _masks.push_back(mask);
    }
    _mask_selected_idx = -1;
    _clear_mask_drag();
    update();
}

void CanvasOverlay::set_mask_edit(bool active) {
    _mask_edit = active;
    if (!active) {
        _mask_selected_idx = -1;
        _clear_mask_drag();
    }
    _update_passthrough();
    update();
    emit mask_edit_changed(active);
}

void CanvasOverlay::select_mask(int idx) {
    _mask_selected_idx = idx;
    update();
}

void CanvasOverlay::add_mask(std::shared_ptr<core::IntensityMask> mask) {
    if (!mask) return;
    _masks.push_back(std::move(mask));
    _mask_selected_idx = static_cast<int>(_masks.size()) - 1;
    emit masks_changed(get_masks());
    update();
}

void CanvasOverlay::remove_mask(int idx) {
    const int count = static_cast<int>(_masks.size());
    if (idx < 0 || idx >= count) return;
    _masks.erase(_masks.begin() + idx);
    const int new_count = count - 1;

    // Corner and rotation drags act on the selected mask, a body drag on its own index: a drag of
    // the removed mask ends.
    const bool selected_removed = _mask_selected_idx == idx;
    if (_mask_drag_idx == idx || (selected_removed && (_mask_handle_drag >= 0 || _mask_rotate_drag))) {
        _clear_mask_drag();
    }
    // Indices behind the removed mask move down with their masks, so the selection, its handles, a
    // drag under way and the hover stay on the masks they named.
    if (_mask_selected_idx >= count || (selected_removed && idx == new_count)) {
        _mask_selected_idx = new_count - 1;
    } else if (_mask_selected_idx > idx) {
        --_mask_selected_idx;
    }
    if (_mask_drag_idx > idx) --_mask_drag_idx;
    if (_mask_hover_idx == idx) {
        _mask_hover_idx = -1;
    } else if (_mask_hover_idx > idx) {
        --_mask_hover_idx;
    }

    emit masks_changed(get_masks());
    update();
}

void CanvasOverlay::_clear_mask_drag() {
    _mask_drag_idx = -1;
    _mask_handle_drag = -1;
    _mask_rotate_drag = false;
    _mask_drag_start.reset();
    _mask_drag_orig.reset();
}

core::IntensityMask* CanvasOverlay::_mask_at(int idx) const {
    if (idx < 0 || idx >= static_cast<int>(_masks.size())) return nullptr;
    return _masks[static_cast<std::size_t>(idx)].get();
}

}  // namespace spotwright::ui_widgets
