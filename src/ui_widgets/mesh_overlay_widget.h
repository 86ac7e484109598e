// A transparent widget laid over a video picture for a zone's calibration mesh: in mesh edit a left
// click adds a point, a left drag moves one and a right click deletes one; while calibrating a left
// click picks a point. Points are stored normalised (0..1) to the rectangle in which the picture is
// drawn, so they stay on the picture when the widget is resized. The widget keeps copies of what it
// is given and hands out copies. GUI thread only; nothing is locked.
//
// The running program draws its meshes in QML and never creates this widget.
#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QSet>
#include <QWidget>
#include <optional>

class QMouseEvent;
class QPaintEvent;

namespace spotwright::ui_widgets {

// Radius of a drawn point.
inline constexpr int POINT_RADIUS = 7;
// Pick radius of the hit test, inclusive.
inline constexpr int HIT_RADIUS = 14;
// Most points the pointer adds; more can be loaded with set_points.
inline constexpr int MAX_POINTS = 24;

class MeshOverlayWidgetTestPeer;

class MeshOverlayWidget : public QWidget {
    Q_OBJECT

signals:
    // The pointer added, moved or deleted a point, or clear_points ran: a copy of the whole list.
    void mesh_changed(const QList<QPointF>& points);
    // A left press picked this point while calibrating.
    void point_selected(int idx);

public:
    // Translucent, tracking the mouse, with no points and transparent for mouse events.
    explicit MeshOverlayWidget(QWidget* parent = nullptr);

    // On: calibrating off and the selection cleared. Either way any drag and hover end.
    void set_mesh_edit(bool active);
    // On: mesh edit off and any drag and hover end; the selection stays.
    void set_calibrating(bool active);
    // Shows the mesh outside the two modes; never makes the widget take the pointer.
    void set_preview(bool active);
    void set_calibrated_points(const QSet<int>& indices);
    // Any index is stored; one that names no point highlights nothing. Emits nothing.
    void set_selected_index(int idx);
    QList<QPointF> get_points() const { return _points; }
    // Takes the list unvalidated, clears the selection and the calibrated set; emits nothing. A
    // drag or hover under way keeps its index.
    void set_points(const QList<QPointF>& pts);
    // Empties the list, the selection and the calibrated set and emits mesh_changed, also when the
    // list was already empty.
    void clear_points();
    // On: the widget takes no pointer input and paints nothing; any drag and hover end.
    void set_qml_controlled(bool active);
    int point_count() const { return static_cast<int>(_points.size()); }
    int selected_index() const { return _selected_idx; }
    // The rectangle, in the widget's own pixels, in which the picture is drawn. An empty rectangle
    // makes the whole widget the picture again; an unchanged one does nothing.
    void set_content_rect(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class MeshOverlayWidgetTestPeer;

    // The content rectangle when one is stored and valid, else the widget's own rectangle.
    QRect _effective_content_rect() const;
    // Takes the pointer only in mesh edit or calibrating, and never under QML control.
    void _update_passthrough();
    // A normalised point in widget pixels, unclamped.
    QPointF _to_widget(double nx, double ny) const;
    // A widget position as a normalised point, each axis limited to 0..1 (a zero extent divides
    // by 1), so a position beside the picture lands on its nearest edge.
    QPointF _to_norm(double px, double py) const;
    // The nearest point within HIT_RADIUS of pos, the later one on a tie; -1 for none.
    int _hit_test(const QPointF& pos) const;
    // Removes point idx and renumbers the calibrated set and the selection after it.
    void _delete_point(int idx);

    bool _mesh_edit = false;
    bool _calibrating = false;
    bool _preview = false;
    QList<QPointF> _points;  // normalised to the content rectangle
    int _drag_idx = -1;
    int _hover_idx = -1;  // mesh edit only
    int _selected_idx = -1;
    QSet<int> _calibrated;
    bool _qml_controlled = false;
    std::optional<QRect> _content_rect;
};

}  // namespace spotwright::ui_widgets
