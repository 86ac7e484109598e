/*
 * Builds the update object and turns its configuration and last snapshot into the texts, links and
 * slots the page uses. The getters compute their results from the snapshot at each call, so a
 * change shows once stateChanged makes the bindings read them again. Both check slots go through
 * _check and differ only in their arguments, and both link slots validate the address before the
 * opener gets it.
 */
#include "core/update/update_manager.h"

#include <QNetworkAccessManager>

#include "core/app_paths.h"

namespace spotwright::core {

UpdateManager::UpdateManager(release_config::ReleaseConfig config, const QString& channel, QObject* parent,
                             UpdateManagerServices services)
    : QObject(parent), _config(std::move(config)), _services(std::move(services)) {
    _channel = channel.trimmed();
    if (_channel.isEmpty()) _channel = QStringLiteral("server");
    // The address reads the configuration and the channel, so both come first.
    _manifest_url = _resolve_manifest_url();
    // Parented to this object, which deletes it, so the destructor has nothing to release.
    _network = new QNetworkAccessManager(this);
    _state_path = app_paths::get_update_state_path();
    _load_state();
}

UpdateManager::~UpdateManager() = default;

QString UpdateManager::currentVersion() const {
    return QString::fromLatin1(app_paths::APP_VERSION);
}

QString UpdateManager::latestVersion() const {
    // Until a check or the state file supplies a version, the running one stands in.
    if (_snapshot.latest_version.empty()) return currentVersion();
    return QString::fromStdString(_snapshot.latest_version);
}

QString UpdateManager::lastCheckedText() const {
    // An empty or unreadable timestamp parses to nothing and shows as "Never".
    return QString::fromStdString(detail::fmt_dt(detail::parse_dt(_snapshot.last_checked_at)));
}

QString UpdateManager::releaseDateText() const {
    return QString::fromStdString(detail::fmt_dt(detail::parse_dt(_snapshot.release_date)));
}

QString UpdateManager::statusText() const {
    return _status_body();
}

QString UpdateManager::notesUrl() const {
    return QString::fromStdString(_snapshot.notes_url);
}

QString UpdateManager::downloadUrl() const {
    if (!_snapshot.download_url.empty()) return QString::fromStdString(_snapshot.download_url);
    return QString::fromStdString(_config.downloads_url);
}

QString UpdateManager::_status_body() const {
    // Tested first, so a result kept from an earlier run is not shown while no manifest address is
    // set.
    if (!_updates_configured()) return QStringLiteral("Update manifest URL is not configured.");
    if (_snapshot.update_available) {
        return QStringLiteral("Version %1 is available.")
            .arg(QString::fromStdString(_snapshot.latest_version));
    }
    return QString::fromStdString(_snapshot.message);
}

QString UpdateManager::_download_page_url() const {
    // All trailing slashes go before the path is added: "site//" becomes "site/download", and a
    // base of slashes alone gives the empty text.
    QString base = QString::fromStdString(_config.website_url).trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    return base.isEmpty() ? QString() : base + QStringLiteral("/download");
}

void UpdateManager::_set_busy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    emit stateChanged();
}

void UpdateManager::manualCheck() {
    _check(true, QStringLiteral("manual"));
}

void UpdateManager::startupCheck() {
    // False holds back the operationFinished notice; the outcome still reaches the page through
    // stateChanged.
    _check(false, QStringLiteral("startup"));
}

void UpdateManager::openDownloadPage() {
    const QString url = _validated_external_url(_download_page_url());
    if (url.isEmpty()) {
        emit operationFinished(QStringLiteral("Updates"), QStringLiteral("Download page is not available."),
                               QStringLiteral("warning"));
        return;
    }
    // With no opener set, a valid link does nothing and gives no notice.
    if (_services.open_url) _services.open_url(QUrl(url));
}

void UpdateManager::openReleaseNotes() {
    const QString url = _validated_external_url(notesUrl());
    if (url.isEmpty()) {
        emit operationFinished(QStringLiteral("Updates"),
                               QStringLiteral("Release notes URL is not trusted for this release channel."),
                               QStringLiteral("warning"));
        return;
    }
    if (_services.open_url) _services.open_url(QUrl(url));
}

}  // namespace spotwright::core
