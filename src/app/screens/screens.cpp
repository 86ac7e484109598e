#include "app/screens/screens.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QMetaObject>
#include <QMutex>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <exception>
#include <memory>

#include "app/screens/bounds_check.h"
#include "app/screens/cover_check.h"
#include "app/screens/legibility_check.h"
#include "app/screens/scale_check.h"
#include "core/log/log.h"
#include "ui/qml_shell/registry.h"
#include "ui/qml_shell/theme.h"

namespace spotwright::screens {

namespace {

constexpr int FRAME_TIMEOUT_MS = 10000;
// Events are let through for this long after the setup step, so what it started settles.
constexpr int SETTLE_MS = 150;
constexpr const char* OFFSCREEN_SIZE_HINTS = "This plugin does not support propagateSizeHints()";

// Collects what the QML and Qt say while one entry renders: the engine's warnings, every message of
// the QML logging categories, and every warning Qt prints in any category (a delegate model's
// complaint is no QML warning, but it is a fault of the page all the same). Debug and info messages
// of other categories go on to the handler installed before.
class QmlMessages {
public:
    explicit QmlMessages(QQmlEngine& engine) {
        engine.setOutputWarningsToStandardError(false);
        _connection = QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const QQmlError& error : list) _add(error.toString());
        });
        current() = this;
        _previous = qInstallMessageHandler(&QmlMessages::_handle);
    }
    ~QmlMessages() {
        QObject::disconnect(_connection);
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    QmlMessages(const QmlMessages&) = delete;
    QmlMessages& operator=(const QmlMessages&) = delete;

    QStringList take() {
        QMutexLocker lock(&_mutex);
        QStringList out;
        out.swap(_messages);
        return out;
    }

private:
    static QmlMessages*& current() {
        static QmlMessages* instance = nullptr;
        return instance;
    }
    static void _handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const char* category = context.category ? context.category : "";
        // The offscreen platform has no window manager to hand a window's minimum size to, and says
        // so each time a page's minimum changes; a real platform takes it.
        if (message == QLatin1String(OFFSCREEN_SIZE_HINTS)) return;
        QmlMessages* self = current();
        if (self && type != QtDebugMsg && type != QtInfoMsg) {
            self->_add(QStringLiteral("[%1] %2").arg(QLatin1String(category), message));
            return;
        }
        if (self && self->_previous) self->_previous(type, context, message);
    }
    void _add(const QString& message) {
        QMutexLocker lock(&_mutex);
        _messages.push_back(message);
    }

    QMutex _mutex;
    QStringList _messages;
    QMetaObject::Connection _connection;
    QtMessageHandler _previous = nullptr;
};

