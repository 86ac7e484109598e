#include "video/feed_manager.h"

#include <QString>
#include <string>

#include "core/py_convert.h"

namespace spotwright::video {

namespace {

// The value as text, an absent or empty one as the empty text, trimmed of blanks.
QString text_of(const core::Json* value) {
    if (value == nullptr || !core::py_truth(*value)) return QString();
    switch (value->type()) {
        case core::Json::Type::String:
            return QString::fromStdString(value->as_string()).trimmed();
        case core::Json::Type::Bool:
            return QStringLiteral("true");
        case core::Json::Type::Int:
            return QString::number(value->as_int());
        case core::Json::Type::Double:
            return QString::fromStdString(core::format_json_double(value->as_double()));
        default:
            return QString::fromStdString(core::dump_json(*value)).trimmed();
    }
}

// The sub-record the protocol reads: an empty one when absent or empty.
const core::Json& sub_record(const core::Json& cfg, std::string_view key) {
    static const core::Json EMPTY = core::Json::object();
    const core::Json* value = cfg.find(key);
    if (value == nullptr || !core::py_truth(*value)) return EMPTY;
    if (!value->is_object()) {
        throw SourceSettingsError("video_feed." + std::string(key) + " must be a record, not " +
                                  std::string(value->type_name()));
    }
    return *value;
}

bool counts(const core::Json& record, std::string_view key) {
    return !text_of(record.find(key)).isEmpty();
}

}  // namespace

bool source_ready(const core::Json& cfg) {
    if (!cfg.is_object()) return false;
    // The protocol is lower-cased but not trimmed: " ndi" names no known protocol.
    const core::Json* protocol_value = cfg.find("protocol");
    QString protocol;
    if (protocol_value != nullptr && core::py_truth(*protocol_value)) {
        protocol = protocol_value->is_string() ? QString::fromStdString(protocol_value->as_string())
                                               : text_of(protocol_value);
    }
    protocol = protocol.toLower();
    if (protocol == QLatin1String("ndi")) return counts(sub_record(cfg, "ndi"), "source_name");
    if (protocol == QLatin1String("rtsp")) return counts(sub_record(cfg, "rtsp"), "url");
    if (protocol == QLatin1String("srt")) {
        const core::Json& srt = sub_record(cfg, "srt");
        if (!counts(srt, "port")) return false;
        QString mode = text_of(srt.find("mode")).toLower();
        if (mode.isEmpty()) mode = QStringLiteral("caller");
        if (mode == QLatin1String("listener")) return true;
        return counts(srt, "host");
    }
    if (protocol == QLatin1String("camera")) {
        const core::Json& camera = sub_record(cfg, "camera");
        return counts(camera, "device_id") || counts(camera, "name");
    }
    return false;
}

}  // namespace spotwright::video
