#include "video/stream/module/ffmpeg_input.h"

#include "video/stream/module/own_rtsp.h"
#include "video/stream/module/steady_time.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace spotwright::video::stream {

namespace {

constexpr int MAX_W = 1920;
constexpr int MAX_H = 1080;

struct DictGuard {
    AVDictionary* dict = nullptr;
    ~DictGuard() { av_dict_free(&dict); }
};

AVDictionary* make_dict(const OptionList& options) {
    AVDictionary* dict = nullptr;
    for (const auto& [key, value] : options) av_dict_set(&dict, key.c_str(), value.c_str(), 0);
    return dict;
}

std::vector<std::string> keys_of(const AVDictionary* dict) {
    std::vector<std::string> keys;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(dict, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr)
        keys.emplace_back(entry->key);
    return keys;
}

class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(int code) : std::runtime_error(ffmpeg_error_text(code)) {}
};

}  // namespace

std::string ffmpeg_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, text, sizeof text) < 0) return "Error number " + std::to_string(code) + " occurred";
    return text;
}

std::pair<int, int> fit_size(int w, int h) {
    if (w <= MAX_W && h <= MAX_H) return {w, h};
    const double scale = std::min(static_cast<double>(MAX_W) / w, static_cast<double>(MAX_H) / h);
    return {static_cast<int>(w * scale), static_cast<int>(h * scale)};
}

FfmpegInput::FfmpegInput(AVFormatContext* format, AVCodecContext* decoder, int stream_index)
    : _format(format), _decoder(decoder), _stream_index(stream_index) {}

FfmpegInput::~FfmpegInput() {
    close();
}

void FfmpegInput::close() {
    if (_decoder != nullptr) avcodec_free_context(&_decoder);
    if (_format != nullptr) avformat_close_input(&_format);
}

int FfmpegInput::read_packet(AVPacket* packet) {
    while (true) {
        const int code = av_read_frame(_format, packet);
        if (code == AVERROR(EAGAIN)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (code < 0) return code;
        if (packet->stream_index == _stream_index) return 0;
        av_packet_unref(packet);
    }
}

AVCodecContext* open_video_decoder(const AVCodecParameters* parameters, const AVRational& time_base,
                                   const OpenOptions& options, std::vector<std::string>& unused) {
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (codec == nullptr) throw OpenError(ffmpeg_error_text(AVERROR_DECODER_NOT_FOUND));
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    if (decoder == nullptr) throw OpenError(ffmpeg_error_text(AVERROR(ENOMEM)));
    try {
        int code = avcodec_parameters_to_context(decoder, parameters);
        if (code < 0) throw OpenError(ffmpeg_error_text(code));
        decoder->pkt_timebase = time_base;
        if (options.low_latency) {
            decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
            decoder->thread_count = 1;
            decoder->thread_type = 0;
        }
        DictGuard decoder_options{make_dict(options.decoder)};
        code = avcodec_open2(decoder, codec, &decoder_options.dict);
        unused = keys_of(decoder_options.dict);
        if (code < 0) throw OpenError(ffmpeg_error_text(code));
    } catch (...) {
        avcodec_free_context(&decoder);
        throw;
    }
    return decoder;
}

std::unique_ptr<Input> FfmpegOpener::open(const std::string& url, const OpenOptions& options) {
    _unused_format.clear();
    _unused_decoder.clear();
    _opened_own_rtsp = false;
    if (_allow_own_rtsp && options.own_rtsp) {
        if (auto input = open_own_rtsp(url, options, _unused_decoder)) {
            _opened_own_rtsp = true;
            return input;
        }
    }
    AVFormatContext* format = nullptr;
    DictGuard format_options{make_dict(options.format)};
    const AVInputFormat* input_format = nullptr;
    if (!options.input_format.empty()) {
        input_format = av_find_input_format(options.input_format.c_str());
        if (input_format == nullptr) throw OpenError(ffmpeg_error_text(AVERROR_DEMUXER_NOT_FOUND));
    }
    int code = avformat_open_input(&format, url.c_str(), input_format, &format_options.dict);
    _unused_format = keys_of(format_options.dict);
    if (code < 0) throw OpenError(ffmpeg_error_text(code));
    auto input = std::make_unique<FfmpegInput>(format, nullptr, -1);
    const auto first_video = [format] {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return static_cast<int>(i);
        }
        return -1;
    };
    int index = first_video();
    if (options.probe_streams || index < 0 ||
        format->streams[index]->codecpar->codec_id == AV_CODEC_ID_NONE) {
        code = avformat_find_stream_info(format, nullptr);
        if (code < 0) throw OpenError(ffmpeg_error_text(code));
        index = first_video();
    }
    if (index < 0) throw OpenError(NO_VIDEO_STREAM_TEXT);
    AVCodecContext* decoder = open_video_decoder(format->streams[index]->codecpar,
                                                 format->streams[index]->time_base, options, _unused_decoder);
    input->set_decoder(decoder, index);
    return input;
}

