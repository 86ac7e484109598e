// The low-latency RTSP path: the own RTSP session and RTP depacketiser in front of FFmpeg's
// decoder, so a picture is decoded as soon as its last packet has arrived.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "video/stream/module/worker_loop_api.h"

namespace spotwright::video::stream {

// Opens `url` with the own RTSP client over the transport the options name (`rtsp_transport` of
// the demuxer options, "udp" when absent), with the decoder options and low-latency settings of
// `options`; the decoder options left unused go to `unused_decoder`. Nullptr when the client does
// not take the source (another scheme, codec or transport, an answer it does not expect): the
// caller opens it with FFmpeg. Throws OpenError, in FFmpeg's words, for a failure the user is told
// of (refused, timed out, unauthorized, forbidden, not found).
std::unique_ptr<Input> open_own_rtsp(const std::string& url, const OpenOptions& options,
                                     std::vector<std::string>& unused_decoder);

}  // namespace spotwright::video::stream
