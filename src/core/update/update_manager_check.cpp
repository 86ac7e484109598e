// The manifest check: the request, the reply's outcomes, the version comparison and the link check.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/update/update_manager.h"

namespace spotwright::core {

namespace {

auto& LOG = log::get_logger("core.update_manager");

const QString WARNING = QStringLiteral("warning");

// A manifest value as text: the blank values give "", a text stands as written, an integer such as
// 2 reads "2".
std::string manifest_text(const JsonObject& payload, std::string_view key) {
    const Json* value = payload.find(key);
    if (!value || !truthy(*value)) return {};
    return value->is_string() ? value->as_string() : display_text(*value);
}

// The digit text of a piece's first run of digits, without leading zeros.
std::string first_digit_run(std::string_view piece) {
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto begin = std::find_if(piece.begin(), piece.end(), is_digit);
    auto digits_begin = begin;
    const auto end = std::find_if_not(begin, piece.end(), is_digit);
    while (digits_begin != end && *digits_begin == '0') ++digits_begin;
    if (digits_begin == end) return "0";
    return std::string(digits_begin, end);
}

}  // namespace

std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
    return std::lexicographical_compare_three_way(
        a.pieces.begin(), a.pieces.end(), b.pieces.begin(), b.pieces.end(),
        [](const std::string& x, const std::string& y) {
            // Digit texts without leading zeros: the longer is the larger, equal lengths compare as text.
            if (const auto by_length = x.size() <=> y.size(); by_length != 0) return by_length;
            return x.compare(y) <=> 0;
        });
}

VersionNumber detail::parse_version(std::string_view value) {
    const std::string trimmed = strip_text(value);
    const std::string_view text = trimmed;
    VersionNumber version;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        version.pieces.push_back(first_digit_run(text.substr(start, dot - start)));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return version;
}

QString UpdateManager::_resolve_manifest_url() const {
    const QString explicit_url = QString::fromStdString(_config.update_manifest_url).trimmed();
    if (!explicit_url.isEmpty()) return explicit_url;
    QString base = QString::fromStdString(_config.api_base_url).trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    if (base.isEmpty()) return {};
    return base + QStringLiteral("/update-manifest/") + _channel + QStringLiteral("/stable");
}

QNetworkRequest UpdateManager::_base_request() const {
    if (!_manifest_url.startsWith(QStringLiteral("https://"), Qt::CaseSensitive)) {
        throw std::runtime_error("Update manifest URL must use HTTPS.");
    }
    // Qt's defaults stay: certificate and host checks, no error handler, and redirects followed only
    // when they are no less safe (never from HTTPS to HTTP).
    QNetworkRequest request{QUrl(_manifest_url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // A silent server would otherwise keep the check busy for the whole run.
    request.setTransferTimeout(static_cast<int>(_services.transfer_timeout.count()));
    return request;
}

std::set<QString> UpdateManager::_allowed_hosts() const {
    std::set<QString> hosts;
    // The manifest address is the resolved one, which may come from api_base_url.
    for (const QString& text : {_manifest_url, QString::fromStdString(_config.downloads_url).trimmed(),
                                QString::fromStdString(_config.website_url).trimmed()}) {
        const QUrl url(text, QUrl::TolerantMode);
        if (!url.isValid()) continue;
        const QString host = url.host();
        if (!host.isEmpty()) hosts.insert(host.toLower());
    }
    return hosts;
}

QString UpdateManager::_validated_external_url(const QString& raw) const {
    const QString text = raw.trimmed();
    if (text.isEmpty()) return {};
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) return {};
    if (url.scheme().toLower() != QStringLiteral("https")) return {};
    const QString host = url.host().toLower();
    if (host.isEmpty()) return {};
    if (!_allowed_hosts().contains(host)) return {};
    return text;
}

void UpdateManager::_check(bool notify_user, const QString& reason) {
    if (!_updates_configured()) {
        emit stateChanged();
        if (notify_user) {
            emit operationFinished(QStringLiteral("Updates"),
                                   QStringLiteral("Update checks are not configured yet."), WARNING);
        }
        return;
    }
    QNetworkRequest request;
    try {
        request = _base_request();
    } catch (const std::exception& error) {
        _snapshot.message = error.what();
        _snapshot.severity = "warning";
        emit stateChanged();
        if (notify_user) {
            emit operationFinished(QStringLiteral("Update check failed"),
                                   QString::fromStdString(_snapshot.message), WARNING);
        }
        return;
    }
    _set_busy(true);
    QNetworkReply* reply = _network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, notify_user, reason] { _finish(reply, notify_user, reason); });
}

