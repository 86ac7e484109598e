// A camera stand-in on 127.0.0.1 that speaks just enough RTSP to go wrong in one chosen way, for
// the tests of what the program makes of it. Each connection is served on a thread of its own; the
// description it hands out names one H.264 stream with no parameter sets, so nothing it sends ever
// decodes.
#pragma once

#include <memory>
#include <string>

namespace spotwright::test {

enum class PeerFault {
    Status,            // every request answered with one status line (`status`), echoing its CSeq
    RandomBytes,       // the first request answered with bytes no RTSP message begins with
    AbsurdLength,      // the first request answered 200 with a Content-Length of 99999999
    NoVideo,           // DESCRIBE answered with a description that has audio only
    NoTransport,       // SETUP answered 200 with a Transport that names no RTP profile
    MissingTransport,  // SETUP answered 200 without any Transport
    JunkInterleaved,   // a whole session over TCP whose channel 0 then carries bytes that are no RTP
};

class RtspJunkPeer {
public:
    // `status` is the status line of PeerFault::Status ("404 Not Found", "401 Unauthorized").
    explicit RtspJunkPeer(PeerFault fault, std::string status = {});
    ~RtspJunkPeer();
    RtspJunkPeer(const RtspJunkPeer&) = delete;
    RtspJunkPeer& operator=(const RtspJunkPeer&) = delete;

    int port() const;
    // rtsp://admin:secret@127.0.0.1:<port>/cam
    std::string url() const;
    // The requests it has answered so far, and the PLAY requests among them.
    int requests() const;
    int plays() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace spotwright::test
