/*
 * Drives one Quick window through load, show and close, and turns each hide into a single outcome.
 * accept and reject store a pending result and ask the window to close; the visibility handler
 * then sees the hide and the result is reported. A close the host asked for is reported after the
 * window's close() has returned, one from the window system during the hide itself, and the flags
 * _closing, _hidden_while_closing and _in_system_hide keep the two paths apart. Loading must come
 * before showing, since without a window the calls do nothing.
 */
#include "ui/qml_shell/pages/quick_window_host.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "core/log/log.h"
#include "ui/qml_shell/pages/dialog_controller.h"
#include "ui/qml_shell/registry.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.pages.quick_window_host");

// The order in which hosted windows took the keyboard (GUI thread only).
quint64 next_activation_order() {
    static quint64 count = 0;
    // Counts before returning, so the first activation gets 1 and 0 stays free to mean never. All
    // hosts share the counter.
    return ++count;
}

// Below the main window's top bar, and the share of its height that leaves the Plan in sight.
constexpr int LEFT_COLUMN_INSET = 8;
constexpr int TOP_BAR_HEIGHT = 64;
constexpr double LEFT_COLUMN_SHARE = 0.54;

}  // namespace

// The minimum height wins over the share. For a parent at (100, 50) and 1010 high, room is 545; a
// size of 400 x 700 with a minimum of 300 x 600 gives min(700, 545) = 545, raised to 600, so the
// result is 400 x 600 at (108, 114).
QRect place_over_left_column(const QRect& parent, const QSize& size, const QSize& minimum) {
    const int room = static_cast<int>(parent.height() * LEFT_COLUMN_SHARE);
    const int height = std::max(minimum.height(), std::min(size.height(), room));
    return {parent.x() + LEFT_COLUMN_INSET, parent.y() + TOP_BAR_HEIGHT,
            std::max(size.width(), minimum.width()), height};
}

QmlQuickWindowHost::QmlQuickWindowHost(QObject* parent, ParentWindowGetter parent_window_getter,
                                       const QString& pages_folder)
    : QObject(parent),
      _parent_window_getter(std::move(parent_window_getter)),
      _engine(std::make_unique<QQmlApplicationEngine>()),
      _pages_folder(pages_folder.isEmpty() ? pages_dir() : pages_folder) {
    registry::configure_engine(*_engine);
    // The callbacks capture this; the controller is a child of the host, so it goes when the host
    // does.
    _dialog_controller =
        new DialogController(DialogTargets{.prepare_direct_close = [this] { prepare_direct_close(); },
                                           .accept = [this] { accept(); },
                                           .reject = [this] { reject(); },
                                           .close = [this] { close(); }},
                             this);
}

// The delegated constructor has finished by the time the page loads, so a throw from load_window
// runs the destructor and releases the engine.
QmlQuickWindowHost::QmlQuickWindowHost(const QString& qml_filename, const ContextProperties& context_props,
                                       QObject* parent, ParentWindowGetter parent_window_getter,
                                       const QString& pages_folder)
    : QmlQuickWindowHost(parent, std::move(parent_window_getter), pages_folder) {
    load_window(qml_filename, context_props);
}

QmlQuickWindowHost::~QmlQuickWindowHost() {
    _release_window();
}

void QmlQuickWindowHost::_release_window() {
    // Disconnected first, so a hide during the window's destruction is not reported as a close by
    // a host that may be half destroyed.
    if (_window) disconnect(_window, nullptr, this, nullptr);
    _window.clear();
    _engine.reset();
}

void QmlQuickWindowHost::load_window(const QString& qml_filename, const ContextProperties& context_props) {
    if (_window) throw std::runtime_error("Quick window already loaded");
    QQmlContext* context = _engine->rootContext();
    // Context properties are set before the load because the page's bindings are evaluated while
    // it loads.
    context->setContextProperty(QStringLiteral("dialogController"), _dialog_controller);
    context->setContextProperty(QStringLiteral("quickDialogHost"), this);
    context->setContextProperty(QStringLiteral("uiTypography"), registry::typography_bridge());
    for (const auto& [name, value] : context_props) context->setContextProperty(name, value);

    // The engine keeps the roots of earlier loads. If a first page had a root that was no window,
    // the count is 1 on the next try and the new root is the one at index 1.
    const int roots_before = static_cast<int>(_engine->rootObjects().size());
    _engine->load(QUrl::fromLocalFile(QDir(_pages_folder).absoluteFilePath(qml_filename)));
    const auto roots = _engine->rootObjects();
    if (roots.size() <= roots_before) {
        throw std::runtime_error("Failed to load " + qml_filename.toStdString());
    }
    auto* window = qobject_cast<QQuickWindow*>(roots.at(roots_before));
    if (!window) throw std::runtime_error(qml_filename.toStdString() + " root is not a QQuickWindow");
    _window = window;
    // A page may show itself while loading, before the connection below exists. Without this
    // starting value its first hide would not count as a change from visible and would go
    // unreported.
    _visible = window->isVisible();
    connect(window, &QWindow::visibleChanged, this, &QmlQuickWindowHost::_on_window_visible_changed);
    connect(window, &QWindow::activeChanged, this, [this] {
        // activeChanged also fires when the window loses the keyboard; only gaining it counts.
        if (!_window || !_window->isActive()) return;
        _activation_order = next_activation_order();
        emit window_activated();
    });
}

