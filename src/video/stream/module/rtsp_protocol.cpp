/*
 * Turns RTSP text into values and back, holding no state between calls. The caller keeps the byte
 * buffer and hands its start to read_message, which sorts it into an answer, a request of the
 * server's own, an unfinished message or something else, and reports how many bytes to drop. The
 * other parsers then take single pieces of an answer: the session description, the Session and
 * Transport headers, the challenges. A challenge chosen by pick_challenge goes into authorization,
 * whose result the caller adds to the next request as a header before format_request writes it.
 * Malformed input comes back as an empty optional, false or a message kind, not as an exception.
 */
#include "video/stream/module/rtsp_protocol.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/percent_decoding.h"
#include "core/text.h"

namespace spotwright::video::stream::rtsp_client {

namespace {

// Takes plain decimal digits only: a sign, a space or an empty text is refused. The limit of nine
// digits keeps the sum at 999999999 or less, so an int cannot overflow. `out` is written only on
// success, so a caller's default survives a bad number.
bool parse_int(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

// Gives one part more than there are separators, empty ones included: "a;;b" becomes "a", "", "b",
// and an empty text becomes one empty part. The result therefore has at least one element, which
// is why callers may read index 0 unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Lower-case hex, two characters a byte with the leading zero kept (0x0a gives "0a"). The digest
// hashes these texts again, so a change of letter case or width would change the final response.
std::string md5_hex(const std::string& text) {
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    std::string hex;
    char two[3];
    for (const std::uint8_t byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::string base64(const std::string& text) {
    // The size macro counts the closing NUL too: 7 input bytes need 12 characters, so 13 are
    // reserved. The resize below cuts the string back to the 12 that belong to it.
    std::string out(static_cast<std::size_t>(AV_BASE64_SIZE(text.size())), '\0');
    av_base64_encode(out.data(), static_cast<int>(out.size()),
                     reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Decodes one base64 parameter set into `out` behind a start code; false when it does not decode.
bool append_parameter_set(const std::string& text, std::vector<std::uint8_t>& out) {
    const std::string trimmed = core::trimmed_ascii(text);
    // An empty entry, such as one left by a trailing comma, counts as decoded and adds nothing.
    if (trimmed.empty()) return true;
    // Base64 text is longer than what it decodes to, so a buffer of the text's own length is
    // enough.
    std::vector<std::uint8_t> bytes(trimmed.size());
    const int size = av_base64_decode(bytes.data(), trimmed.c_str(), static_cast<int>(bytes.size()));
    if (size <= 0) return false;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), bytes.begin(), bytes.begin() + size);
    return true;
}

// key=value and key="value" pairs, comma separated (a challenge's parameters).
std::vector<std::pair<std::string, std::string>> auth_params(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t i = 0;
    // Each round skips separators, reads a key up to '=' and then a quoted or bare value. For
    // `realm="cam, east", algorithm=MD5` the comma inside the quotes stays in the realm, and the
    // next round starts at the one behind the closing quote.
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) break;
        std::string key = core::lowered_ascii(core::trimmed_ascii(text.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash is dropped and the character after it taken literally, so an escaped
                // quote does not end the value.
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                value += text[i++];
            }
            // Steps over the closing quote. When the quote is missing, `i` ends up past the text's
            // end, and the loop condition stops there.
            ++i;
        } else {
            const std::size_t end = text.find(',', i);
            value =
                core::trimmed_ascii(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
            // Stops on the comma itself; the skipping at the top of the next round passes it.
            i = end == std::string::npos ? text.size() : end;
        }
        params.emplace_back(std::move(key), std::move(value));
    }
    return params;
}

}  // namespace

std::optional<RtspUrl> parse_rtsp_url(const std::string& url) {
    constexpr std::string_view SCHEME = "rtsp://";
    if (url.size() <= SCHEME.size() || core::lowered_ascii(url.substr(0, SCHEME.size())) != SCHEME)
        return std::nullopt;
    const std::string rest = url.substr(SCHEME.size());
    // The authority ends at the first '/' or '?', so a query without a path is still kept apart
    // from the host. With neither, the path becomes "/".
    const std::size_t path_at = rest.find_first_of("/?");
    std::string authority = rest.substr(0, path_at);
    const std::string path = path_at == std::string::npos ? std::string("/") : rest.substr(path_at);
    RtspUrl out;
    // The last '@' separates the credentials from the host, so a password with an unescaped '@'
    // still works. `authority` is cut down to the host part here, and request_url below relies on
    // that to stay free of credentials.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        // The first colon ends the user name, so later ones belong to the password. Splitting
        // comes before percent-decoding; otherwise an encoded colon in the user name would be
        // taken for the separator.
        const std::size_t colon = userinfo.find(':');
        const auto user = core::percent_decoded(userinfo.substr(0, colon));
        const auto password =
            core::percent_decoded(colon == std::string::npos ? std::string() : userinfo.substr(colon + 1));
        if (!user || !password) return std::nullopt;
        out.user = *user;
        out.password = *password;
        out.has_credentials = true;
    }
    std::string port_text;
    // A bracketed IPv6 literal has colons of its own, so the port is looked for only behind the
    // ']'. The host is stored without brackets, while request_url keeps them.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return std::nullopt;
        out.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            port_text = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos) port_text = authority.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    // An empty port, as in "cam:", leaves the default of 554 in place. Anything else must be a
    // number from 1 to 65535.
    if (!port_text.empty() && (!parse_int(port_text, out.port) || out.port < 1 || out.port > 65535))
        return std::nullopt;
    out.request_url = std::string(SCHEME) + authority + path;
    return out;
}

// Names and values are written as given and in the given order, without escaping. The empty line
// at the end closes the head; no body is ever written, so callers need no Content-Length.
std::string format_request(const std::string& method, const std::string& url, int cseq,
                           const Headers& headers) {
    std::string text = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    return text;
}

std::optional<std::string> Response::header(const std::string& name) const {
    const std::string wanted = core::lowered_ascii(name);
    for (const auto& [key, value] : headers) {
        // A header that is present but empty returns an empty string, which callers can tell from
        // an absent one.
        if (core::lowered_ascii(key) == wanted) return value;
    }
    return std::nullopt;
}

namespace {

constexpr std::string_view RTSP_VERSION = "RTSP/1.0";
constexpr std::size_t EXCERPT_CHARS = 40;

// The first line of `data` as the user is shown it: at most EXCERPT_CHARS characters, anything
// but printable ASCII as '?'.
std::string excerpt(const std::string& data) {
    std::string out;
    for (const char c : data) {
        if (c == '\r' || c == '\n') break;
        // Checked before adding, so a line of exactly 40 characters is shown whole and the dots
        // appear only when a 41st follows.
        if (out.size() == EXCERPT_CHARS) {
            out += "...";
            break;
        }
        out += c >= 0x20 && c < 0x7f ? c : '?';
    }
    return out;
}

Message not_rtsp(std::string why) {
    Message m;
    m.kind = Message::Kind::NotRtsp;
    m.why = "Answer is not RTSP: " + std::move(why);
    return m;
}

Message begins_wrongly(const std::string& data) {
    return not_rtsp("it begins \"" + excerpt(data) + "\"");
}

// The characters taken as part of a method name, as in GET_PARAMETER. Lower-case letters are not
// among them, so a lower-case start line is not read as a request.
bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// Headers of a head (the lines after the start line); false when one announces a body this client
// will not take, with `m` saying so.
bool read_headers(const std::vector<std::string>& lines, Headers& headers, std::size_t& body, Message& m) {
    body = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        if (colon == std::string::npos) continue;
        headers.emplace_back(core::trimmed_ascii(lines[i].substr(0, colon)),
                             core::trimmed_ascii(lines[i].substr(colon + 1)));
    }
    for (const auto& [name, value] : headers) {
        if (core::lowered_ascii(name) != "content-length") continue;
        int length = 0;
        // Checked before the caller waits for the body, so an announced length that is too large
        // or not a number is refused at once instead of filling the buffer. The first
        // Content-Length decides.
        if (!parse_int(value, length) || static_cast<std::size_t>(length) > MAX_BODY_BYTES) {
            m = not_rtsp("it announces a body of " + excerpt(value) + " bytes");
            return false;
        }
        body = static_cast<std::size_t>(length);
        break;
    }
    return true;
}

// A head that has not ended yet: more bytes may end it, unless it is already longer than any.
Message unended(const std::string& data) {
    // Without this limit a peer that never sends the empty line would keep the caller collecting
    // bytes endlessly.
    if (data.size() > MAX_HEAD_BYTES)
        return not_rtsp("its header does not end within " + std::to_string(MAX_HEAD_BYTES) + " bytes");
    return {};
}

Message read_answer(const std::string& data) {
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return unended(data);
    Message m;
    const std::vector<std::string> lines = split(data.substr(0, end), '\n');
    const std::string status_line = core::trimmed_ascii(lines[0]);
    // For "RTSP/1.0 200 OK" this is 9: the status takes positions 9 to 11, and the rest, trimmed,
    // is the reason "OK". A line shorter than 12 characters cannot hold a status.
    const std::size_t code_at = RTSP_VERSION.size() + 1;
    if (status_line.size() < code_at + 3 || !parse_int(status_line.substr(code_at, 3), m.answer.status))
        return begins_wrongly(data);
    m.answer.reason = core::trimmed_ascii(status_line.substr(code_at + 3));
    std::size_t body = 0;
    if (!read_headers(lines, m.answer.headers, body, m)) return m;
    const std::size_t total = end + 4 + body;
    // A fresh message of kind Incomplete is returned and the parsed headers are dropped; the next
    // call, with more bytes, parses the head again. With the head ending at 100 and a body of 50,
    // the total is 154, counting the four bytes of the empty line.
    if (data.size() < total) return {};
    m.answer.body = data.substr(end + 4, body);
    m.kind = Message::Kind::Answer;
    m.size = total;
    return m;
}

// "<METHOD> <url> RTSP/1.0", its headers and any body.
Message read_request(const std::string& data) {
    const std::size_t line_end = data.find('\n');
    const std::string line = data.substr(0, line_end);
    std::size_t method = 0;
    while (method < line.size() && is_token_char(line[method])) ++method;
    // Until the start line has ended, the bytes must still be able to begin one.
    const bool plausible = method > 0 && (method == line.size() || line[method] == ' ') &&
                           std::all_of(line.begin() + static_cast<std::ptrdiff_t>(method), line.end(),
                                       [](char c) { return (c >= 0x20 && c < 0x7f) || c == '\r'; });
    // Tested on every call, even before the line is complete, so foreign bytes are reported at
    // once instead of being waited on. A cut-off "OPTI" passes, as its method may still continue.
    if (!plausible) return begins_wrongly(data);
    if (line_end == std::string::npos) return unended(data);
    const std::string start_line = core::trimmed_ascii(line);
    const std::string tail = " " + std::string(RTSP_VERSION);
    // There must be something between the method and the version: "OPTIONS RTSP/1.0" has 16
    // characters, exactly method plus tail, and is refused for want of an address.
    if (start_line.size() <= method + tail.size() ||
        start_line.compare(start_line.size() - tail.size(), tail.size(), tail) != 0)
        return begins_wrongly(data);
    const std::size_t end = data.find("\r\n\r\n");
    if (end == std::string::npos) return unended(data);
    Message m;
    Headers headers;
    std::size_t body = 0;
    if (!read_headers(split(data.substr(0, end), '\n'), headers, body, m)) return m;
    if (data.size() < end + 4 + body) return {};
    m.kind = Message::Kind::Request;
    m.size = end + 4 + body;
    return m;
}

}  // namespace

