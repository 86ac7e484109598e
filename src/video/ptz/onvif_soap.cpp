/*
 * Turns request descriptions into SOAP envelopes and camera replies into plain trees from which
 * small typed results are read. On the way out, a request builder returns an Element tree and
 * envelope() serialises it, adding a Security header when a token is given. On the way in,
 * parse_body() does the XML reading and enforces the size caps, and find_fault() and the read_*
 * functions then walk the Body node it returns. A fault is reported by find_fault() alone: a Body
 * holding one lacks the response element that most readers throw for, so it has to be looked at
 * first. Nothing is kept between calls.
 */
#include "video/ptz/onvif_soap.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace spotwright::video::ptz::soap {

namespace {

// Applied after cleaning, so a camera cannot fill an error text or a log line with a long reason.
constexpr int MAX_FAULT_REASON_CHARS = 200;

// Depth-first, with an element's text ahead of its children. The writer escapes markup characters
// in text and attribute values, so names and tokens can be passed in raw. Attribute keys are
// written as they stand: a prefixed key relies on that prefix being declared further out.
void write_element(QXmlStreamWriter& xml, const Element& e) {
    xml.writeStartElement(e.ns, e.name);
    for (const auto& [key, value] : e.attributes) xml.writeAttribute(key, value);
    if (!e.text.isEmpty()) xml.writeCharacters(e.text);
    for (const auto& child : e.children) write_element(xml, child);
    xml.writeEndElement();
}

Element element(const char* ns, const char* name, QString text = {}) {
    Element e;
    e.ns = QString::fromLatin1(ns);
    e.name = QString::fromLatin1(name);
    e.text = std::move(text);
    return e;
}

// Shortest text that reads back as the same double: 0.1 gives "0.1", not a run of seventeen
// digits. QString::number ignores the user's locale, so the decimal separator stays a dot.
QString number_text(double v) {
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Accepts null so that the result of child() can be passed straight in. A missing element and an
// empty one both give an empty string; callers that must tell them apart test the node themselves.
QString trimmed_text(const Node* node) {
    return node ? node->text.trimmed() : QString();
}

// Refuses rather than shortens, because a cut token would no longer name the camera's profile or
// preset. 256 characters pass, 257 throw.
std::optional<QString> capped_token(const QString& token) {
    if (token.size() > MAX_TOKEN_CHARS) throw SoapReplyError("token too long");
    return token;
}

}  // namespace

// The nonce enters as raw bytes, not in the Base64 form sent in the envelope. The created text
// must be character for character what the Created element carries, or the camera computes a
// different digest and refuses the request.
QString password_digest(const QByteArray& nonce, const QString& created, const QString& password) {
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(nonce);
    sha1.addData(created.toUtf8());
    sha1.addData(password.toUtf8());
    return QString::fromLatin1(sha1.result().toBase64());
}

// The Z in the pattern is a literal, so the conversion to UTC has to come first: 09:08:09 at
// +02:00 becomes 07:08:09Z. Fractions of a second are dropped.
QString format_created(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

QByteArray envelope(const Element& body, const std::optional<UsernameToken>& token) {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    // Declared before any element is open, so both prefixes land on the Envelope start tag and
    // hold for the whole document.
    xml.writeNamespace(QString::fromLatin1(NS_SOAP), QStringLiteral("s"));
    xml.writeNamespace(QString::fromLatin1(NS_SCHEMA), QStringLiteral("tt"));
    xml.writeStartElement(QString::fromLatin1(NS_SOAP), QStringLiteral("Envelope"));
    if (token) {
        // The Envelope start tag is still open here, so these declarations join it. They are left
        // out of requests without a token.
        xml.writeNamespace(QString::fromLatin1(NS_WSSE), QStringLiteral("wsse"));
        xml.writeNamespace(QString::fromLatin1(NS_WSU), QStringLiteral("wsu"));
        xml.writeStartElement(QString::fromLatin1(NS_SOAP), QStringLiteral("Header"));
        Element security = element(NS_WSSE, "Security");
        // The key is written literally and so depends on the prefix "s" bound to the SOAP
        // namespace above; renaming that prefix means changing this too. The value 1 obliges the
        // receiver to process the header or answer with a fault.
        security.attributes.emplace_back(QStringLiteral("s:mustUnderstand"), QStringLiteral("1"));
        Element user_token = element(NS_WSSE, "UsernameToken");
        user_token.children.push_back(element(NS_WSSE, "Username", token->username));
        Element password =
            element(NS_WSSE, "Password", password_digest(token->nonce, token->created, token->password));
        password.attributes.emplace_back(QStringLiteral("Type"), QString::fromLatin1(PASSWORD_DIGEST_TYPE));
        user_token.children.push_back(std::move(password));
        // Nonce and Created are sent along because the camera needs both to recompute the digest
        // from its own copy of the password.
        Element nonce = element(NS_WSSE, "Nonce", QString::fromLatin1(token->nonce.toBase64()));
        nonce.attributes.emplace_back(QStringLiteral("EncodingType"),
                                      QString::fromLatin1(BASE64_ENCODING_TYPE));
        user_token.children.push_back(std::move(nonce));
        user_token.children.push_back(element(NS_WSU, "Created", token->created));
        security.children.push_back(std::move(user_token));
        write_element(xml, security);
        xml.writeEndElement();
    }
    xml.writeStartElement(QString::fromLatin1(NS_SOAP), QStringLiteral("Body"));
    write_element(xml, body);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

Element get_system_date_and_time() {
    return element(NS_DEVICE, "GetSystemDateAndTime");
}

// Asking for all categories brings the media and PTZ addresses back in a single reply.
Element get_capabilities() {
    Element e = element(NS_DEVICE, "GetCapabilities");
    e.children.push_back(element(NS_DEVICE, "Category", QStringLiteral("All")));
    return e;
}

Element get_profiles() {
    return element(NS_MEDIA, "GetProfiles");
}

// An axis that is not given is left out rather than sent as zero: pan_tilt {0.5, -0.25} without
// zoom yields PanTilt x="0.5" y="-0.25" and no Zoom element. Velocity itself is written in every
// case. Its parts belong to the schema namespace, while Velocity belongs to the PTZ one. Speeds
// are not range-checked here.
Element continuous_move(const QString& profile_token, std::optional<std::pair<double, double>> pan_tilt,
                        std::optional<double> zoom) {
    Element e = element(NS_PTZ, "ContinuousMove");
    e.children.push_back(element(NS_PTZ, "ProfileToken", profile_token));
    Element velocity = element(NS_PTZ, "Velocity");
    if (pan_tilt) {
        Element pt = element(NS_SCHEMA, "PanTilt");
        pt.attributes.emplace_back(QStringLiteral("x"), number_text(pan_tilt->first));
        pt.attributes.emplace_back(QStringLiteral("y"), number_text(pan_tilt->second));
        velocity.children.push_back(std::move(pt));
    }
    if (zoom) {
        Element z = element(NS_SCHEMA, "Zoom");
        z.attributes.emplace_back(QStringLiteral("x"), number_text(*zoom));
        velocity.children.push_back(std::move(z));
    }
    e.children.push_back(std::move(velocity));
    return e;
}

// Both flags are written out even when false, so the request never leans on a camera's default for
// a missing one.
Element stop(const QString& profile_token, bool pan_tilt, bool zoom) {
    Element e = element(NS_PTZ, "Stop");
    e.children.push_back(element(NS_PTZ, "ProfileToken", profile_token));
    e.children.push_back(
        element(NS_PTZ, "PanTilt", pan_tilt ? QStringLiteral("true") : QStringLiteral("false")));
    e.children.push_back(element(NS_PTZ, "Zoom", zoom ? QStringLiteral("true") : QStringLiteral("false")));
    return e;
}

Element get_presets(const QString& profile_token) {
    Element e = element(NS_PTZ, "GetPresets");
    e.children.push_back(element(NS_PTZ, "ProfileToken", profile_token));
    return e;
}

Element goto_preset(const QString& profile_token, const QString& preset_token) {
    Element e = element(NS_PTZ, "GotoPreset");
    e.children.push_back(element(NS_PTZ, "ProfileToken", profile_token));
    e.children.push_back(element(NS_PTZ, "PresetToken", preset_token));
    return e;
}

// Without a token the PresetToken element is omitted altogether, which asks the camera to create a
// preset; with one, the existing preset is overwritten. An empty string still counts as a token
// and is sent.
Element set_preset(const QString& profile_token, const QString& preset_name,
                   const std::optional<QString>& preset_token) {
    Element e = element(NS_PTZ, "SetPreset");
    e.children.push_back(element(NS_PTZ, "ProfileToken", profile_token));
    e.children.push_back(element(NS_PTZ, "PresetName", preset_name));
    if (preset_token) e.children.push_back(element(NS_PTZ, "PresetToken", *preset_token));
    return e;
}

// Looks at direct children only and returns the first match, case-sensitively. The pointer refers
// into this node's vector, so it dies with the node or when its children change.
const Node* Node::child(const QString& local_name) const {
    for (const auto& c : children)
        if (c.name == local_name) return &c;
    return nullptr;
}

// Matches in document order, possibly none. The pointers have the same lifetime limit as those
// from child().
std::vector<const Node*> Node::children_named(const QString& local_name) const {
    std::vector<const Node*> out;
    for (const auto& c : children)
        if (c.name == local_name) out.push_back(&c);
    return out;
}

// Builds the tree with an explicit stack of open elements: a start tag pushes a node, and an end
// tag pops it into its parent, or into root when nothing is left open. Caps are checked while
// reading, so an oversized reply is given up at the first breach instead of being built in full.
Node parse_body(const QByteArray& reply) {
    QXmlStreamReader xml(reply);
    std::vector<Node> stack;
    std::optional<Node> root;
    int elements = 0;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
                throw SoapReplyError("document type declarations are refused");
            case QXmlStreamReader::EntityReference:
                throw SoapReplyError("entity references are refused");
            case QXmlStreamReader::StartElement: {
                if (root) throw SoapReplyError("content after the envelope");
                // Tested before the push, so 64 open elements are allowed and a 65th is refused.
                // This also bounds the recursion when the nested nodes are copied or destroyed.
                if (static_cast<int>(stack.size()) >= MAX_DEPTH)
                    throw SoapReplyError("elements nested too deeply");
                if (++elements > MAX_ELEMENTS) throw SoapReplyError("too many elements");
                Node node;
                node.name = xml.name().toString();
                if (node.name.size() > MAX_NAME_CHARS) throw SoapReplyError("element name too long");
                for (const auto& a : xml.attributes()) {
                    const QString key = a.name().toString();
                    if (key.size() > MAX_NAME_CHARS) throw SoapReplyError("attribute name too long");
                    if (a.value().size() > MAX_TEXT_CHARS) throw SoapReplyError("attribute value too long");
                    if (key == QLatin1String("nil") && a.value().trimmed() == QLatin1String("true"))
                        node.nil = true;
                    // Keyed by local name: two attributes that differ only in prefix share one
                    // entry, and the later one wins.
                    node.attributes[key] = a.value().toString();
                }
                stack.push_back(std::move(node));
                break;
            }
            case QXmlStreamReader::Characters:
                if (!stack.empty()) {
                    auto& text = stack.back().text;
                    // Text can arrive in several pieces, split by child elements or CDATA, so the
                    // cap applies to the sum: with 4000 characters held, 96 more pass and 97
                    // throw.
                    if (text.size() + xml.text().size() > MAX_TEXT_CHARS)
                        throw SoapReplyError("element text too long");
                    text += xml.text();
                }
                break;
            case QXmlStreamReader::EndElement: {
                // The reader reports mismatched tags as an error rather than as an end element, so
                // the stack cannot be empty here.
                Node done = std::move(stack.back());
                stack.pop_back();
                if (stack.empty())
                    root = std::move(done);
                else
                    stack.back().children.push_back(std::move(done));
                break;
            }
            default:
                break;
        }
    }
    // The loop also ends on a reader error, since atEnd() is then true. This test must precede the
    // use of root, which may already be set when the error comes after the envelope's end tag.
    if (xml.hasError()) {
        if (xml.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            throw SoapReplyError("truncated XML");
        throw SoapReplyError("malformed XML");
    }
    if (!root || root->name != QLatin1String("Envelope")) throw SoapReplyError("not a SOAP envelope");
    const Node* body = root->child(QStringLiteral("Body"));
    if (!body) throw SoapReplyError("no SOAP Body");
    // Returns a copy, because root is local; the envelope and its header are discarded.
    return *body;
}

// Understands both fault layouts: Reason/Text and nested Code for SOAP 1.2, faultstring and
// faultcode for SOAP 1.1. A fault without readable details is still returned, with an empty
// reason.
std::optional<Fault> find_fault(const Node& body) {
    const Node* fault = body.child(QStringLiteral("Fault"));
    if (!fault) return std::nullopt;
    Fault out;
    QString reason;
    if (const Node* r = fault->child(QStringLiteral("Reason")))
        reason = trimmed_text(r->child(QStringLiteral("Text")));
    if (reason.isEmpty()) reason = trimmed_text(fault->child(QStringLiteral("faultstring")));
    QString clean;
    // Line breaks and other unprintable characters each become one space, keeping the reason on a
    // single line.
    for (const QChar c : reason) clean += c.isPrint() ? c : QChar(u' ');
    out.reason = clean.left(MAX_FAULT_REASON_CHARS);
    // The subcode chain names the cause: ter:NotAuthorized for refused credentials.
    const Node* code = fault->child(QStringLiteral("Code"));
    // Only the end of each Value is compared, because the prefix is the sender's choice. With Code
    // s:Sender and Subcode ter:NotAuthorized, the first pass finds nothing and the second sets the
    // flag; once set, it stays set.
    for (int depth = 0; code && depth < MAX_DEPTH; ++depth) {
        if (trimmed_text(code->child(QStringLiteral("Value"))).endsWith(QLatin1String("NotAuthorized")))
            out.not_authorized = true;
        code = code->child(QStringLiteral("Subcode"));
    }
    if (trimmed_text(fault->child(QStringLiteral("faultcode"))).endsWith(QLatin1String("NotAuthorized")))
        out.not_authorized = true;
    return out;
}

// Unlike the other readers, this one returns nothing instead of throwing when the response element
// is missing, leaving the caller to decide how to go on without the camera's clock.
std::optional<QDateTime> read_system_date_and_time(const Node& body) {
    const Node* resp = body.child(QStringLiteral("GetSystemDateAndTimeResponse"));
    const Node* sdt = resp ? resp->child(QStringLiteral("SystemDateAndTime")) : nullptr;
    const Node* utc = sdt ? sdt->child(QStringLiteral("UTCDateTime")) : nullptr;
    if (!utc) return std::nullopt;
    const Node* date = utc->child(QStringLiteral("Date"));
    const Node* time = utc->child(QStringLiteral("Time"));
    if (!date || !time) return std::nullopt;
    auto field = [](const Node* n, const char* name) {
        bool ok = false;
        const int v = trimmed_text(n->child(QString::fromLatin1(name))).toInt(&ok);
        return ok ? v : -1;
    };
    const QDate d(field(date, "Year"), field(date, "Month"), field(date, "Day"));
    const QTime t(field(time, "Hour"), field(time, "Minute"), field(time, "Second"));
    // Rejects values no calendar or clock has, such as month 13, hour 24 or second 60.
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    return QDateTime(d, t, QTimeZone::utc());
}

// The two outer elements are required, but a missing Media or PTZ entry just leaves its address
// empty. service_url() treats an empty address as unusable and falls back to its default path.
Capabilities read_capabilities(const Node& body) {
    const Node* resp = body.child(QStringLiteral("GetCapabilitiesResponse"));
    if (!resp) throw SoapReplyError("no GetCapabilitiesResponse");
    const Node* caps = resp->child(QStringLiteral("Capabilities"));
    if (!caps) throw SoapReplyError("no Capabilities");
    Capabilities out;
    if (const Node* media = caps->child(QStringLiteral("Media")))
        out.media_xaddr = trimmed_text(media->child(QStringLiteral("XAddr")));
    if (const Node* ptz = caps->child(QStringLiteral("PTZ")))
        out.ptz_xaddr = trimmed_text(ptz->child(QStringLiteral("XAddr")));
    return out;
}

// Profiles without a token stay in the list, so callers must check the token before using it. One
// overlong token fails the whole reading.
std::vector<ProfileInfo> read_profiles(const Node& body) {
    const Node* resp = body.child(QStringLiteral("GetProfilesResponse"));
    if (!resp) throw SoapReplyError("no GetProfilesResponse");
    std::vector<ProfileInfo> out;
    for (const Node* p : resp->children_named(QStringLiteral("Profiles"))) {
        ProfileInfo info;
        if (auto it = p->attributes.find(QStringLiteral("token")); it != p->attributes.end())
            info.token = capped_token(it->second);
        const Node* cfg = p->child(QStringLiteral("PTZConfiguration"));
        // An element marked nil is present in the XML but carries no configuration, so it counts
        // as absent.
        info.has_ptz_configuration = cfg && !cfg->nil;
        out.push_back(std::move(info));
    }
    return out;
}

std::vector<PresetInfo> read_presets(const Node& body) {
    const Node* resp = body.child(QStringLiteral("GetPresetsResponse"));
    if (!resp) throw SoapReplyError("no GetPresetsResponse");
    std::vector<PresetInfo> out;
    for (const Node* p : resp->children_named(QStringLiteral("Preset"))) {
        PresetInfo info;
        if (auto it = p->attributes.find(QStringLiteral("token")); it != p->attributes.end())
            info.token = capped_token(it->second);
        // The name is kept exactly as sent, surrounding spaces included. An empty Name element
        // gives an empty string, a missing or nil one gives nothing.
        if (const Node* name = p->child(QStringLiteral("Name")); name && !name->nil) info.name = name->text;
        out.push_back(std::move(info));
    }
    return out;
}

// A missing response element throws, whereas a response without a token is accepted and gives
// nothing. The token is not trimmed, as it is an opaque value to be handed back unchanged.
std::optional<QString> read_set_preset(const Node& body) {
    const Node* resp = body.child(QStringLiteral("SetPresetResponse"));
    if (!resp) throw SoapReplyError("no SetPresetResponse");
    const Node* token = resp->child(QStringLiteral("PresetToken"));
    if (!token || token->nil) return std::nullopt;
    return capped_token(token->text);
}

QUrl service_url(const QString& xaddr, const QString& host, int port, const QString& default_path) {
    // Strict parsing leaves a malformed address invalid instead of repairing it into something the
    // camera did not send.
    QUrl given(xaddr.trimmed(), QUrl::StrictMode);
    const bool usable = !xaddr.trimmed().isEmpty() && given.isValid() &&
                        (given.scheme() == QLatin1String("http") || given.scheme() == QLatin1String("https"));
    // On the configured host, the camera's own scheme, port, path and query are kept: with host
    // "cam", an address on CAM:8080 keeps port 8080 whatever the port argument says. An address
    // with embedded user info takes the rebuilding route below, which drops it.
    if (usable && given.host().compare(host, Qt::CaseInsensitive) == 0 && given.userInfo().isEmpty()) {
        given.setFragment(QString());
        return given;
    }
    // Built from nothing, so no scheme, port or user info carries over. With host "cam" and port
    // 80, an address on "inner:8080" with path /onvif/ptz becomes cam:80 with that same path; an
    // unusable address or an empty path gets default_path.
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(usable && !given.path().isEmpty() ? given.path() : default_path);
    if (usable && given.hasQuery()) url.setQuery(given.query());
    return url;
}

}  // namespace spotwright::video::ptz::soap
