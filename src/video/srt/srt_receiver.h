// The receiver of zones whose video_feed selects an SRT stream (logger "video.srt"). A stream worker
// opens, decodes and reconnects the stream in its own process; this thread replaces a worker that
// has ended, sends it the source settings and shows its texts as the status. It reports no events;
// a failure the worker tells (a stream that does not open, a lost one, SRT missing here) stands
// until the next picture, and is logged once per change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "video/stream/stream_receiver.h"

namespace spotwright::video::srt {

// The worker kind on the command line.
inline constexpr const char* SRT_WORKER_KIND = "srt";

// Whether SRT streams can be received: the stream module (whose FFmpeg the worker checks for SRT
// itself) is beside the executable, or an external ffmpeg with SRT is found. The module is not loaded.
bool srt_is_available();

// Whether a worker text tells a failure of the stream (rather than its progress).
bool is_srt_failure_text(const QString& text);

class SRTReceiverThread : public stream::StreamReceiverThread {
    Q_OBJECT
public:
    // `worker_kind` names the worker started (tests script it).
    explicit SRTReceiverThread(QObject* parent = nullptr, std::string worker_kind = SRT_WORKER_KIND);
    ~SRTReceiverThread() override;

    // MD5 of the JSON array [protocol, srt.host, srt.port, srt.mode, srt.passphrase] (each as
    // stored, "" when absent), as 32 lower-case hexadecimal digits.
    static QString cfg_hash(const core::Json& cfg);

protected:
    QString _cfg_hash(const core::Json& cfg) const override { return cfg_hash(cfg); }
    core::Json _config_message(const core::Json& cfg) const override;
    void _on_worker_exited() override;
    bool _handle_status_item(const core::Json& item) override;
    std::string _log_subject(const core::Json& cfg) const override;
};

}  // namespace spotwright::video::srt
