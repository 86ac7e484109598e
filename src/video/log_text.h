// The text of a QString in the video area's log lines.
#pragma once

#include <QString>
#include <string>

namespace spotwright::video {

// The text as UTF-8, for a log line's format arguments.
inline std::string str(const QString& text) {
    return text.toStdString();
}

}  // namespace spotwright::video
