// The settings page's wording of receiver and PTZ controller reports: which status texts and event messages
// are errors and how they read for the operator, and the masking every shown or logged text passes.
#pragma once

#include <QString>

namespace spotwright::ui::qml_shell {

// A finished failure message of the RTSP receiver: one of its headlines begins it (exact prefixes,
// after trimming).
bool is_terminal_rtsp_startup_error(const QString& text);
// The operator message for a receiver text, or the empty text when it is a plain status.
QString format_source_error(const QString& text);
// The same for the receiver of a `protocol` source: the connection headlines name the stream as
// its kind does (core/video_source_kinds.h: SRT for "srt") and RTSP for any other.
QString format_source_error(const QString& text, const QString& protocol);
// The one line that tells a receiver failure at a glance (a tile's badge): the headline of its
// operator message, or the receiver's own words where that headline would only say "Video source
// error." (they name what is missing); masked; empty for a plain status.
QString source_failure_line(const QString& text, const QString& protocol);
// The operator message for a PTZ controller status, or the empty text for a success or state text.
QString format_ptz_error(const QString& text);
// The text with every URL password and every `passphrase=` value replaced by "***".
QString mask_source_secrets(const QString& text);

}  // namespace spotwright::ui::qml_shell