void QmlQuickWindowHost::set_parent_window(QWindow* window) {
    _explicit_parent_window = window;
}

void QmlQuickWindowHost::set_tool_window(ToolPlacement placement) {
    _tool_placement = std::move(placement);
}

QQuickWindow* QmlQuickWindowHost::window() const {
    return _window.data();
}

bool QmlQuickWindowHost::isVisible() const {
    return _window && _window->isVisible();
}

// Order of choice: the explicit window, the getter's, then the focus window. The first two are
// taken as they are, even for a tool window. The result may be this very window, which show()
// sorts out.
QWindow* QmlQuickWindowHost::_resolve_parent_window() {
    QWindow* parent = _explicit_parent_window.data();
    if (!parent && _parent_window_getter) {
        try {
            parent = _parent_window_getter();
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "parent_window_getter failed");
            parent = nullptr;
        }
    }
    if (parent) return parent;
    parent = QGuiApplication::focusWindow();
    if (!_tool_placement) return parent;
    // A tool window belongs to the main window, also when another tool window had the focus or
    // nothing has it.
    while (parent && parent != _window && (parent->flags() & Qt::WindowType_Mask) == Qt::Tool &&
           parent->transientParent())
        parent = parent->transientParent();
    // Reached with no window, this one or a hidden one, the search falls back to the first other
    // visible top-level window of the plain window type.
    if (parent && parent != _window && parent->isVisible()) return parent;
    for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
        if (candidate != _window && candidate->isVisible() &&
            (candidate->flags() & Qt::WindowType_Mask) == Qt::Window)
            return candidate;
    }
    return nullptr;
}

void QmlQuickWindowHost::show() {
    if (!_window) return;
    // Asked from a handler of a close the window system made: that close drops the native window
    // once the hide is over, so the window is shown after it.
    if (_in_system_hide) {
        // With this as the context object, Qt drops the queued call if the host is destroyed
        // first. show() is virtual, so a subclass's override runs again in full.
        QMetaObject::invokeMethod(
            this, [this] { show(); }, Qt::QueuedConnection);
        return;
    }
    QWindow* parent = _resolve_parent_window();
    if (parent == _window) parent = nullptr;  // the focus window may be this one
    // With no parent found, a transient parent set by an earlier show stays.
    if (parent) _window->setTransientParent(parent);
    // Type and place are set only while the window is hidden, so showing it again when it is
    // already open does not move it. The place it last hid at comes before the placement function;
    // with neither that nor a parent, it keeps its own geometry.
    if (_tool_placement && !_window->isVisible()) {
        _window->setFlags((_window->flags() & ~Qt::WindowType_Mask) | Qt::Tool);
        if (_left_geometry) {
            _window->setGeometry(*_left_geometry);
        } else if (parent) {
            _window->setGeometry(
                _tool_placement(parent->geometry(), _window->size(), _window->minimumSize()));
        }
    }
    _window->show();
}

void QmlQuickWindowHost::raise_() {
    if (_window) _window->raise();
}

void QmlQuickWindowHost::activateWindow() {
    if (_window) _window->requestActivate();
}

void QmlQuickWindowHost::accept() {
    if (!_can_accept()) return;
    // Stored before the close, because the hide that reads it can happen inside it.
    _pending_result = 1;
    _close_window();
}

void QmlQuickWindowHost::reject() {
    if (!_can_reject()) return;
    _pending_result = 0;
    _close_window();
}

void QmlQuickWindowHost::_close_window() {
    if (!_window) return;
    // Runs while the window is still visible and before closeDirect turns true.
    _before_close();
    _set_close_direct(true);
    // The outcome is reported once the close is over (it drops the native window after the hide),
    // so a handler may show the window again at once.
    _closing = true;
    _window->close();
    _closing = false;
    // Set by the visibility handler during close(). If the page refused the close, there was no
    // hide and nothing is reported.
    if (_hidden_while_closing) {
        // Cleared before reporting, since a handler may show and close the window again from
        // within it.
        _hidden_while_closing = false;
        _finalize_closed();
    }
}

void QmlQuickWindowHost::_set_close_direct(bool value) {
    if (value == _close_direct) return;
    _close_direct = value;
    emit _closeDirectChanged();
}

void QmlQuickWindowHost::_on_window_visible_changed() {
    if (!_window) return;
    const bool now = _window->isVisible();
    const bool was = _visible;
    // Updated before any signal goes out, so a handler that changes the visibility again is
    // compared with the right state.
    _visible = now;
    if (was && !now && _tool_placement) _left_geometry = _window->geometry();
    emit visibleChanged();
    // Only a change from visible to hidden ends a session; a show stops here.
    if (!was || now) return;
    if (_closing) {
        _hidden_while_closing = true;
        return;
    }
    // Raised just while the handlers run, so a show() they ask for is queued instead of done
    // inside the system's close.
    _in_system_hide = true;
    _finalize_closed();
    _in_system_hide = false;
}

void QmlQuickWindowHost::_finalize_closed() {
    const std::optional<int> result = _pending_result;
    // Taken and cleared before the signals, so a result set by a handler that closes the window
    // again is not wiped out.
    _pending_result.reset();
    _set_close_direct(false);
    // An empty result, as after the title-bar button, is not equal to 1 and so is reported as a
    // rejection.
    if (result == 1) {
        emit accepted();
        emit finished(1);
    } else {
        emit rejected();
        emit finished(0);
    }
}

}  // namespace spotwright::ui::qml_shell
