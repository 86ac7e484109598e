// The SRT stream worker's loop: takes its source from control messages, opens the stream in caller,
// listener or rendezvous mode (in-process when FFmpeg here has srt, else through an external ffmpeg
// that writes MPEG-TS to a pipe), hands it to a frame drainer, writes the newest picture into the
// frame block and reports plain status texts. It reconnects by itself with a growing wait.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "video/stream/module/decoding_loop.h"

namespace spotwright::video::stream {

inline constexpr int SRT_LATENCY_US = 20000;
inline constexpr const char* SRT_PBKEYLEN = "16";
inline constexpr double SRT_MAX_BACKOFF_SECS = 60.0;
inline constexpr double SRT_PROCESS_WAIT_SECS = 0.2;
inline constexpr const char* SRT_MISSING_TEXT =
    "SRT requires FFmpeg with libsrt. macOS: brew install ffmpeg  Windows: install FFmpeg with SRT support";
inline constexpr const char* SRT_ENCRYPTED_EXTERNAL_TEXT =
    "Encrypted SRT needs the program's FFmpeg with SRT support.";
inline constexpr const char* DECODER_STALLED_TEXT = "Decoder shutdown stalled. Restarting stream worker...";

// What one open attempt opens: the url (host and port only) and the srt options.
struct SrtTarget {
    std::string url;
    OpenOptions options;
};

// The url and options for a source; throws OpenError naming a bad port or host.
SrtTarget srt_target(const std::string& host, const std::string& port, const std::string& mode,
                     const std::string& passphrase);

// The external ffmpeg's argument vector for `url` (host, port, mode and latency only).
std::vector<std::string> external_ffmpeg_args(const std::string& program, const std::string& url);

// Whether FFmpeg in this process has the srt protocol (its protocol list, nothing is opened).
bool ffmpeg_has_srt();

// run() goes on until a stop message, or until a decode thread would not stop (then its input is
// left untouched and the caller must end the process); it returns 0.
class SrtWorker final : public DecodingLoop {
public:
    SrtWorker(WorkerChannel& channel, Opener& opener, Clock& clock, ExternalReader& reader,
              std::function<bool()> check_av_srt);
    // A decode thread that would not stop may still be reading the external reader's pipe: it stays.
    ~SrtWorker() override;

private:
    void _started() override;
    bool _configure(const ControlMessage& message) override;
    bool _has_source() const override { return !_port.empty(); }
    bool _open() override;
    void _report_loss(const char* message) override;
    void _pause_before_reconnect() override { _backoff(); }
    void _report_stuck_decoder() override;
    // The external reader is ended first: closing its pipe ends a decode thread waiting for data.
    bool _close_stream() override;

    bool _check_av_srt();
    void _backoff();

    ExternalReader& _reader;
    std::function<bool()> _probe_srt;
    std::optional<bool> _av_has_srt;
    std::string _host;
    std::string _port;
    std::string _mode = "caller";
    std::string _passphrase;
    std::unique_ptr<ExternalProcess> _proc;
    int _attempt = 0;
};

}  // namespace spotwright::video::stream
