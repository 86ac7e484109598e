// The base of every secondary window: one QML page in a top-level Quick window of its own engine,
// with the semantics of a dialog. The host publishes "dialogController", "quickDialogHost" (itself)
// and "uiTypography", then its subclass's objects, loads the page from the pages folder, and reports
// every close once the window has hidden: `accepted` then `finished(1)` after an accept, `rejected`
// then `finished(0)` after anything else. `closeDirect` is true while a close the host started is
// running, so a page can tell it from one the window system started (the title-bar button), which
// passes no hook. GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ui/qml_shell/engine.h"

class QQmlApplicationEngine;
class QQuickWindow;
class QWindow;

namespace spotwright::ui::qml_shell {

class DialogController;

// Asked for the transient parent window on every show; may return null. A throw is logged and
// counts as null.
using ParentWindowGetter = std::function<QWindow*()>;

// Where a tool window goes on its first showing: given its parent window's geometry and its own size
// and minimum size, the geometry it takes.
using ToolPlacement = std::function<QRect(const QRect& parent, const QSize& size, const QSize& minimum)>;

// The calibration windows' first place: over the main window's left column, below its top bar, as
// tall as leaves the Plan under it in sight, so the stage, the Plan and the fixture panel stay
// free to click.
QRect place_over_left_column(const QRect& parent, const QSize& size, const QSize& minimum);

class QmlQuickWindowHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool closeDirect READ closeDirect NOTIFY _closeDirectChanged)
public:
    // Loads nothing. `pages_folder` empty: pages_dir().
    explicit QmlQuickWindowHost(QObject* parent = nullptr, ParentWindowGetter parent_window_getter = {},
                                const QString& pages_folder = QString());
    // Loads `qml_filename` at once; its errors leave the constructor.
    QmlQuickWindowHost(const QString& qml_filename, const ContextProperties& context_props,
                       QObject* parent = nullptr, ParentWindowGetter parent_window_getter = {},
                       const QString& pages_folder = QString());
    // The engine, and with it the window, goes before the host's Qt children (the bridges it reads).
    ~QmlQuickWindowHost() override;

    // Publishes the three host objects and then `context_props` in order (a caller's entry of the
    // same name wins), then loads the page. Throws std::runtime_error: "Quick window already loaded"
    // (nothing changed), "Failed to load <file>" (no root object), "<file> root is not a
    // QQuickWindow"; after the last two a new load may be tried.
    void load_window(const QString& qml_filename, const ContextProperties& context_props = {});
    // Used from the next show on; null clears it.
    void set_parent_window(QWindow* window);
    // From the next show on the window is a tool window of its parent, which the window system keeps
    // above the parent; it first takes the place `placement` gives and afterwards reopens where it
    // was when it last hid.
    void set_tool_window(ToolPlacement placement);
    bool is_tool_window() const { return static_cast<bool>(_tool_placement); }

    QQuickWindow* window() const;
    QQmlApplicationEngine* engine() const { return _engine.get(); }
    DialogController* dialog_controller() const { return _dialog_controller; }
    bool isVisible() const;
    // When the window last took the keyboard, in the order the program's hosted windows did (a
    // larger number came later); 0 before it ever did.
    quint64 activation_order() const { return _activation_order; }

    // Sets the transient parent (explicit window, else the getter's, else the focus window) and
    // shows the window; without a window nothing happens. Overrides do their part and call this.
    virtual void show();
    void raise_();
    void activateWindow();
    // Refused while _can_accept is false; otherwise the next hide reports accepted.
    void accept();
    // Refused while _can_reject is false; otherwise the next hide reports rejected.
    void reject();
    void close() { reject(); }

    bool closeDirect() const { return _close_direct; }

    // Hooks. prepare_direct_close runs right before an accept or reject the page asks for through
    // dialogController; _before_close at the start of every close the host makes.
    virtual void prepare_direct_close() {}
    virtual bool _can_accept() { return true; }
    virtual bool _can_reject() { return true; }
    virtual void _before_close() {}

public slots:
    void requestClose() { reject(); }

signals:
    void accepted();
    void rejected();
    void finished(int result);
    void visibleChanged();
    void _closeDirectChanged();
    // The window took the keyboard: it is the one in front.
    void window_activated();

protected:
    // Drops the engine and with it the window, for a page whose objects are going away before the
    // host; the host then behaves as one without a window.
    void _release_window();
    void _set_close_direct(bool value);
    void _close_window();
    QWindow* _resolve_parent_window();

private:
    void _on_window_visible_changed();
    void _finalize_closed();

    ParentWindowGetter _parent_window_getter;
    std::unique_ptr<QQmlApplicationEngine> _engine;
    DialogController* _dialog_controller = nullptr;
    QString _pages_folder;
    QPointer<QQuickWindow> _window;
    bool _visible = false;
    std::optional<int> _pending_result;
    bool _close_direct = false;
    QPointer<QWindow> _explicit_parent_window;
    ToolPlacement _tool_placement;
    std::optional<QRect> _left_geometry;  // where the tool window was when it last hid
    bool _closing = false;                // inside the window's close that _close_window asked for
    bool _hidden_while_closing = false;   // that close hid the window
    bool _in_system_hide = false;         // reporting a close the window system made
    quint64 _activation_order = 0;
};

}  // namespace spotwright::ui::qml_shell
