/*
 * Turns the host, port, mode and passphrase of a control message into an open SRT input, and
 * closes that input when the source changes or an attempt fails. _configure stores the values and
 * drops the old stream; _open checks them through srt_target, then opens the url directly or reads
 * the pipe of an external ffmpeg process. A failed attempt becomes a status text and a wait in
 * _backoff, so _open returns false just when _close_stream does. In that case _proc stays set, and
 * the destructor relies on this.
 */
#include "video/stream/module/srt_worker.h"

#include "core/text.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace spotwright::video::stream {

namespace {

bool valid_port(const std::string& port) {
    // The limit of five characters keeps std::stoi within int range, so it cannot throw. Leading
    // zeros pass ("00080" gives 80), while "65536" fails the range check.
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

bool valid_host_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    std::size_t start = 0;
    // The bound includes host.size() so that a trailing dot yields an empty last label and is
    // refused. For "cam.local" (9 characters) start takes the values 0, 4 and 10, and 10 ends the
    // loop.
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (const unsigned char c : label) {
            if (std::isalnum(c) == 0 && c != '-') return false;
        }
        start = end + 1;
    }
    return true;
}

// The host as it stands in a url: an IPv6 literal in brackets. Empty when it is not an address.
std::string url_host(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    std::string bare = host;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return "[" + bare + "]";
    // Brackets may hold nothing but an IPv6 literal, so "[cam]" ends here with an empty result
    // instead of being tried as a name.
    if (bare != host) return {};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) return host;
    return valid_host_name(host) ? host : std::string();
}

// The srt mode that `mode` selects: listener and rendezvous as written, anything else caller.
std::string srt_mode_of(const std::string& mode) {
    return mode == "listener" || mode == "rendezvous" ? mode : "caller";
}

std::string masked(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    // The search resumes behind the three asterisks just written. Otherwise a secret that itself
    // consists of asterisks would be found again in its own replacement and the loop would not
    // end.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
        text.replace(at, secret.size(), "***");
    }
    return text;
}

}  // namespace

SrtTarget srt_target(const std::string& host, const std::string& port, const std::string& mode,
                     const std::string& passphrase) {
    if (!valid_port(port)) throw OpenError("SRT port must be a whole number from 1 to 65535");
    const std::string srt_mode = srt_mode_of(mode);
    SrtTarget target;
    // A listener binds to all local IPv4 interfaces, so the host is neither used nor checked and
    // may be empty.
    if (srt_mode == "listener") {
        target.url = "srt://0.0.0.0:" + port;
    } else {
        const std::string address = url_host(host);
        if (address.empty()) throw OpenError("SRT host must be an IP address or a host name");
        target.url = "srt://" + address + ":" + port;
    }
    // The mode must stay the first entry: _open reads it back as format[0] when it builds the url
    // for the external ffmpeg.
    target.options.format = {{"mode", srt_mode}, {"latency", std::to_string(SRT_LATENCY_US)}};
    if (!passphrase.empty()) {
        target.options.format.insert(target.options.format.end(),
                                     {{"passphrase", passphrase}, {"pbkeylen", SRT_PBKEYLEN}});
    }
    target.options.format.emplace_back("transtype", "live");
    return target;
}

// Video is passed on without re-encoding and audio is dropped. The MPEG-TS output goes to standard
// output (pipe:1), the end that _open reads from, so the muxer named here must match the
// input_format set there.
std::vector<std::string> external_ffmpeg_args(const std::string& program, const std::string& url) {
    return {program,     "-loglevel", "fatal",          "-fflags", "nobuffer", "-flags", "low_delay",
            "-i",        url,         "-c:v",           "copy",    "-an",      "-f",     "mpegts",
            "-muxdelay", "0",         "-flush_packets", "1",       "pipe:1"};
}

bool ffmpeg_has_srt() {
    void* opaque = nullptr;
    // opaque carries the position in the list from call to call; the 0 asks for input protocols,
    // and a null name marks the end.
    while (const char* name = avio_enum_protocols(&opaque, 0)) {
        if (std::strcmp(name, "srt") == 0) return true;
    }
    return false;
}

SrtWorker::SrtWorker(WorkerChannel& channel, Opener& opener, Clock& clock, ExternalReader& reader,
                     std::function<bool()> check_av_srt)
    : DecodingLoop(channel, opener, clock), _reader(reader), _probe_srt(std::move(check_av_srt)) {}

SrtWorker::~SrtWorker() {
    // A drainer still held here means its thread did not stop. Releasing _proc to the kept list
    // prevents the member's destruction from closing a pipe that thread may be reading.
    if (_drainer) keep_until_exit(std::move(_proc));
}

void SrtWorker::_started() {
    _last_frame_time = _clock.now();
    _ch.put_text("Waiting for SRT config...");
}