std::unique_ptr<Drainer> FfmpegOpener::start_drainer(Input& input, std::function<void()> wake) {
    auto* decodable = dynamic_cast<DecoderInput*>(&input);
    if (decodable == nullptr || decodable->decoder() == nullptr) throw OpenError("Input is not open");
    return std::make_unique<FrameDrainer>(*decodable, std::move(wake));
}

namespace {

// Whether a picture's levels span 0-255: tagged full range, or in a pixel format that is (a JPEG
// picture's).
bool full_range(const AVFrame& picture) {
    if (picture.color_range == AVCOL_RANGE_JPEG) return true;
    switch (picture.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return false;
    }
}

// The YUV matrix a picture was coded with, as swscale names its coefficients: the one its stream
// is tagged with (most HD cameras tag BT.709), BT.601 where it says none.
int matrix_of(const AVFrame& picture) {
    switch (picture.colorspace) {
        case AVCOL_SPC_BT709:
            return SWS_CS_ITU709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL:
            return SWS_CS_BT2020;
        case AVCOL_SPC_SMPTE240M:
            return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC:
            return SWS_CS_FCC;
        default:
            return SWS_CS_DEFAULT;
    }
}

// The converter of one picture geometry, kept while the geometry stays.
class Converter {
public:
    ~Converter() { sws_freeContext(_context); }

