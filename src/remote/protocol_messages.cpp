// The app-version rule and the builders of the messages a client sends.
#include <QChar>
#include <QList>
#include <QString>

#include "core/loose_values.h"
#include "core/text.h"
#include "remote/protocol.h"
#include "remote/protocol_internal.h"

namespace spotwright::remote {

namespace {

QString to_qstring(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The decimal digits of a version piece, read as one number, without leading zeros.
std::string piece_number(std::string_view piece) {
    std::string digits;
    for (const char32_t cp : to_qstring(piece).toUcs4()) {
        // Digit characters without a decimal value (superscripts) are no decimal digits here.
        if (QChar::isDigit(cp)) digits.push_back(static_cast<char>('0' + QChar::digitValue(cp)));
    }
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : digits.substr(first);
}

bool number_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

bool operator<(const VersionPair& a, const VersionPair& b) {
    if (a.major != b.major) return number_less(a.major, b.major);
    return number_less(a.minor, b.minor);
}

VersionPair detail::app_major_minor(std::string_view version) {
    const std::string text = core::strip_text(version);
    const std::string_view view(text);
    const std::size_t dot = view.find('.');
    VersionPair pair;
    pair.major = piece_number(view.substr(0, dot));
    if (dot != std::string_view::npos) {
        const std::string_view rest = view.substr(dot + 1);
        pair.minor = piece_number(rest.substr(0, rest.find('.')));
    }
    return pair;
}

bool app_versions_compatible(std::string_view a, std::string_view b) {
    return detail::app_major_minor(a) == detail::app_major_minor(b);
}

std::string version_mismatch_message(std::string_view local_version, std::string_view peer_version) {
    const bool local_is_newer =
        !(detail::app_major_minor(local_version) < detail::app_major_minor(peer_version));
    const std::string_view newer = local_is_newer ? local_version : peer_version;
    std::string text = "Version mismatch: the two ends run ";
    text.append(local_version);
    text += " and ";
    text.append(peer_version);
    text += ". Remote sessions require the same major.minor version \u2014 update the older app to ";
    text.append(newer);
    text += ".";
    return text;
}

core::JsonObject make_hello_message(std::string_view role, std::string_view password,
                                    std::string_view operator_name) {
    core::JsonObject message{
        {"type", MessageType::HELLO},
        {"role", to_qstring(core::strip_text(role)).toLower().toStdString()},
        {"protocol_version", PROTOCOL_VERSION},
        {"app_version", core::app_paths::APP_VERSION},
    };
    if (!password.empty()) message.set("password", password);
    if (std::string name = core::strip_text(operator_name); !name.empty()) message.set("operator_name", name);
    return message;
}

core::JsonObject make_list_trackers_message() {
    return core::JsonObject{{"type", MessageType::LIST_TRACKERS}};
}

core::JsonObject make_select_tracker_message(std::string_view tracker_name) {
    return core::JsonObject{{"type", MessageType::SELECT_TRACKER},
                            {"tracker", core::strip_text(tracker_name)}};
}

core::JsonObject make_tracker_move_message(double nx, double ny) {
    return core::JsonObject{{"type", MessageType::TRACKER_MOVE}, {"nx", nx}, {"ny", ny}};
}

core::JsonObject make_tracker_rise_message(const core::Json& delta) {
    return core::JsonObject{{"type", MessageType::TRACKER_RISE},
                            {"delta", static_cast<long long>(core::to_int(delta))}};
}

core::JsonObject make_video_subscribe_message(const core::Json& udp_port, bool enabled,
                                              std::string_view zone_id) {
    std::int64_t port = 0;
    if (const auto parsed = core::loose_int(udp_port)) {
        port = *parsed;
    } else {
        detail::protocol_log().debug("Could not parse udp_port {}, using 0", detail::printed(udp_port));
    }
    core::JsonObject message{
        {"type", MessageType::VIDEO_SUBSCRIBE},
        {"enabled", enabled},
        {"udp_port", static_cast<long long>(port < 0 ? 0 : port)},
    };
    if (std::string zone = core::strip_text(zone_id); !zone.empty()) message.set("zone_id", zone);
    return message;
}

}  // namespace spotwright::remote