Message read_message(const std::string& data) {
    if (data.empty()) return {};
    const std::string answer_start = std::string(RTSP_VERSION) + " ";
    const std::size_t prefix = std::min(data.size(), answer_start.size());
    // Compares only as many bytes as have arrived. "RTS" matches so far and waits for more, while
    // "RTSP/1.1 200" differs, falls to read_request and is refused there because '/' follows the
    // letters.
    if (data.compare(0, prefix, answer_start, 0, prefix) == 0) {
        if (data.size() < answer_start.size()) return {};
        return read_answer(data);
    }
    return read_request(data);
}

// Works in two passes: the first collects the attributes of each video section, the second picks a
// codec. An fmtp line may stand before its rtpmap line, so neither can be judged while reading.
std::optional<SdpVideo> parse_sdp_video(const std::string& sdp) {
    struct Candidate {
        std::vector<int> formats;
        std::string control;
        std::vector<std::pair<int, std::string>> rtpmaps;
        std::vector<std::pair<int, std::string>> fmtps;
    };
    std::vector<Candidate> videos;
    bool in_video = false;
    for (std::string line : split(sdp, '\n')) {
        line = core::trimmed_ascii(line);
        if (line.rfind("m=", 0) == 0) {
            const std::vector<std::string> fields = split(line.substr(2), ' ');
            // Any other m= line ends the video section, so the attributes of an audio track do not
            // reach the candidate before it. While `in_video` is true `videos` has an element,
            // which makes the back() calls below valid.
            in_video = fields.size() >= 4 && fields[0] == "video";
            if (!in_video) continue;
            Candidate candidate;
            for (std::size_t i = 3; i < fields.size(); ++i) {
                int pt = 0;
                if (parse_int(fields[i], pt)) candidate.formats.push_back(pt);
            }
            videos.push_back(std::move(candidate));
            continue;
        }
        if (!in_video || line.rfind("a=", 0) != 0) continue;
        const std::string attribute = line.substr(2);
        const std::size_t colon = attribute.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = attribute.substr(0, colon);
        const std::string value = attribute.substr(colon + 1);
        if (name == "control") {
            videos.back().control = value;
        } else if (name == "rtpmap" || name == "fmtp") {
            // Splits "96 H264/90000" into payload type 96 and "H264/90000". Lines without a space
            // or a numeric type are skipped.
            const std::size_t space = value.find(' ');
            int pt = 0;
            if (space == std::string::npos || !parse_int(value.substr(0, space), pt)) continue;
            auto& list = name == "rtpmap" ? videos.back().rtpmaps : videos.back().fmtps;
            list.emplace_back(pt, core::trimmed_ascii(value.substr(space + 1)));
        }
    }
    for (const Candidate& candidate : videos) {
        for (const auto& [pt, encoding] : candidate.rtpmaps) {
            const std::string lower = core::lowered_ascii(encoding);
            std::optional<VideoCodec> codec;
            // The slash belongs to the match, so a longer encoding name that merely begins with
            // h264 is not taken for it. The first match in the order of sections and rtpmap lines
            // wins.
            if (lower.rfind("h264/", 0) == 0) codec = VideoCodec::H264;
            if (lower.rfind("h265/", 0) == 0) codec = VideoCodec::H265;
            if (!codec) continue;
            SdpVideo video;
            video.codec = *codec;
            video.payload_type = pt;
            video.control = candidate.control;
            for (const auto& [fmtp_pt, parameters] : candidate.fmtps) {
                if (fmtp_pt != pt) continue;
                std::vector<std::string> vps, sps, pps;
                for (const std::string& parameter : split(parameters, ';')) {
                    // Cuts at the first '=' only, because base64 padding puts more of them at the
                    // end of the value.
                    const std::size_t eq = parameter.find('=');
                    if (eq == std::string::npos) continue;
                    const std::string key = core::lowered_ascii(core::trimmed_ascii(parameter.substr(0, eq)));
                    const std::vector<std::string> sets = split(parameter.substr(eq + 1), ',');
                    if (key == "sprop-parameter-sets" || key == "sprop-sps")
                        sps.insert(sps.end(), sets.begin(), sets.end());
                    if (key == "sprop-vps") vps = sets;
                    if (key == "sprop-pps") pps = sets;
                }
                // The sets go out as VPS, SPS, PPS whatever order the parameters had. For H.264
                // the sps list holds the whole sprop-parameter-sets value in its written order and
                // the other two stay empty.
                for (const auto* list : {&vps, &sps, &pps}) {
                    for (const std::string& set : *list) {
                        if (!append_parameter_set(set, video.parameter_sets)) video.parameter_sets.clear();
                    }
                }
            }
            return video;
        }
    }
    return std::nullopt;
}