bool SrtWorker::_configure(const ControlMessage& message) {
    const std::string host = core::trimmed_ascii(message.srt_host);
    const std::string port = core::trimmed_ascii(message.srt_port);
    const std::string mode = core::lowered_ascii(message.srt_mode);
    const std::string& passphrase = message.srt_passphrase;
    // The comparison uses the trimmed and lowered values, so resending the same source with other
    // spacing around the host or "Listener" for "listener" leaves a running stream alone. The
    // passphrase is compared exactly as given.
    if (host == _host && port == _port && mode == _mode && passphrase == _passphrase) return true;
    _host = host;
    _port = port;
    _mode = mode;
    _passphrase = passphrase;
    if (!_close_stream()) return false;
    _shm_overflow_warned = false;
    _ch.put_text(_port.empty() ? std::string("Waiting for SRT config...")
                               : "Connecting (SRT/" + _mode + ")...");
    return true;
}

bool SrtWorker::_check_av_srt() {
    // The answer is kept after the first call, so reconnects do not repeat the probe. An empty
    // probe function counts as no srt support.
    if (!_av_has_srt) _av_has_srt = _probe_srt ? _probe_srt() : false;
    return *_av_has_srt;
}

bool SrtWorker::_open() {
    std::string detail;
    try {
        // Checked inside the try block, so a bad port or host ends as a status text and a later
        // retry rather than leaving the loop.
        const SrtTarget target = srt_target(_host, _port, _mode, _passphrase);
        if (_check_av_srt()) {
            _container = _opener.open(target.url, target.options);
        } else {
            const std::optional<std::string> program = _reader.find_ffmpeg_with_srt();
            // Its command line is readable by every local user: a passphrase never goes there.
            const char* refusal = !program               ? SRT_MISSING_TEXT
                                  : !_passphrase.empty() ? SRT_ENCRYPTED_EXTERNAL_TEXT
                                                         : nullptr;
            if (refusal != nullptr) {
                _ch.put_text(refusal);
                // A refusal waits like a failed open and returns true, so the loop goes on and a
                // new configuration can still change the outcome.
                _backoff();
                return true;
            }
            const std::string& mode = target.options.format[0].second;
            const std::string url =
                target.url + "?mode=" + mode + "&latency=" + std::to_string(SRT_LATENCY_US);
            // Stored in the member before the pipe is opened: if that open throws, _close_stream
            // below finds the process and ends it.
            _proc = _reader.start(*program, external_ffmpeg_args(*program, url));
            OpenOptions options;
            options.input_format = "mpegts";
            options.format = {{"probesize", "32768"}, {"analyzeduration", "0"}};
            _container = _opener.open("pipe:" + std::to_string(_proc->output_fd()), options);
        }
        const std::string addr = (_mode == "listener" ? std::string("0.0.0.0") : _host) + ":" + _port;
        _ch.put_text("Connected (SRT/" + _mode + "): " + addr);
        _last_frame_time = _clock.now();
        // The next loss starts again from the shortest wait, 1 second.
        _attempt = 0;
        _start_decoding();
        return true;
    } catch (const std::exception& error) {
        detail = error.what();
    } catch (...) {
        detail = "Unknown error";
    }
    _ch.put_text("Failed to open SRT stream. Retrying... (" + masked(detail, _passphrase) + ")");
    if (!_close_stream()) return false;
    _backoff();
    return true;
}

bool SrtWorker::_close_stream() {
    if (_proc) {
        // The reader's end closes the pipe, which ends a decode thread waiting for data. An ffmpeg
        // stuck on a vanished peer takes seconds over a terminate, longer than the decode thread's
        // wait: it is killed when it has not ended within a short wait.
        try {
            _proc->terminate();
            if (!_proc->wait(SRT_PROCESS_WAIT_SECS)) _proc->kill();
        } catch (...) {
        }
    }
    // On false the decode thread is still running, so _proc is left in place and its pipe stays
    // open.
    if (!DecodingLoop::_close_stream()) return false;
    if (_proc) {
        try {
            // Second chance for a process that was killed or failed to end above: each wait is
            // bounded, so closing cannot hang on it.
            if (!_proc->exited() && !_proc->wait(SRT_PROCESS_WAIT_SECS)) {
                _proc->kill();
                _proc->wait(SRT_PROCESS_WAIT_SECS);
            }
        } catch (...) {
        }
    }
    _proc.reset();
    return true;
}

void SrtWorker::_backoff() {
    // The wait doubles from 1 second: 1, 2, 4, 8, 16, 32, then 60, because 64 exceeds the maximum.
    // Capping the exponent at 16 keeps the power small however long the retries go on.
    _clock.sleep(std::min(std::ldexp(1.0, std::min(_attempt, 16)), SRT_MAX_BACKOFF_SECS));
    _attempt += 1;
}

void SrtWorker::_report_loss(const char* message) {
    _ch.put_text(message);
}

void SrtWorker::_report_stuck_decoder() {
    _ch.put_text(DECODER_STALLED_TEXT);
}

}  // namespace spotwright::video::stream
