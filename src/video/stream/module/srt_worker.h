// The SRT stream worker's loop: takes its source from control messages, opens the stream in caller,
// listener or rendezvous mode (in-process when FFmpeg here has srt, else through an external ffmpeg
// that writes MPEG-TS to a pipe), hands it to a frame drainer, writes the newest picture into the
// frame block and reports plain status texts. It reconnects by itself with a growing wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "video/stream/module/worker_loop_api.h"
#include "video/stream/worker_api.h"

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

class SrtWorker {
public:
    SrtWorker(WorkerChannel& channel, Opener& opener, Clock& clock, ExternalReader& reader,
              std::function<bool()> check_av_srt);
    ~SrtWorker();

    // Runs until a stop message, or until a decode thread would not stop (then its input is left
    // untouched and the caller must end the process). Returns 0.
    int run();

private:
    bool _pass();
    bool _read_commands();
    bool _check_av_srt();
    // False when the worker must end.
    bool _open_attempt();
    void _write(BgraFrame& frame);
    bool _close_stream();
    void _backoff();
    bool _reconnect_after(const char* message);

    WorkerChannel& _ch;
    Opener& _opener;
    Clock& _clock;
    ExternalReader& _reader;
    std::function<bool()> _probe_srt;
    std::optional<bool> _av_has_srt;
    std::string _host;
    std::string _port;
    std::string _mode = "caller";
    std::string _passphrase;
    std::unique_ptr<Input> _container;
    std::unique_ptr<Drainer> _drainer;
    std::unique_ptr<ExternalProcess> _proc;
    std::int64_t _seq = 0;
    double _last_frame_time = 0.0;
    bool _shm_overflow_warned = false;
    int _attempt = 0;
};

}  // namespace spotwright::video::stream