bool sdp_names_video(const std::string& sdp) {
    for (const std::string& line : split(sdp, '\n')) {
        if (core::trimmed_ascii(line).rfind("m=video ", 0) == 0) return true;
    }
    return false;
}

// Exactly one slash joins the parts: "live/" with "/track1" and "live" with "track1" both end in
// "live/track1". The empty control is handled first, so reading control[0] is valid further down.
std::string resolve_control(const std::string& base, const std::string& control) {
    if (control.empty() || control == "*") return base;
    if (core::lowered_ascii(control.substr(0, 7)) == "rtsp://") return control;
    if (!base.empty() && base.back() == '/') return base + (control[0] == '/' ? control.substr(1) : control);
    return base + (control[0] == '/' ? "" : "/") + control;
}

std::optional<SessionHeader> parse_session(const std::string& value) {
    const std::vector<std::string> parts = split(value, ';');
    SessionHeader session;
    session.id = core::trimmed_ascii(parts[0]);
    if (session.id.empty()) return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = core::lowered_ascii(core::trimmed_ascii(parts[i]));
        int timeout = 0;
        // A timeout that is zero or no number is ignored and leaves the default of 60 seconds.
        if (part.rfind("timeout=", 0) == 0 && parse_int(part.substr(8), timeout) && timeout > 0)
            session.timeout_secs = timeout;
    }
    return session;
}