// Lets events through until `done` holds or the deadline passes; whether it holds.
template <typename Pred>
bool spin_until(Pred done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Asks for a frame and waits until the window has shown it.
bool wait_for_frame(QQuickWindow& window) {
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    const bool ok = spin_until([&] { return swapped; }, FRAME_TIMEOUT_MS);
    QObject::disconnect(connection);
    return ok;
}

// Lets events through until the window has made every object it creates a piece at a time (a list's
// delegates, say), for at most FRAME_TIMEOUT_MS: on a slow machine or a sanitizer build a list is
// otherwise taken half made, its rows at default sizes.
void wait_for_incubation(QQuickWindow& window) {
    spin_until(
        [&] {
            const QQmlIncubationController* incubation = window.incubationController();
            return !incubation || incubation->incubatingObjectCount() == 0;
        },
        FRAME_TIMEOUT_MS);
}

void render_one(const ScreenEntry& entry, const QDir& out, ScreenResult& result) {
    // Declared before the engine, so the page goes before the objects it reads.
    QObject owner;
    ui::qml_shell::QmlAppEngine engine;
    QmlMessages messages(*engine.engine());
    const auto fail = [&](const QString& why) {
        result.problems.push_back(why);
        result.problems.append(messages.take());
    };

    engine.set_context_properties(entry.build ? entry.build(owner) : ui::qml_shell::ContextProperties{});
    const QString path = QDir(ui::qml_shell::pages_dir()).absoluteFilePath(entry.qml);
    if (!engine.load_path(path)) return fail(QStringLiteral("%1 did not load").arg(entry.qml));
    QObject* root = engine.engine()->rootObjects().constFirst();
    auto* window = qobject_cast<QQuickWindow*>(root);
    // A page whose root is an item is shown in a window of its own, on the program's background.
    std::unique_ptr<QQuickWindow> frame;
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        const QSize size = entry.size.isValid() ? entry.size : QSize(int(item->width()), int(item->height()));
        if (size.isEmpty()) return fail(QStringLiteral("%1 gives its page no size").arg(entry.qml));
        frame = std::make_unique<QQuickWindow>();
        frame->setColor(QGuiApplication::palette().color(QPalette::Window));
        item->setParentItem(frame->contentItem());
        item->setSize(size);
        frame->resize(size);
        window = frame.get();
    }
    if (!window)
        return fail(QStringLiteral("%1 has neither a window nor an item as its root").arg(entry.qml));

    if (entry.size.isValid()) window->resize(entry.size);
    window->show();
    if (!wait_for_frame(*window)) return fail(QStringLiteral("%1 never rendered").arg(entry.qml));
    if (entry.setup) {
        entry.setup(*window, owner);
        QElapsedTimer settle;
        settle.start();
        spin_until([&] { return settle.elapsed() >= SETTLE_MS; }, SETTLE_MS * 2);
        if (!wait_for_frame(*window))
            return fail(QStringLiteral("%1 never rendered its state").arg(entry.qml));
    }
    wait_for_incubation(*window);
    if (!wait_for_frame(*window)) return fail(QStringLiteral("%1 never rendered").arg(entry.qml));

    const QImage image = window->grabWindow();
    result.problems.append(find_overflows(*window));
    result.problems.append(find_illegible(*window));
    result.problems.append(find_covered(*window));
    result.problems.append(find_misscaled(*window));
    window->hide();
    result.problems.append(messages.take());
    if (image.isNull()) return fail(QStringLiteral("%1 gave no picture").arg(entry.qml));
    const QString file = out.absoluteFilePath(entry.name + QStringLiteral(".png"));
    if (!image.save(file, "PNG")) return fail(QStringLiteral("%1 could not be written").arg(file));
    result.file = file;
    result.size = image.size();
}

}  // namespace

namespace {
QSize& chosen_main_window_size() {
    static QSize size = MAIN_WINDOW_SIZE;
    return size;
}
}  // namespace

void set_main_window_size(QSize size) {
    if (size.isValid() && !size.isEmpty()) chosen_main_window_size() = size;
}

QSize main_window_size() {
    return chosen_main_window_size();
}

std::vector<ScreenResult> render_screens(const std::vector<ScreenEntry>& entries, const QString& out_dir) {
    std::vector<ScreenResult> results;
    const QDir out(out_dir);
    const bool folder_ok = QDir().mkpath(out.absolutePath());
    for (const ScreenEntry& entry : entries) {
        ScreenResult& result = results.emplace_back();
        result.name = entry.name;
        if (!folder_ok) {
            result.problems.push_back(QStringLiteral("%1 could not be created").arg(out.absolutePath()));
            continue;
        }
        try {
            render_one(entry, out, result);
        } catch (...) {
            result.problems.push_back(
                QString::fromStdString(core::log::describe_exception(std::current_exception())));
        }
    }
    return results;
}

void prepare_application() {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QFont font(QStringLiteral("Segoe UI"), 9);
    font.setHintingPreference(QFont::PreferFullHinting);
    QApplication::setFont(font);
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        ui::qml_shell::theme::apply_dark_theme(*app);
    ui::qml_shell::registry::setup();
}

}  // namespace spotwright::screens
