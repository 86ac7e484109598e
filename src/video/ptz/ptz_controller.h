// The PTZ worker, which talks to the camera on its own thread, and the PTZ controller, its face on
// the GUI thread.
//
// Status texts are an interface: the video feed settings page tells information from errors by how a
// text begins ("PTZ disabled.", "ONVIF configured.", "Connected to ONVIF camera", "Loaded ",
// "Recalled preset ", "Stored preset ", "PTZ disconnected."); every other text is an error.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "video/ptz/ptz_backends.h"

class QThread;

namespace spotwright::video::ptz {

// Carries out every PTZ request, one at a time, on the thread it lives on. It never lets an error
// out of a request: errors become its status text. Requests that Qt delivers while a camera call
// waits (the call runs a local event loop) are queued and run afterwards, in order, never inside
// the running one, with one exception: a Stop is sent at once, beside the call that waits (a camera
// that took a move and does not answer must not pan on until that call gives up), and the moves
// still queued before it are dropped. The network may hand the waiting call to the camera after
// that Stop, so once the call has ended (answered, failed or timed out) a Stop is sent again, before
// anything asked for later: the last request the camera handles is a Stop. Once a call was cancelled because
// the thread is quitting, nothing more runs and nothing more is emitted.
//
// Whether the camera answers: a request that fails as the network fails (refused, timed out, no
// route, the connection cut) marks it as not answering until a request succeeds. The error a camera
// request reported holds until a request succeeds: any, after the network failed; the same kind of
// request, after the camera refused it (a Stop that goes through says nothing of a refused move).
class PtzWorker : public QObject {
    Q_OBJECT
public:
    using BackendFactory = std::function<std::unique_ptr<PtzBackend>(
        const QString& host, int port, const QString& username, const QString& password)>;
    // An empty factory makes OnvifBackend.
    explicit PtzWorker(BackendFactory factory = {});
    ~PtzWorker() override;

    // Runs on the worker's thread as it finishes: a held backend is dropped there (a running move is
    // stopped first), silently.
    void _on_thread_finished();
    // The thread was terminated: the backend is left as it is (never touched again, not deleted).
    void _abandon() { _abandoned.store(true); }

signals:
    void status(const QString& text);
    void connected(bool is_connected);
    void presets(const QVariantList& list);
    // The camera stopped or started answering (emitted on a change only).
    void answering(bool answers);
    // The error status a camera request gave last no longer holds (see above).
    void recovered();

public slots:
    void configure(const QVariantMap& cfg);
    void connect_backend();
    void disconnect_backend();
    void continuous_move(double pan_speed, double tilt_speed, double zoom_speed);
    void stop();
    void refresh_presets();
    void goto_preset(const QString& preset_token);
    void store_preset(const QString& name, const QString& preset_token, bool overwrite);

private:
    void _emit_status(const QString& msg);
    void _disconnect_backend(bool notify = true);
    // Disconnects the backend, if any (a failure only logged), and deletes it; emits nothing.
    void _drop_backend();
    enum class RequestKind { Move, Stop, Other };
    void _run(std::function<void()> request, RequestKind kind = RequestKind::Other);
    void _stop_backend();
    void _set_answering(bool answers);
    void _connect_backend();
    void _refresh_presets();
    void _goto_preset(const QString& preset_token);
    void _store_preset(const QString& name, const QString& preset_token, bool overwrite);
    enum class Operation { Connect, Move, Stop, Presets, Goto, Store };
    // Runs one backend call; on an error returns false after `on_error` got its message (whether it
    // was a PtzBackendError too), unless the call was cancelled.
    bool _attempt(Operation operation, const std::function<void()>& call,
                  const std::function<void(const QString&, bool)>& on_error);

    QVariantMap _cfg;
    QString _backend_kind = QStringLiteral("none");
    std::unique_ptr<PtzBackend> _backend;
    BackendFactory _factory;
    bool _busy = false;
    bool _cancelled = false;
    bool _stopping = false;                     // a Stop sent beside a waiting call has not come back yet
    bool _stop_owed = false;                    // a Stop went beside the running request: another follows it
    RequestKind _current = RequestKind::Other;  // the request running, while _busy
    bool _answering = true;
    struct Failure {
        Operation operation;
        bool network;
    };
    std::optional<Failure> _failure;  // the last error a camera request reported, until it no longer holds
    struct Pending {
        RequestKind kind;
        std::function<void()> run;
    };
    std::deque<Pending> _pending;
    std::atomic<bool> _abandoned{false};
};

// Lives on the GUI thread and owns the worker's thread. Every operation but close only posts a
// request and returns; outcomes come back through the three public signals, on this object's thread.
class PtzController : public QObject {
    Q_OBJECT
public:
    // `factory` is for tests; the default makes ONVIF backends.
    explicit PtzController(QObject* parent = nullptr, PtzWorker::BackendFactory factory = {});
    // Closes, then deletes the worker.
    ~PtzController() override;

    // Stops the worker's thread: posts a disconnect, leaves the thread's event loop (which also
    // cancels a camera call in progress), waits at most 1500 ms, then terminates it as a last resort
    // and waits at most 500 ms more. A second call does nothing.
    void close();
    void configure(const QVariantMap& cfg);
    void connect_backend();
    void disconnect_backend();
    void continuous_move(double pan_speed, double tilt_speed, double zoom_speed);
    void stop();
    void refresh_presets();
    void goto_preset(const QString& preset_token);
    void store_preset(const QString& name, const QString& preset_token = QString(), bool overwrite = false);

signals:
    void status_changed(const QString& text);
    void connected_changed(bool is_connected);
    void presets_changed(const QVariantList& list);
    void answering_changed(bool answers);
    void recovered();

    void _configure_req(const QVariantMap& cfg);
    void _connect_req();
    void _disconnect_req();
    void _move_req(double pan_speed, double tilt_speed, double zoom_speed);
    void _stop_req();
    void _refresh_presets_req();
    void _goto_req(const QString& preset_token);
    void _store_req(const QString& name, const QString& preset_token, bool overwrite);

private:
    bool _closed = false;
    QThread* _thread;
    PtzWorker* _worker;
};

}  // namespace spotwright::video::ptz
