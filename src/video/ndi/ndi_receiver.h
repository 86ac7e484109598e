// The receiver of zones whose video_feed selects an NDI source. Its thread never calls the NDI
// runtime: it starts one worker child per run, sends it the configuration whenever one of the values
// the worker uses changes, forwards the worker's status texts and publishes every new frame the worker
// leaves in the frame block (logger "video.ndi"). Between cycles it sleeps until the worker rings or
// ends, or set_config or stop is called. An error that escapes a cycle, or the start of the channel
// and worker, ends the run: the worker is stopped and the frame block closed, then the error goes to
// the process's thread-failure handler (core/thread_failure.h) as a failure of this thread.
#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <optional>

#include "core/json.h"
#include "video/base.h"
#include "video/worker/bell.h"

namespace spotwright::video::ndi {

// Whether a text is one the worker says before it ends by itself (no runtime, no receiver).
bool is_ndi_worker_end_text(const QString& text);

// A worker that ends ends the run: its reason (what it said, or its exit code) becomes the status
// and the standing failure.
class NDIReceiverThread : public VideoReceiver {
    Q_OBJECT
public:
    // Waits of the worker's stop sequence, in seconds.
    static constexpr double STOP_WAIT_S = 0.2;
    static constexpr double TERMINATE_WAIT_S = 0.5;
    static constexpr double KILL_WAIT_S = 0.2;
    // How long stop(wait = true) and the destructor wait for the thread, unless
    // set_stop_timeout_ms says otherwise. A thread still running then is logged.
    static constexpr int STOP_TIMEOUT_MS = 1500;

    explicit NDIReceiverThread(QObject* parent = nullptr);
    ~NDIReceiverThread() override;  // stops and waits (VideoReceiver::_end_thread)

    // The bound of stop(wait = true) and of the destructor's wait. GUI thread, before stopping.
    void set_stop_timeout_ms(int ms) { _stop_timeout_ms = ms; }

    // Keeps a copy of the record (an empty record for anything else); any thread.
    void set_config(const core::Json& cfg) override;

    // The configuration hash: MD5 of the JSON array [protocol, source_name, client_name, stream_name,
    // bandwidth] (missing values empty, bandwidth "high"), as 32 lower-case hexadecimal digits.
    static QString cfg_hash(const core::Json& cfg);

protected:
    void _stop(bool wait) override;
    void run() override;

private:
    void _run();
    core::Json _read_cfg() const;
    void _poll_loop(struct RunState& state);
    // Publishes the newest frame of the block when it is a new one.
    void _take_frame(struct RunState& state);

    int _stop_timeout_ms = STOP_TIMEOUT_MS;  // GUI thread
    std::atomic<bool> _running{false};
    mutable QMutex _cfg_lock;  // guards _cfg
    core::Json _cfg = core::Json::object();
    // Rung by set_config and stop.
    worker::Bell _wake = worker::Bell::create();
    std::optional<QString> _cfg_serialized;  // receiver thread only
};

}  // namespace spotwright::video::ndi
