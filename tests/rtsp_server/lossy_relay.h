// An RTSP relay on 127.0.0.1 in front of an RTSP server, standing for a lossy link between a camera
// and the program (a busy switch, a wireless bridge). It passes each RTSP connection through and
// carries a UDP session's RTP and RTCP between server and client on UDP ports of its own, which its
// SETUP answers name as the server's: a client sees the relay as the camera. RTP packets towards
// the client are lost at random at the rate given, from a seeded generator (one per session, so a
// run repeats), and junk can be sent from the stream's port; the stream itself can leave from a
// port the answers do not name. Interleaved (TCP) sessions pass through untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spotwright::test {

struct LossyRelayOptions {
    // The share of RTP packets towards the client that are lost, 0 to 1.
    double loss = 0.0;
    std::uint32_t seed = 1;
    // Loses a packet by its RTP sequence number and the seed, so that every session of a shared
    // stream loses the same packets (two clients compared on one link); else each session draws
    // its losses from a generator of its own.
    bool same_loss_for_every_session = false;
    // Leaves the ssrc parameter out of the SETUP answers, as cameras that do not name theirs.
    bool strip_ssrc = false;
    // Sends the RTP towards the client from another port than the one its SETUP answer names, as
    // cameras whose streams leave from a port of their own.
    bool rtp_from_another_port = false;
    // Holds the camera's RTP towards a client back for this long after the session's SETUP answer
    // (a camera slow to begin): what comes meanwhile is not passed on.
    int camera_delay_ms = 0;
    // Scrambles what the camera's RTP packets carry past the first two bytes of their payload (the
    // NAL unit or fragment headers stay): a camera whose data arrives but does not decode.
    bool scramble_payload = false;
};

// A second RTP sender on the camera's address: a stream of its own (a 160 × 120 magenta picture,
// H.264 in order under one SSRC, payload type 96) towards every UDP session's client port, from the
// moment the session's SETUP answer names that port.
struct StrayStreamOptions {
    // From the RTP port the SETUP answer names (else from a port of its own).
    bool from_named_port = false;
    // Under the SSRC the server's answer named (else one of its own).
    bool named_ssrc = false;
};

class LossyRtspRelay {
public:
    // Relays to the RTSP server on 127.0.0.1:`server_port`.
    explicit LossyRtspRelay(int server_port, LossyRelayOptions options = {});
    ~LossyRtspRelay();
    LossyRtspRelay(const LossyRtspRelay&) = delete;
    LossyRtspRelay& operator=(const LossyRtspRelay&) = delete;

    int port() const;
    // rtsp://<user>:<password>@127.0.0.1:<relay port>/cam, the credentials as given.
    std::string url(const std::string& user, const std::string& encoded_password) const;

    // A UDP session set up through the relay: the client's RTP port, the relay's RTP port the
    // client's answer names as the server's (the packets' source, unless rtp_from_another_port),
    // and the SSRC the server's answer named (0 when none; kept here when the relay left it out of
    // the client's answer).
    struct Session {
        int client_rtp_port = 0;
        int relay_rtp_port = 0;
        std::uint32_t ssrc = 0;
    };
    // Every UDP session set up so far, in the order of their SETUP answers.
    std::vector<Session> sessions() const;
    // RTP packets towards clients: passed on, and lost on purpose.
    std::int64_t packets_relayed() const;
    std::int64_t packets_lost() const;

    // Sends junk RTP (junk_peer.h) to each UDP session's client from the session's stream port,
    // under an SSRC that is not the stream's, at about `per_second` datagrams (0: none): a second
    // sender on the camera's own port.
    void flood_from_stream_port(int per_second);
    std::int64_t junk_sent() const;

    // Holds every session's camera RTP towards its client back while `paused` (a camera that stops
    // sending for a while): what comes meanwhile is not passed on.
    void pause_camera(bool paused);

    // Starts the second sender (an ffmpeg process feeding the relay); it goes on until the relay
    // ends. Its datagrams sent so far.
    void start_stray_stream(StrayStreamOptions options);
    std::int64_t stray_sent() const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace spotwright::test
