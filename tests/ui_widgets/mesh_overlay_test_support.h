// The mesh overlay widget's test peer: its mode flags, indices and mappings.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>

#include "support/mesh_tie_points.h"
#include "ui_widgets/mesh_overlay_widget.h"

namespace spotwright::ui_widgets {

class MeshOverlayWidgetTestPeer {
public:
    explicit MeshOverlayWidgetTestPeer(MeshOverlayWidget& widget) : w(widget) {}

    bool mesh_edit() const { return w._mesh_edit; }
    bool calibrating() const { return w._calibrating; }
    int drag_idx() const { return w._drag_idx; }
    int hover_idx() const { return w._hover_idx; }
    QSet<int> calibrated() const { return w._calibrated; }
    void set_drag_and_hover(int drag, int hover) {
        w._drag_idx = drag;
        w._hover_idx = hover;
    }
    QPointF to_widget(double nx, double ny) const { return w._to_widget(nx, ny); }
    QPointF to_norm(double px, double py) const { return w._to_norm(px, py); }

private:
    MeshOverlayWidget& w;
};

}  // namespace spotwright::ui_widgets

namespace spotwright::test::mesh {

// A pointer move with no button held, delivered at once (hover needs no cursor).
inline void hover_at(QWidget& w, const QPointF& pos) {
    QMouseEvent ev(QEvent::MouseMove, pos, w.mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &ev);
}

}  // namespace spotwright::test::mesh