void UpdateManager::_finish(QNetworkReply* reply, bool notify_user, const QString& reason) {
    _set_busy(false);
    // A reply that failed before any data came is closed: it has no body to read.
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    if (reply->error() != QNetworkReply::NoError) {
        const std::string error_text = reply->errorString().toStdString();
        _snapshot.last_checked_at = _now_text();
        _snapshot.message = "Update check failed: " + error_text;
        _snapshot.severity = "warning";
        LOG.warning("Update check network error: {}", error_text);
        _persist_and_notify();
        if (notify_user) {
            emit operationFinished(QStringLiteral("Update check failed"),
                                   QString::fromStdString(_snapshot.message), WARNING);
        }
        reply->deleteLater();
        return;
    }

    Json parsed;
    try {
        // The reader rejects invalid UTF-8 and a byte-order mark as well as malformed JSON.
        parsed = parse_json(body.isEmpty() ? std::string_view("{}")
                                           : std::string_view(body.constData(), body.size()));
    } catch (const JsonParseError&) {
        _snapshot.message = "Update manifest returned invalid JSON.";
        _snapshot.severity = "warning";
        _persist_and_notify();
        if (notify_user) {
            emit operationFinished(QStringLiteral("Update check failed"),
                                   QString::fromStdString(_snapshot.message), WARNING);
        }
        reply->deleteLater();
        return;
    }

    _finalize_manifest(parsed.is_object() ? parsed.as_object() : JsonObject{});
    if (notify_user) {
        const QString title =
            reason == QStringLiteral("manual") ? QStringLiteral("Updates") : QStringLiteral("Update status");
        emit operationFinished(title, QString::fromStdString(_snapshot.message),
                               QString::fromStdString(_snapshot.severity));
    }
    reply->deleteLater();
}

void UpdateManager::_finalize_manifest(const JsonObject& payload) {
    _snapshot.latest_version = manifest_text(payload, "version");
    _snapshot.release_date = manifest_text(payload, "release_date");
    // The configured downloads site stands in only for a missing link, never for a rejected one.
    const std::string download = manifest_text(payload, "download_url");
    _snapshot.download_url =
        _validated_external_url(QString::fromStdString(download.empty() ? _config.downloads_url : download))
            .toStdString();
    _snapshot.notes_url =
        _validated_external_url(QString::fromStdString(manifest_text(payload, "notes_url"))).toStdString();
    _snapshot.last_checked_at = _now_text();
    _snapshot.update_available =
        !_snapshot.latest_version.empty() &&
        detail::parse_version(_snapshot.latest_version) > detail::parse_version(app_paths::APP_VERSION);
    _snapshot.message = _snapshot.update_available
                            ? "Version " + _snapshot.latest_version + " is available."
                            : "You are running the latest version available to this channel.";
    _snapshot.severity = "info";
    _persist_and_notify();
}

void UpdateManager::_persist_and_notify() {
    try {
        _persist_state();
    } catch (const std::filesystem::filesystem_error& error) {
        LOG.error("Failed to write update state: {}", error.what());
        // Said where the outcome is read: the next start will not know of this check.
        _snapshot.message += " The result could not be saved to " + _state_path.string() + " (" +
                             error.code().message() + ").";
        if (_snapshot.severity == "info") _snapshot.severity = "warning";
    } catch (const std::exception& error) {
        LOG.error("Failed to write update state: {}", error.what());
    }
    emit stateChanged();
}

}  // namespace spotwright::core
