// The SOAP 1.2 side of our ONVIF client: request envelopes, the WS-Security UsernameToken and the
// reading of replies. Pure functions over bytes and texts: no socket, no clock, no randomness (the
// caller hands in the nonce and the creation time).
//
// Replies come from the network and are treated as hostile: any DTD is refused (so no entity is
// ever declared or expanded), and the element nesting, the number of elements, the length of names
// and of the tokens read are capped. Every defect throws SoapReplyError with a short description
// that never quotes the request.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace spotwright::video::ptz::soap {

inline constexpr int MAX_DEPTH = 64;
inline constexpr int MAX_ELEMENTS = 20000;
inline constexpr int MAX_NAME_CHARS = 128;
inline constexpr int MAX_TOKEN_CHARS = 256;
inline constexpr int MAX_TEXT_CHARS = 4096;

inline constexpr const char* NS_SOAP = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* NS_WSSE =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* NS_WSU =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* PASSWORD_DIGEST_TYPE =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr const char* BASE64_ENCODING_TYPE =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
inline constexpr const char* NS_DEVICE = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* NS_MEDIA = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* NS_PTZ = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char* NS_SCHEMA = "http://www.onvif.org/ver10/schema";

class SoapReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base64(SHA-1(nonce + created + password)), the UsernameToken's PasswordDigest.
QString password_digest(const QByteArray& nonce, const QString& created, const QString& password);
// The UsernameToken's Created form: UTC to the second, "2024-05-06T07:08:09Z".
QString format_created(const QDateTime& time);

// What one request's UsernameToken is made of. The password only enters the digest.
struct UsernameToken {
    QString username;
    QString password;
    QByteArray nonce;
    QString created;
};

// One element of a request body: namespace, local name, attributes, text and children.
struct Element {
    QString ns;
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<Element> children;
};

// The whole envelope: the Security header when a token is given (never a PasswordText), then the
// body element.
QByteArray envelope(const Element& body, const std::optional<UsernameToken>& token);

// Request bodies of the operations we use.
Element get_system_date_and_time();
Element get_capabilities();
Element get_profiles();
// `pan_tilt` adds PanTilt x/y, `zoom` adds Zoom x; speeds are written in their shortest exact form.
Element continuous_move(const QString& profile_token, std::optional<std::pair<double, double>> pan_tilt,
                        std::optional<double> zoom);
Element stop(const QString& profile_token, bool pan_tilt, bool zoom);
Element get_presets(const QString& profile_token);
Element goto_preset(const QString& profile_token, const QString& preset_token);
Element set_preset(const QString& profile_token, const QString& preset_name,
                   const std::optional<QString>& preset_token);

// A parsed reply element: local names only (namespaces are not compared), attributes by local name,
// the element's own text.
struct Node {
    QString name;
    std::map<QString, QString> attributes;
    QString text;
    std::vector<Node> children;
    bool nil = false;  // xsi:nil="true"

    const Node* child(const QString& local_name) const;
    std::vector<const Node*> children_named(const QString& local_name) const;
};

// The SOAP Body of a reply. Throws SoapReplyError for malformed XML, a DTD, a cap exceeded, or a
// document that is no SOAP envelope with a Body.
Node parse_body(const QByteArray& reply);

// A SOAP Fault in a body, if there is one.
struct Fault {
    QString reason;               // the fault's reason text, shortened and stripped of control characters
    bool not_authorized = false;  // a NotAuthorized subcode (how ONVIF devices refuse credentials)
};
std::optional<Fault> find_fault(const Node& body);

// The camera's UTC clock; nothing when the reply does not carry a valid UTC time.
std::optional<QDateTime> read_system_date_and_time(const Node& body);

struct Capabilities {
    QString media_xaddr;
    QString ptz_xaddr;
};
Capabilities read_capabilities(const Node& body);

struct ProfileInfo {
    std::optional<QString> token;  // nothing when the profile has no token attribute
    bool has_ptz_configuration = false;
};
std::vector<ProfileInfo> read_profiles(const Node& body);

struct PresetInfo {
    std::optional<QString> token;
    std::optional<QString> name;
};
std::vector<PresetInfo> read_presets(const Node& body);
// The reply's PresetToken; nothing when absent.
std::optional<QString> read_set_preset(const Node& body);

// The address a service is reached at: the XAddr's path and query on the configured host. An XAddr
// naming another host (or none, or one that does not parse) gets the configured host and port and
// plain HTTP, so no request ever goes anywhere but the camera the operator named.
QUrl service_url(const QString& xaddr, const QString& host, int port, const QString& default_path);

}  // namespace spotwright::video::ptz::soap
