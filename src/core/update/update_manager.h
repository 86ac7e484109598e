// The update checker: one QObject on the GUI thread that holds the release configuration, the
// resolved manifest address, a network access manager, a busy flag and the last update result, and
// presents them to the Update Center page. A check is one HTTPS GET of the manifest (certificates
// checked by Qt, no handler of ours for TLS errors, redirects only as safe as Qt's default policy),
// whose outcome lands in the snapshot, in update_state.json and in the notice `operationFinished`.
//
// Nothing is downloaded or run: links are only ever handed to the URL opener (the system browser),
// and only after they pass the link check (HTTPS, a host the manifest address, the downloads site or
// the website names). The request address comes from the release configuration alone, fixed at
// construction; no reply or state-file text ever becomes a request.
//
// Split over update_manager.cpp (the object and its QML face), update_manager_check.cpp (the
// manifest check) and update_manager_state.cpp (the state file and the time texts).
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/update/release_config.h"

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

namespace spotwright::core {

// The last update result, kept in update_state.json.
struct UpdateSnapshot {
    std::string latest_version;
    std::string release_date;
    std::string download_url;
    std::string notes_url;
    std::string message = "Update checks are not configured.";
    std::string severity = "info";
    std::string last_checked_at;
    bool update_available = false;

    bool operator==(const UpdateSnapshot&) const = default;
};

// What the manager needs of the world beyond Qt Core and Network.
struct UpdateManagerServices {
    // Hands a link to the system's web browser (the program passes QDesktopServices::openUrl); its
    // result is not looked at. Unset: links go nowhere.
    std::function<void(const QUrl&)> open_url;
    // The current time as microseconds since the Unix epoch, UTC. Unset: the system clock.
    std::function<std::int64_t()> utc_now_us;
    // A manifest transfer that moves no data for this long ends as a reply error.
    std::chrono::milliseconds transfer_timeout{30000};
};

// A calendar date-time, either zoned (with a UTC offset) or a local time (without one).
struct DateTimeValue {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    // East of UTC, in microseconds; none for a local time.
    std::optional<std::int64_t> offset_us;

    bool operator==(const DateTimeValue&) const = default;
};

namespace detail {
// The current time, zoned in UTC (the second form from microseconds since the Unix epoch).
DateTimeValue utc_now();
DateTimeValue utc_now(std::int64_t unix_microseconds);
// ISO 8601 extended form: "YYYY-MM-DDTHH:MM:SS", ".ffffff" only when the microseconds are not zero,
// and the offset as "+HH:MM" (":SS" and ".ffffff" when it has them); nothing for a local time.
std::string iso_text(const DateTimeValue& value);
// Strict ISO 8601: "YYYY-MM-DD", then optionally any one separator character and "HH", "HH:MM" or
// "HH:MM:SS" (the seconds with ".fff" or ".ffffff"), then optionally "+HH:MM" or "-HH:MM" (with
// ":SS" and then ".ffffff"). Every "Z" counts as "+00:00". A date alone is midnight. Anything else,
// surrounding white space included, and any impossible date or time gives nothing.
std::optional<DateTimeValue> parse_dt(std::string_view value);
// "Never" for nothing; otherwise the value in the computer's current local time zone (a local time
// as it stands) as "YYYY-MM-DD HH:MM".
std::string fmt_dt(const std::optional<DateTimeValue>& value);
}  // namespace detail

// A version number: one digit text per "."-separated piece, without leading zeros ("0" for a piece
// without digits). Pieces compare as numbers of any length; a proper prefix is the smaller.
struct VersionNumber {
    std::vector<std::string> pieces;
    friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);
    friend bool operator==(const VersionNumber& a, const VersionNumber& b) = default;
};
namespace detail {
// Each piece reads its first run of digits: "v1" 1, "007" 7, "3-rc2" 3, "beta" 0. The text is
// trimmed first; the empty text gives one piece.
VersionNumber parse_version(std::string_view value);
}  // namespace detail

// Creates the folders up to `path` and replaces the file whole or not at all
// (file_io::replace_file_contents) with `data` as two-space indented JSON, keys sorted, every
// character outside ASCII escaped, no final line break. Throws std::filesystem::filesystem_error on
// any failure, the old file left as it was; logs nothing.
void write_json_file(const std::filesystem::path& path, const JsonObject& data);

class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool backendConfigured READ backendConfigured NOTIFY stateChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY stateChanged)
    Q_PROPERTY(QString lastCheckedText READ lastCheckedText NOTIFY stateChanged)
    Q_PROPERTY(QString releaseDateText READ releaseDateText NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString notesUrl READ notesUrl NOTIFY stateChanged)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY stateChanged)

public:
    // Resolves the manifest address, finds the state file (get_update_state_path, whose failure to
    // make a folder throws) and loads it. Sends nothing and emits nothing. A blank channel is
    // "server". GUI thread only, like every member.
    explicit UpdateManager(release_config::ReleaseConfig config,
                           const QString& channel = QStringLiteral("server"), QObject* parent = nullptr,
                           UpdateManagerServices services = {});
    ~UpdateManager() override;

    bool busy() const { return _busy; }
    bool backendConfigured() const { return _updates_configured(); }
    QString currentVersion() const;
    QString latestVersion() const;
    QString lastCheckedText() const;
    QString releaseDateText() const;
    QString statusText() const;
    bool updateAvailable() const { return _snapshot.update_available; }
    QString notesUrl() const;
    // The stored download link, else the configuration's downloads_url, unchecked: text to show only.
    QString downloadUrl() const;

    const release_config::ReleaseConfig& config() const { return _config; }
    const QString& channel() const { return _channel; }
    const QString& manifest_url() const { return _manifest_url; }
    const UpdateSnapshot& snapshot() const { return _snapshot; }
    const std::filesystem::path& state_path() const { return _state_path; }

    bool _updates_configured() const { return !_manifest_url.isEmpty(); }
    QString _status_body() const;
    QString _download_page_url() const;
    QString _resolve_manifest_url() const;
    // Lower-case hosts of the manifest address, the downloads site and the website.
    std::set<QString> _allowed_hosts() const;
    // The trimmed link when it is HTTPS (any letter case) on an allowed host (port ignored, no
    // subdomains), else the empty text.
    QString _validated_external_url(const QString& raw) const;

public slots:
    void manualCheck();
    void startupCheck();
    void openDownloadPage();
    void openReleaseNotes();

signals:
    void stateChanged();
    void operationFinished(const QString& title, const QString& message, const QString& severity);

private:
    friend struct UpdateManagerTestPeer;

    void _set_busy(bool busy);
    // Throws std::runtime_error("Update manifest URL must use HTTPS.") unless the address begins
    // with "https://" exactly.
    QNetworkRequest _base_request() const;
    void _check(bool notify_user, const QString& reason);
    void _finish(QNetworkReply* reply, bool notify_user, const QString& reason);
    void _finalize_manifest(const JsonObject& payload);
    // Persists the snapshot and emits stateChanged; a failed write is logged, not raised, so the
    // reply's handling still ends with its notice.
    void _persist_and_notify();
    void _persist_state();
    void _load_state();
    std::string _now_text() const;

    const release_config::ReleaseConfig _config;
    QString _channel;
    QString _manifest_url;
    QNetworkAccessManager* _network = nullptr;
    bool _busy = false;
    UpdateSnapshot _snapshot;
    std::filesystem::path _state_path;
    UpdateManagerServices _services;
};

}  // namespace spotwright::core