    void convert(const AVFrame* picture, int out_w, int out_h, std::uint8_t* out) {
        // H.264 and H.265 are limited range unless their pictures say otherwise: only a picture
        // tagged full range keeps its levels; an untagged one is expanded.
        const int src_range = full_range(*picture) ? 1 : 0;
        const int matrix = matrix_of(*picture);
        const auto format = static_cast<AVPixelFormat>(picture->format);
        if (_context == nullptr || picture->width != _w || picture->height != _h || format != _format ||
            src_range != _range || matrix != _matrix || out_w != _out_w || out_h != _out_h) {
            sws_freeContext(_context);
            // Bilinear and without accurate rounding: that keeps swscale's fast same-size converters.
            _context = sws_getContext(picture->width, picture->height, format, out_w, out_h, AV_PIX_FMT_BGRA,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (_context == nullptr) throw std::runtime_error("no converter for this picture");
            // The output's coefficients matter only for a YUV output; BGRA takes the input's.
            const int* coefficients = sws_getCoefficients(matrix);
            sws_setColorspaceDetails(_context, coefficients, src_range, coefficients, 1, 0, 1 << 16, 1 << 16);
            _matrix = matrix;
            _w = picture->width;
            _h = picture->height;
            _format = format;
            _range = src_range;
            _out_w = out_w;
            _out_h = out_h;
        }
        std::uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int strides[4] = {out_w * 4, 0, 0, 0};
        const int rows =
            sws_scale(_context, picture->data, picture->linesize, 0, picture->height, planes, strides);
        if (rows <= 0) throw std::runtime_error("picture conversion failed");
    }

private:
    SwsContext* _context = nullptr;
    int _w = 0, _h = 0, _range = -1, _matrix = -1, _out_w = 0, _out_h = 0;
    AVPixelFormat _format = AV_PIX_FMT_NONE;
};

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

}  // namespace

// Shared by the drainer and its thread, which outlives a drainer that could not stop it. The decode
// thread keeps the newest decoded picture; the worker loop takes it and converts it straight into
// the frame block, so only the pictures that are shown are converted.
struct FrameDrainer::State {
    std::mutex lock;  // guards newest, newest_w, newest_h, newest_capture_ns, ended
    FramePtr newest;
    int newest_w = 0;
    int newest_h = 0;
    std::int64_t newest_capture_ns = 0;
    bool ended = false;
    std::condition_variable ended_cv;
    std::atomic<bool> running{true};
    std::atomic<bool> error{false};
    // When the input last gave a packet (steady-clock nanoseconds; 0: never).
    std::atomic<std::int64_t> last_packet_ns{0};
    std::atomic<bool> undecodable{false};
    // The decode thread's own: since when packets have come without a whole picture, and the
    // failures since.
    std::int64_t broken_since_ns = 0;
    int failures = 0;
    // Of the packets since then, how many came and how many the decoder refused outright.
    int window_packets = 0;
    int window_refused = 0;
    int clean_run = 0;  // pictures without a failure in a row
    // Used by the loop's thread only (through the pictures it takes).
    Converter converter;
    // Set at construction; called by the decode thread only.
    std::function<void()> wake;
};

namespace {

// A taken picture; converting it marks the drainer failed when swscale refuses it.
class DecodedPicture final : public PendingPicture {
public:
    DecodedPicture(std::shared_ptr<FrameDrainer::State> state, FramePtr frame, int w, int h)
        : _state(std::move(state)), _frame(std::move(frame)), _w(w), _h(h) {}
    bool write_bgra(std::uint8_t* out) override {
        try {
            _state->converter.convert(_frame.get(), _w, _h, out);
            return true;
        } catch (...) {
            _state->error.store(true);
            return false;
        }
    }

private:
    std::shared_ptr<FrameDrainer::State> _state;
    FramePtr _frame;
    int _w, _h;
};

struct PacketFrame {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~PacketFrame() {
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

constexpr std::int64_t UNDECODABLE_AFTER_NS =
    static_cast<std::int64_t>(FrameDrainer::UNDECODABLE_AFTER_SECS * 1e9);

void mark_if_undecodable(FrameDrainer::State& state, std::int64_t now_ns) {
    if (state.failures < FrameDrainer::UNDECODABLE_FAILURES ||
        now_ns - state.broken_since_ns < UNDECODABLE_AFTER_NS)
        return;
    // The loop is woken to tell it.
    if (!state.undecodable.exchange(true) && state.wake) state.wake();
}

// A packet the decoder refused, or a picture it decoded with errors, at `now_ns`.
void note_failure(FrameDrainer::State& state, std::int64_t now_ns) {
    ++state.failures;
    state.clean_run = 0;
    mark_if_undecodable(state, now_ns);
}

// A packet that reached the decoder at `now_ns`: how long the stream has gone without a whole
// picture counts from the first packet after the last one.
void note_packet(FrameDrainer::State& state, std::int64_t now_ns) {
    if (state.broken_since_ns == 0) state.broken_since_ns = now_ns;
    ++state.window_packets;
    mark_if_undecodable(state, now_ns);
}

// A packet the decoder refused outright. A link that loses packets leaves the decoder pictures with
// parts missing, which it conceals; data that is not the stream's gets many refused.
void note_refused(FrameDrainer::State& state, std::int64_t now_ns) {
    ++state.window_refused;
    note_failure(state, now_ns);
}

// Whether the decoder refused so many of the packets since the last whole picture that a picture it
// finds no fault in is likely junk that happened to decode.
bool refuses_much(const FrameDrainer::State& state) {
    return state.window_refused >= FrameDrainer::UNDECODABLE_FAILURES &&
           state.window_refused * FrameDrainer::REFUSED_SHARE >= state.window_packets;
}

// False when the drainer was stopped: the picture is dropped and the loop ends. `arrived_ns` is when
// the packet that completed the picture was read. A picture decoded with errors is shown (the
// decoder concealed a loss) unless the stream has become undecodable.
bool deliver(FrameDrainer::State& state, AVFrame* picture, std::int64_t arrived_ns) {
    if (!state.running.load()) return false;
    if (picture->decode_error_flags != 0 || (picture->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        note_failure(state, arrived_ns);
        if (state.undecodable.load()) return true;
    } else {
        // Junk now and then decodes without an error the decoder sees: an undecodable stream is
        // taken for whole again only after a run of pictures without a failure between them, and so
        // is one whose packets the decoder mostly refuses (its picture is shown meanwhile).
        const bool undecodable = state.undecodable.load();
        if ((undecodable || refuses_much(state)) && ++state.clean_run < FrameDrainer::RECOVERY_PICTURES) {
            if (undecodable) return true;
        } else {
            state.broken_since_ns = 0;
            state.failures = 0;
            state.window_packets = 0;
            state.window_refused = 0;
            state.clean_run = 0;
            state.undecodable.store(false);
        }
    }
    picture->color_range = full_range(*picture) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    const auto [w, h] = fit_size(picture->width, picture->height);
    if (w <= 0 || h <= 0) throw std::runtime_error("picture without size");
    FramePtr kept(av_frame_alloc());
    if (!kept) throw DecodeError(AVERROR(ENOMEM));
    av_frame_move_ref(kept.get(), picture);
    FramePtr replaced;
    {
        std::lock_guard guard(state.lock);
        replaced = std::exchange(state.newest, std::move(kept));
        state.newest_w = w;
        state.newest_h = h;
        state.newest_capture_ns = arrived_ns;
    }
    if (state.wake) state.wake();
    return true;  // `replaced` goes outside the lock
}

// A decoder's answer that ends decoding: running out of memory. Anything else it refuses is that
// packet's fault (damaged, or not the stream's at all), and the next one may decode.
void fail_if_fatal(int code) {
    if (code == AVERROR(ENOMEM)) throw DecodeError(code);
}

// Decodes until the end of the stream, an error (thrown) or a stop.
void drain(FrameDrainer::State& state, DecoderInput& input) {
    PacketFrame pf;
    if (pf.packet == nullptr || pf.frame == nullptr) throw DecodeError(AVERROR(ENOMEM));
    AVCodecContext* decoder = input.decoder();
    std::int64_t arrived_ns = steady_ns();
    auto receive_all = [&]() -> bool {
        while (true) {
            const int code = avcodec_receive_frame(decoder, pf.frame);
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                fail_if_fatal(code);
                return true;
            }
            const bool go_on = deliver(state, pf.frame, arrived_ns);
            av_frame_unref(pf.frame);
            if (!go_on) return false;
        }
    };
    while (true) {
        const int code = input.read_packet(pf.packet);
        arrived_ns = steady_ns();
        if (const std::int64_t arrival = input.packet_arrival_ns(); code == 0 && arrival > 0)
            arrived_ns = std::min(arrived_ns, arrival);
        if (code == AVERROR(EAGAIN)) {
            if (!state.running.load()) return;
            continue;
        }
        if (code == AVERROR_EOF) {
            avcodec_send_packet(decoder, nullptr);
            receive_all();
            return;
        }
        if (code < 0) throw DecodeError(code);
        state.last_packet_ns.store(arrived_ns);
        note_packet(state, arrived_ns);
        const int sent = avcodec_send_packet(decoder, pf.packet);
        av_packet_unref(pf.packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            fail_if_fatal(sent);
            note_refused(state, arrived_ns);
        }
        if (!receive_all()) return;
    }
}

}  // namespace

FrameDrainer::FrameDrainer(DecoderInput& input, std::function<void()> wake)
    : _state(std::make_shared<State>()) {
    _state->wake = std::move(wake);
    _thread = std::thread([state = _state, &input] {
        try {
            drain(*state, input);
        } catch (...) {
            state->error.store(true);
        }
        {
            std::lock_guard guard(state->lock);
            state->ended = true;
            state->ended_cv.notify_all();
        }
        if (state->wake) state->wake();
    });
}

FrameDrainer::~FrameDrainer() {
    _state->running.store(false);
    bool ended = false;
    {
        std::lock_guard guard(_state->lock);
        ended = _state->ended;
    }
    // A thread that has ended decoding has only its last wake-up call left, which may use what the
    // owner frees next: it is waited for. One still inside the input (stop() answered false, and the
    // worker ends instead) is left to the process's end with the state it shares.
    if (ended)
        _thread.join();
    else
        _thread.detach();
}

std::optional<BgraFrame> FrameDrainer::read() {
    FramePtr frame;
    int w = 0, h = 0;
    std::int64_t capture_ns = 0;
    {
        std::lock_guard guard(_state->lock);
        frame = std::move(_state->newest);
        w = _state->newest_w;
        h = _state->newest_h;
        capture_ns = _state->newest_capture_ns;
    }
    if (!frame) return std::nullopt;
    return BgraFrame{w, h, {}, std::make_shared<DecodedPicture>(_state, std::move(frame), w, h), capture_ns};
}

bool FrameDrainer::has_error() const {
    return _state->error.load();
}

double FrameDrainer::seconds_since_packet() const {
    const std::int64_t last = _state->last_packet_ns.load();
    if (last == 0) return std::numeric_limits<double>::infinity();
    return static_cast<double>(steady_ns() - last) / 1e9;
}

bool FrameDrainer::undecodable() const {
    return _state->undecodable.load();
}

bool FrameDrainer::stop(double timeout) {
    _state->running.store(false);
    std::unique_lock guard(_state->lock);
    return _state->ended_cv.wait_for(guard, std::chrono::duration<double>(std::max(0.0, timeout)),
                                     [&] { return _state->ended; });
}

}  // namespace spotwright::video::stream
