// The receiver thread of a network stream (RTSP, SRT). It never opens the stream: it runs one stream
// worker at a time over the channel, sends it the configuration when the config hash changes and to
// every new worker, starts a new worker when one has ended, turns the worker's messages into status
// texts (and, through the kind's hooks, runtime events) and publishes the newest frame of the block.
// Between passes it sleeps until something happens: the worker rings for a frame or a status item,
// the worker ends, set_config or stop is called; it never polls. An error that escapes a pass ends
// the run: the worker is stopped and the frame block closed, then the error goes to the process's
// thread-failure handler (core/thread_failure.h) as a failure of this thread.
#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/log/log.h"
#include "video/base.h"
#include "video/outage_log.h"
#include "video/worker/channel.h"

namespace spotwright::video::stream {

class StreamReceiverThread : public VideoReceiver {
    Q_OBJECT
public:
    // How long stop(wait = true) and the destructor wait for the thread, unless set_stop_wait_ms
    // says otherwise. A thread still running then is logged.
    static constexpr int STOP_WAIT_MS = 5000;

    StreamReceiverThread(std::string worker_kind, core::log::Logger& log, QObject* parent = nullptr);
    // Stops and waits (_end_thread); each kind's destructor does so first, before its own members go.
    ~StreamReceiverThread() override;

    // The bound of stop(wait = true) and of the destructor's wait. GUI thread, before stopping.
    void set_stop_wait_ms(int ms) { _stop_wait_ms = ms; }

    // Keeps a copy of the record (an empty record for anything else); any thread. A record of
    // another config hash drops the standing failure at once, so a consumer that connects right
    // after does not read the old source's failure.
    void set_config(const core::Json& cfg) override;

protected:
    void _stop(bool wait) override;
    void run() override;

    core::Json _read_cfg() const;
    // Stops the thread and waits for it as the destructors do (VideoReceiver::_end_thread).
    void _end_thread() { VideoReceiver::_end_thread(_stop_wait_ms, _log); }

    // Hooks of the kind, all called on the receiver thread.
    // The config hash: only its equality matters.
    virtual QString _cfg_hash(const core::Json& cfg) const = 0;
    // The config message for `cfg`.
    virtual core::Json _config_message(const core::Json& cfg) const = 0;
    // The config hash has changed (also on the first pass).
    virtual void _on_cfg_changed() {}
    // Whether a worker may be started in this pass; false idles the thread until set_config, stop or
    // the kind's deadline (_deadline_wait).
    virtual bool _may_start_worker() const { return true; }
    // The worker of the last start has ended by itself; a new one is started next.
    virtual void _on_worker_exited() {}
    // A worker was started.
    virtual void _on_worker_started() {}
    // A config message is due (hash changed or new worker), before it is first offered.
    virtual void _on_config_due() {}
    // One item of status_messages; false ends this pass's drain (the hook stopped the worker).
    virtual bool _handle_status_item(const core::Json& item);
    // Checked before the frame intake; true when the hook stopped the worker.
    virtual bool _check_deadline() { return false; }
    // How long the thread may sleep for the kind's deadlines (a start-up time-out, the next start
    // after a failed one) when nothing wakes it, in seconds (below 0: no limit). The deadline's
    // clock need not be the system's, so this is an upper bound.
    virtual double _deadline_wait() const { return -1.0; }
    // A frame was published.
    virtual void _on_frame_published() {}
    // What the log lines of `cfg`'s stream name it as, with any password masked.
    virtual std::string _log_subject(const core::Json& cfg) const = 0;

    // Stops the current worker with the stop sequence; the handles are none afterwards.
    void _stop_worker();
    core::log::Logger& _log;
    // The stream's failures and its recovery (at its next picture), once per change of state.
    OutageLog _outage;

private:
    void _run();
    void _pass_loop();
    // Sleeps until the worker rings or ends, set_config or stop is called, or `seconds` pass.
    void _wait(double seconds);
    // Hands every waiting status item of the attached worker to _handle_status_item, in order.
    void _drain_status();
    void _take_frame();

    const std::string _worker_kind;
    int _stop_wait_ms = STOP_WAIT_MS;  // GUI thread
    std::atomic<bool> _running{false};
    mutable QMutex _cfg_lock;  // guards _cfg
    core::Json _cfg = core::Json::object();
    // Rung by set_config and stop, so the sleeping thread takes them up at once.
    worker::Bell _wake = worker::Bell::create();
    std::optional<QString> _cfg_hash_val;  // receiver thread only

    // Run state, receiver thread only.
    worker::SharedBlock _frames;
    std::optional<worker::WorkerLink> _link;
    std::int64_t _last_seq = -1;
    bool _frame_warned = false;
    bool _config_pending = false;
    bool _config_failure_logged = false;
};

}  // namespace spotwright::video::stream
