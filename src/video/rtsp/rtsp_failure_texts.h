// The operator's words for an RTSP feed that does not play: one headline per cause, chosen from the
// failure's own description (FFmpeg's words, or the own client's), and the line that says when the
// next try comes. The receiver writes them; the tile and the settings page show them as they are.
#pragma once

#include <QString>
#include <array>

namespace spotwright::video::rtsp {

inline constexpr const char* AUTH_FAILED_TEXT = "RTSP authentication failed: wrong user name or password.";
inline constexpr const char* NOT_FOUND_TEXT = "RTSP stream not found: check the stream path.";
inline constexpr const char* FORBIDDEN_TEXT = "RTSP stream forbidden: the camera refuses it to this user.";
inline constexpr const char* TIMED_OUT_TEXT = "RTSP connection timed out: no answer from that address.";
inline constexpr const char* REFUSED_TEXT = "RTSP connection was refused: no camera service on that port.";
inline constexpr const char* NOT_RTSP_TEXT = "The camera answered something that is not RTSP.";
inline constexpr const char* NO_PICTURE_TEXT = "Connected, but no picture from the camera.";
inline constexpr const char* NO_VIDEO_TEXT = "RTSP stream has no video: check the stream path.";
inline constexpr const char* NO_TRANSPORT_TEXT =
    "The camera did not say how it sends the video: its answer names no transport.";
inline constexpr const char* NOT_OPENED_TEXT = "RTSP stream could not be opened.";
// The first connection of a configuration did not come within the start-up time-out.
inline constexpr const char* STARTUP_TIMEOUT_PREFIX = "RTSP connection timed out after ";

// Every first line a receiver's failure text begins with.
inline constexpr std::array FAILURE_HEADLINES{AUTH_FAILED_TEXT, NOT_FOUND_TEXT,        FORBIDDEN_TEXT,
                                              TIMED_OUT_TEXT,   REFUSED_TEXT,          NOT_RTSP_TEXT,
                                              NO_PICTURE_TEXT,  NO_VIDEO_TEXT,         NO_TRANSPORT_TEXT,
                                              NOT_OPENED_TEXT,  STARTUP_TIMEOUT_PREFIX};

// The headline for a failure's own description, by the first cause whose words it holds (any
// letter case): refused credentials, a missing stream, a forbidden one, a time-out, a refused
// connection, an answer that is not RTSP, a stream without video, a camera that names no
// transport for it; else NOT_OPENED_TEXT.
QString failure_headline(const QString& detail);

// What a failure text says of the next try: "Trying again in N s." after a failure that a wait may
// mend, "Trying again every N s." after one that only a change mends (tried now and then all the
// same).
QString retry_line(double delay_s, bool slow);
// The retry line of a failure that waits, `left_s` before its next try: "Trying again in N s." (N
// rounded up), "Trying again now…" once the time has come. Whether `line` is one of these.
QString retry_count_down_line(double left_s);
bool is_retry_count_down_line(const QString& line);

}  // namespace spotwright::video::rtsp
