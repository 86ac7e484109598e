/*
 * Carries PTZ requests from the GUI thread to a worker thread and brings the outcomes back as
 * signals. Each controller call emits a private signal that is queued to the worker's slot of the
 * same purpose. The slot hands its work to _run(), which keeps requests in order and lets a Stop
 * overtake a waiting call; camera calls then go through _attempt(), which turns errors into status
 * texts and tracks whether the camera answers. The worker's state is used without a lock because
 * it stays on that one thread; only the abandoned flag is atomic, since close() sets it from
 * outside.
 */
#include "video/ptz/ptz_controller.h"

#include <QCoreApplication>
#include <QThread>
#include <limits>
#include <optional>

#include "core/json_qvariant.h"
#include "core/log/cxx_abi.h"
#include "core/log/log.h"
#include "core/loose_values.h"

namespace spotwright::video::ptz {

namespace {

auto& LOG = core::log::get_logger("video.ptz_controller");

// Used when the configuration has no port or one that cannot be read as an int.
constexpr int DEFAULT_PORT = 80;
// Together the two waits bound how long close() can block its caller: 1500 + 500 = 2000 ms.
constexpr unsigned long CLOSE_WAIT_MS = 1500;
constexpr unsigned long TERMINATE_WAIT_MS = 500;

// A value's text: a text as it stands, another value as its display text gives it, nothing for null.
QString text_of(const QVariant& value) {
    if (value.isNull() || !value.isValid()) return QString();
    if (value.typeId() == QMetaType::QString) return value.toString();
    return QString::fromStdString(core::display_text(core::qvariant_to_json(value)));
}

// The kind of the ONVIF client's error in `error` or nested inside it, if it holds one.
std::optional<OnvifError::Kind> onvif_kind(std::exception_ptr error) {
    // Peels one layer per turn. A PtzBackendError wrapped round an OnvifError is first caught as a
    // nested_exception, and the next turn finds the OnvifError inside. An error with nothing
    // nested ends in the catch-all, and an empty nested pointer ends the loop.
    while (error) {
        try {
            std::rethrow_exception(error);
        } catch (const OnvifError& e) {
            return e.kind();
        } catch (const std::nested_exception& nested) {
            error = nested.nested_ptr();
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the error is the network failing: the camera did not answer.
bool is_network_failure(std::optional<OnvifError::Kind> kind) {
    // An empty kind equals none of these, so an error that did not come from the ONVIF client does
    // not count as a network failure.
    return kind == OnvifError::Kind::Network || kind == OnvifError::Kind::Refused ||
           kind == OnvifError::Kind::Timeout;
}

QString message_of(std::exception_ptr error, bool& backend_error) {
    backend_error = false;
    try {
        std::rethrow_exception(error);
    } catch (const PtzBackendError& e) {
        // This handler must stand before the one for std::exception, its base class. The flag lets
        // a connect failure show a backend's message as it is and put a prefix before any other.
        backend_error = true;
        return QString::fromStdString(e.what());
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return QString();
    }
}

}  // namespace

PtzWorker::PtzWorker(BackendFactory factory) : _factory(std::move(factory)) {
    if (!_factory)
        _factory = [](const QString& host, int port, const QString& username, const QString& password) {
            return std::make_unique<OnvifBackend>(host, port, username, password);
        };
}

PtzWorker::~PtzWorker() {
    // A backend cut off mid-call by a terminated thread may hold anything: it is left alone.
    if (_abandoned.load()) (void)_backend.release();
}

void PtzWorker::_on_thread_finished() {
    if (_abandoned.load()) return;
    // Set before the backend is dropped, so a request delivered while its final Stop waits returns
    // at the top of _run().
    _cancelled = true;
    _busy = true;
    _pending.clear();
    _drop_backend();
    _busy = false;
}

void PtzWorker::_drop_backend() {
    if (_backend) {
        try {
            _backend->disconnect();
        } catch (core::ForcedUnwind&) {
            throw;
        } catch (...) {
            LOG.log_caught(core::log::Level::Debug, "backend.disconnect failed");
        }
    }
    // Reached after a failed disconnect too, so the worker does not keep a backend it has given
    // up.
    _backend.reset();
}

void PtzWorker::_emit_status(const QString& msg) {
    emit status(msg.isNull() ? QStringLiteral("") : msg);
}

bool PtzWorker::_attempt(Operation operation, const std::function<void()>& call,
                         const std::function<void(const QString&, bool)>& on_error) {
    try {
        call();
        _set_answering(true);
        // The camera answers again, or what failed went through: the error told no longer holds.
        if (_failure && (_failure->network || _failure->operation == operation)) {
            // Example: a refused Move is remembered with network false, so a Stop that succeeds
            // leaves it standing and the next successful Move clears it. After a timeout, network
            // is true and that same Stop clears it.
            _failure.reset();
            emit recovered();
        }
        return true;
    } catch (core::ForcedUnwind&) {
        throw;
    } catch (...) {
        const auto error = std::current_exception();
        const auto kind = onvif_kind(error);
        if (kind == OnvifError::Kind::Cancelled) {
            // Ends the loop in _run() after this request. Returning before on_error keeps a
            // cancelled call from being shown as a failure.
            _cancelled = true;
            return false;
        }
        // A move given up because the operator stopped meanwhile is no error to show.
        if (kind == OnvifError::Kind::Superseded) return false;
        // A camera that refuses a request leaves the flag as it was; a refusal does not mark it as
        // silent.
        if (is_network_failure(kind)) _set_answering(false);
        _failure = Failure{operation, is_network_failure(kind)};
        bool backend_error = false;
        const QString message = message_of(error, backend_error);
        on_error(message, backend_error);
        return false;
    }
}

void PtzWorker::_set_answering(bool answers) {
    if (answers == _answering) return;
    _answering = answers;
    emit answering(answers);
}

// Example: Move A waits for its reply with Move B and a refresh queued. A Stop arrives: B is
// dropped and the Stop goes out beside A. Move C is asked for next and joins the queue. When A
// ends, the owed Stop is put in front, so the order is Stop, refresh, C.
void PtzWorker::_run(std::function<void()> request, RequestKind kind) {
    if (_cancelled) return;
    if (_busy) {
        if (kind == RequestKind::Stop) {
            // The moves asked for before the Stop are over before they began.
            std::erase_if(_pending, [](const Pending& p) { return p.kind == RequestKind::Move; });
            // Without a backend, as during a connect, or with another Stop already out beside the
            // call, this Stop joins the queue instead.
            if (_backend && !_stopping) {
                // The request that waits may still be on its way to the camera and reach it after
                // this Stop: once it has ended, the camera is stopped again.
                if (_current != RequestKind::Stop) _stop_owed = true;
                _stopping = true;
                request();
                _stopping = false;
                return;
            }
        }
        // Reached by a nested call while a camera request waits in its event loop; the outer
        // call's loop below runs the entry later.
        _pending.push_back(Pending{kind, std::move(request)});
        return;
    }
    _busy = true;
    _pending.push_front(Pending{kind, std::move(request)});
    while (!_pending.empty() && !_cancelled) {
        // Taken off the queue before it runs, because a nested _run() may add to or erase from the
        // queue meanwhile.
        Pending next = std::move(_pending.front());
        _pending.pop_front();
        _current = next.kind;
        next.run();
        // Ahead of everything asked for after the Stop, so a later move is not stopped by it.
        if (std::exchange(_stop_owed, false) && !_cancelled)
            _pending.push_front(Pending{RequestKind::Stop, [this] { _stop_backend(); }});
    }
    _current = RequestKind::Other;
    // Something is left here only after a cancellation, and those requests must not run.
    _pending.clear();
    _busy = false;
}

void PtzWorker::_disconnect_backend(bool notify) {
    _drop_backend();
    // Both records speak of the camera just dropped. Clearing them lets the next connection start
    // fresh; recovered() is not emitted, since no request succeeded.
    _set_answering(true);
    _failure.reset();
    emit connected(false);
    emit presets(QVariantList());
    if (notify) _emit_status(QStringLiteral("PTZ disconnected."));
}

void PtzWorker::configure(const QVariantMap& cfg) {
    _run([this, cfg] {
        _cfg = cfg;
        // Case and outer blanks do not matter: " ONVIF " selects onvif. A missing or unknown value
        // selects none, which also drops a held connection.
        QString kind = _cfg.contains(QStringLiteral("backend"))
                           ? text_of(_cfg.value(QStringLiteral("backend"))).trimmed().toLower()
                           : QStringLiteral("none");
        if (kind != QLatin1String("none") && kind != QLatin1String("onvif")) kind = QStringLiteral("none");
        _backend_kind = kind;
        if (kind == QLatin1String("none")) {
            _disconnect_backend(false);
            _emit_status(QStringLiteral("PTZ disabled."));
            return;
        }
        // A connection made with the old settings must not outlive them. The new ones take effect
        // at the next connect request.
        if (_backend) _disconnect_backend(false);
        _emit_status(QStringLiteral("ONVIF configured. Click Connect."));
    });
}

void PtzWorker::connect_backend() {
    _run([this] { _connect_backend(); });
}

void PtzWorker::_connect_backend() {
    // Goes first, so a connect that fails below leaves no backend at all, not the previous one.
    _disconnect_backend(false);
    if (_backend_kind == QLatin1String("none")) {
        _emit_status(QStringLiteral("PTZ disabled."));
        return;
    }
    const QVariant onvif_value = _cfg.value(QStringLiteral("onvif"));
    // A value that is not a record counts as an empty one.
    const QVariantMap onvif =
        onvif_value.typeId() == QMetaType::QVariantMap ? onvif_value.toMap() : QVariantMap();
    const QString host = text_of(onvif.value(QStringLiteral("host"))).trimmed();
    if (host.isEmpty()) {
        _emit_status(QStringLiteral("ONVIF host/IP is required."));
        return;
    }
    int port = DEFAULT_PORT;
    if (onvif.contains(QStringLiteral("port"))) {
        try {
            const std::int64_t value =
                core::to_int(core::qvariant_to_json(onvif.value(QStringLiteral("port"))));
            // Checked before the cast, which would wrap silently: 4294967376 would become 80. A
            // port of 0 or less that fits an int passes here and is refused by
            // OnvifBackend::connect().
            if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
                throw core::ConversionError("port out of range");
            port = static_cast<int>(value);
        } catch (const std::exception&) {
            LOG.log_caught(core::log::Level::Debug, "invalid ONVIF port value, defaulting to 80");
            port = DEFAULT_PORT;
        }
    }
    const QString user = text_of(onvif.value(QStringLiteral("username")));
    const QString password = text_of(onvif.value(QStringLiteral("password")));

    const bool ok = _attempt(
        Operation::Connect,
        [&] {
            // Held in a local until connect() returns. If it throws, the half-made backend is
            // destroyed here and _backend stays empty.
            auto backend = _factory(host, port, user, password);
            backend->connect();
            _backend = std::move(backend);
            emit connected(true);
            _emit_status(QStringLiteral("Connected to ONVIF camera %1:%2.").arg(host).arg(port));
        },
        [&](const QString& message, bool backend_error) {
            emit connected(false);
            _emit_status(backend_error ? message : QStringLiteral("PTZ connect failed: ") + message);
        });
    // A separate attempt: if the preset list fails, its error is shown but the camera stays
    // connected.
    if (ok) _refresh_presets();
}

void PtzWorker::disconnect_backend() {
    _run([this] { _disconnect_backend(true); });
}

void PtzWorker::continuous_move(double pan_speed, double tilt_speed, double zoom_speed) {
    _run(
        [=, this] {
            // Tested when the request runs, not when it is posted, because a disconnect queued
            // ahead of it may have removed the backend. The move is then dropped without a status
            // text.
            if (!_backend) return;
            _attempt(
                Operation::Move, [&] { _backend->continuous_move(pan_speed, tilt_speed, zoom_speed); },
                [&](const QString& message, bool) { _emit_status(message); });
        },
        RequestKind::Move);
}

void PtzWorker::stop() {
    _run([this] { _stop_backend(); }, RequestKind::Stop);
}

void PtzWorker::_stop_backend() {
    // Needed for the owed Stop as well: the request it follows may have been the disconnect that
    // dropped the backend.
    if (!_backend) return;
    _attempt(
        Operation::Stop, [&] { _backend->stop(); },
        [&](const QString& message, bool) { _emit_status(message); });
}

void PtzWorker::refresh_presets() {
    _run([this] { _refresh_presets(); });
}

void PtzWorker::_refresh_presets() {
    if (!_backend) {
        // An empty list clears presets a listener may still show from an earlier connection.
        emit presets(QVariantList());
        return;
    }
    _attempt(
        Operation::Presets,
        [&] {
            QVariantList list;
            for (const auto& preset : _backend->get_presets())
                list.append(QVariantMap{{QStringLiteral("token"), preset.token},
                                        {QStringLiteral("name"), preset.name}});
            emit presets(list);
            _emit_status(QStringLiteral("Loaded %1 camera preset(s).").arg(list.size()));
        },
        [&](const QString& message, bool) { _emit_status(message); });
}

void PtzWorker::goto_preset(const QString& preset_token) {
    _run([this, preset_token] { _goto_preset(preset_token); });
}

void PtzWorker::_goto_preset(const QString& preset_token) {
    if (!_backend) return;
    const QString token = preset_token.trimmed();
    // The trimmed token is checked here so that a missing selection gets its own hint and does not
    // count as a failed camera request.
    if (token.isEmpty()) {
        _emit_status(QStringLiteral("Select a preset first."));
        return;
    }
    _attempt(
        Operation::Goto,
        [&] {
            _backend->goto_preset(token);
            _emit_status(QStringLiteral("Recalled preset %1.").arg(token));
        },
        [&](const QString& message, bool) { _emit_status(message); });
}

void PtzWorker::store_preset(const QString& name, const QString& preset_token, bool overwrite) {
    _run([=, this] { _store_preset(name, preset_token, overwrite); });
}

void PtzWorker::_store_preset(const QString& name, const QString& preset_token, bool overwrite) {
    if (!_backend) return;
    const QString preset_name = name.trimmed();
    if (preset_name.isEmpty()) {
        _emit_status(QStringLiteral("Preset name is required."));
        return;
    }
    // Without overwrite a given token is ignored, so a preset still selected in the caller is not
    // replaced by accident.
    const QString token = overwrite ? preset_token.trimmed() : QString();
    QString stored;
    const bool ok = _attempt(
        Operation::Store,
        [&] {
            stored = _backend->set_preset(preset_name,
                                          token.isEmpty() ? std::nullopt : std::optional<QString>(token));
        },
        [&](const QString& message, bool) { _emit_status(message); });
    // The error text has already gone out through on_error, or the call was cancelled and must
    // stay silent.
    if (!ok) return;
    _emit_status(QStringLiteral("Stored preset '%1' (%2).")
                     .arg(preset_name, stored.isEmpty() ? QStringLiteral("ok") : stored));
    // Reads the list back from the camera, so the new or renamed preset shows up. Its own status
    // text follows the "Stored preset" one.
    _refresh_presets();
}

PtzController::PtzController(QObject* parent, PtzWorker::BackendFactory factory)
    : QObject(parent), _thread(new QThread(this)), _worker(new PtzWorker(std::move(factory))) {
    // Qt moves only objects without a parent, which is why the worker is created without one and
    // deleted by hand in the destructor.
    _worker->moveToThread(_thread);
    // Queued, so the slots run in the worker thread's event loop and the caller does not wait for
    // the camera. Requests are delivered in the order they were posted.
    connect(this, &PtzController::_configure_req, _worker, &PtzWorker::configure, Qt::QueuedConnection);
    connect(this, &PtzController::_connect_req, _worker, &PtzWorker::connect_backend, Qt::QueuedConnection);
    connect(this, &PtzController::_disconnect_req, _worker, &PtzWorker::disconnect_backend,
            Qt::QueuedConnection);
    connect(this, &PtzController::_move_req, _worker, &PtzWorker::continuous_move, Qt::QueuedConnection);
    connect(this, &PtzController::_stop_req, _worker, &PtzWorker::stop, Qt::QueuedConnection);
    connect(this, &PtzController::_refresh_presets_req, _worker, &PtzWorker::refresh_presets,
            Qt::QueuedConnection);
    connect(this, &PtzController::_goto_req, _worker, &PtzWorker::goto_preset, Qt::QueuedConnection);
    connect(this, &PtzController::_store_req, _worker, &PtzWorker::store_preset, Qt::QueuedConnection);
    // The default connection type queues these across the two threads, so listeners get them on
    // the controller's thread.
    connect(_worker, &PtzWorker::status, this, &PtzController::status_changed);
    connect(_worker, &PtzWorker::connected, this, &PtzController::connected_changed);
    connect(_worker, &PtzWorker::presets, this, &PtzController::presets_changed);
    connect(_worker, &PtzWorker::answering, this, &PtzController::answering_changed);
    connect(_worker, &PtzWorker::recovered, this, &PtzController::recovered);
    // Emitted on the worker's thread just before it ends, so the backend goes where it was used.
    connect(_thread, &QThread::finished, _worker, &PtzWorker::_on_thread_finished, Qt::DirectConnection);
    // Started after the connections are made, so the finished handler is in place before the
    // thread can end.
    _thread->start();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { close(); });
}

PtzController::~PtzController() {
    // Comes before the delete, because the worker must not be destroyed while its thread is still
    // carrying out a request.
    close();
    delete _worker;
}

void PtzController::close() {
    if (_closed) return;
    _closed = true;
    // Posted ahead of quit(). If the event loop ends before handling it, _on_thread_finished()
    // still drops the backend.
    disconnect_backend();
    _thread->quit();
    if (!_thread->wait(CLOSE_WAIT_MS)) {
        // Marked before terminate(), so that neither the finished handler nor the worker's
        // destructor touches a backend that may have been cut off mid-call.
        _worker->_abandon();
        _thread->terminate();
        _thread->wait(TERMINATE_WAIT_MS);
    }
}

void PtzController::configure(const QVariantMap& cfg) {
    emit _configure_req(QVariantMap(cfg));
}
void PtzController::connect_backend() {
    emit _connect_req();
}
void PtzController::disconnect_backend() {
    emit _disconnect_req();
}
void PtzController::continuous_move(double pan_speed, double tilt_speed, double zoom_speed) {
    // Speeds pass on as given; limiting them to -1..1 is left to the backend.
    emit _move_req(pan_speed, tilt_speed, zoom_speed);
}
void PtzController::stop() {
    emit _stop_req();
}
void PtzController::refresh_presets() {
    emit _refresh_presets_req();
}
void PtzController::goto_preset(const QString& preset_token) {
    // An empty token is still posted. With a camera connected, the worker answers it with "Select
    // a preset first."
    emit _goto_req(preset_token.isNull() ? QStringLiteral("") : preset_token);
}
void PtzController::store_preset(const QString& name, const QString& preset_token, bool overwrite) {
    emit _store_req(name.isNull() ? QStringLiteral("") : name,
                    preset_token.isNull() ? QStringLiteral("") : preset_token, overwrite);
}

}  // namespace spotwright::video::ptz