std::optional<std::pair<int, int>> parse_server_ports(const std::string& transport) {
    for (const std::string& part : split(transport, ';')) {
        const std::string p = core::lowered_ascii(core::trimmed_ascii(part));
        if (p.rfind("server_port=", 0) != 0) continue;
        const std::vector<std::string> ports = split(p.substr(12), '-');
        int rtp = 0, rtcp = 0;
        if (!parse_int(ports[0], rtp) || rtp < 1 || rtp > 65535) return std::nullopt;
        // The RTCP port defaults to the one above RTP, so "server_port=6970" gives 6970 and 6971.
        // A second number, when present, replaces it and must be in range itself.
        rtcp = rtp + 1;
        if (ports.size() > 1 && (!parse_int(ports[1], rtcp) || rtcp < 1 || rtcp > 65535)) return std::nullopt;
        return std::make_pair(rtp, rtcp);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parse_transport_ssrc(const std::string& transport) {
    constexpr std::size_t MAX_DIGITS = 8;
    for (const std::string& part : split(transport, ';')) {
        const std::string p = core::lowered_ascii(core::trimmed_ascii(part));
        if (p.rfind("ssrc=", 0) != 0) continue;
        const std::string digits = p.substr(5);
        // These checks leave one to eight hex digits, so the conversion below cannot throw and the
        // value fits 32 bits. The text was lowered before, hence the single letter case in the
        // list.
        if (digits.empty() || digits.size() > MAX_DIGITS ||
            digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    }
    return std::nullopt;
}

// The packet is two 32-bit words, and the length field counts words less one, hence 1. The SSRC is
// written highest byte first, as network order requires, whatever the machine's own order.
std::vector<std::uint8_t> empty_receiver_report(std::uint32_t ssrc) {
    constexpr std::uint8_t VERSION_NO_BLOCKS = 0x80;
    constexpr std::uint8_t RECEIVER_REPORT = 201;
    constexpr std::uint8_t LENGTH_WORDS_LESS_ONE = 1;
    return {VERSION_NO_BLOCKS,
            RECEIVER_REPORT,
            0,
            LENGTH_WORDS_LESS_ONE,
            static_cast<std::uint8_t>(ssrc >> 24),
            static_cast<std::uint8_t>(ssrc >> 16),
            static_cast<std::uint8_t>(ssrc >> 8),
            static_cast<std::uint8_t>(ssrc)};
}

// Returns at the first usable Digest challenge, and remembers the first Basic one for when the
// loop finds none. The order of the headers thus does not let Basic win over Digest.
std::optional<Challenge> pick_challenge(const Response& response) {
    std::optional<Challenge> basic;
    for (const auto& [name, value] : response.headers) {
        if (core::lowered_ascii(name) != "www-authenticate") continue;
        const std::size_t space = value.find(' ');
        const std::string scheme = core::lowered_ascii(value.substr(0, space));
        const std::string rest = space == std::string::npos ? std::string() : value.substr(space + 1);
        Challenge challenge;
        for (const auto& [key, param] : auth_params(rest)) {
            if (key == "realm") challenge.realm = param;
            if (key == "nonce") challenge.nonce = param;
            if (key == "opaque") challenge.opaque = param;
            if (key == "algorithm") challenge.algorithm = param;
            if (key == "qop") {
                // The server may offer a list: "auth,auth-int" sets the flag because one of its
                // entries is auth.
                for (const std::string& option : split(param, ','))
                    if (core::lowered_ascii(core::trimmed_ascii(option)) == "auth") challenge.qop_auth = true;
            }
        }
        if (scheme == "digest") {
            const std::string algorithm = core::lowered_ascii(challenge.algorithm);
            // Skips only this header, so a further Digest challenge with MD5, or a Basic one, can
            // still be chosen.
            if (challenge.nonce.empty() || !(algorithm.empty() || algorithm == "md5")) continue;
            challenge.scheme = Challenge::Scheme::Digest;
            return challenge;
        }
        if (scheme == "basic" && !basic) basic = challenge;
    }
    return basic;
}

std::string authorization(const Challenge& challenge, const std::string& user, const std::string& password,
                          const std::string& method, const std::string& uri, const std::string& cnonce,
                          int nonce_count) {
    if (challenge.scheme == Challenge::Scheme::Basic) return "Basic " + base64(user + ":" + password);
    const std::string ha1 = md5_hex(user + ":" + challenge.realm + ":" + password);
    const std::string ha2 = md5_hex(method + ":" + uri);
    // Eight hex digits and the NUL; a count of 10 becomes "0000000a". The same text goes into the
    // hash and the header, which must agree.
    char nc[9];
    std::snprintf(nc, sizeof nc, "%08x", nonce_count);
    // The two forms differ in what is hashed, so the qop, nc and cnonce fields are added below
    // under the same condition. `method` and `uri` must be those of the request that carries the
    // header, or the server computes another response.
    const std::string response =
        challenge.qop_auth ? md5_hex(ha1 + ":" + challenge.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
                           : md5_hex(ha1 + ":" + challenge.nonce + ":" + ha2);
    std::string value = "Digest username=\"" + user + "\", realm=\"" + challenge.realm + "\", nonce=\"" +
                        challenge.nonce + "\", uri=\"" + uri + "\", response=\"" + response + "\"";
    if (!challenge.algorithm.empty()) value += ", algorithm=" + challenge.algorithm;
    if (!challenge.opaque.empty()) value += ", opaque=\"" + challenge.opaque + "\"";
    if (challenge.qop_auth) value += ", qop=auth, nc=" + std::string(nc) + ", cnonce=\"" + cnonce + "\"";
    return value;
}

}  // namespace spotwright::video::stream::rtsp_client
