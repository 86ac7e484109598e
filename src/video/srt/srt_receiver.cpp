/*
 * Turns what an SRT stream worker reports into status texts, failures and runtime events, and
 * gives the configuration a hash and a name for the log. Apart from one event kind, a worker item
 * is handled as plain text, and its opening words alone decide whether it counts as a failure. The
 * configuration is read leniently throughout: a missing or malformed srt part is treated as an
 * empty one.
 */
#include "video/srt/srt_receiver.h"

#include <unistd.h>

#include <QCryptographicHash>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "video/stream/ffmpeg_search.h"
#include "video/stream/stream_module.h"
#include "video/stream/worker_api.h"

namespace spotwright::video::srt {

namespace {

auto& LOG = core::log::get_logger("video.srt");

// An absent member and an empty string come out the same, so they also hash the same.
core::Json member_or_empty(const core::Json& record, const char* key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    return value == nullptr ? core::Json("") : *value;
}

// The openings of the worker's failure texts.
constexpr const char* FAILURE_OPENINGS[] = {"Failed to open SRT stream",
                                            "SRT requires FFmpeg",
                                            "Encrypted SRT needs",
                                            "Stream lost",
                                            "Stream stalled",
                                            "Decoder shutdown stalled"};

}  // namespace

// Letter case counts, and the opening must come first after trimming: "  Stream lost: x" is a
// failure, "stream lost" and "Retry: Stream lost" are not.
bool is_srt_failure_text(const QString& text) {
    const QString trimmed = text.trimmed();
    for (const char* opening : FAILURE_OPENINGS)
        if (trimmed.startsWith(QLatin1String(opening))) return true;
    return false;
}

bool srt_is_available() {
    // A readable module is enough; the FFmpeg search runs only without one.
    if (::access(stream::stream_module_path().c_str(), R_OK) == 0) return true;
    return stream::find_ffmpeg_with_srt().has_value();
}

SRTReceiverThread::SRTReceiverThread(QObject* parent, std::string worker_kind)
    : StreamReceiverThread(std::move(worker_kind), LOG, parent) {}

SRTReceiverThread::~SRTReceiverThread() {
    _end_thread();  // the thread calls this kind's hooks: it ends before they go
}

QString SRTReceiverThread::cfg_hash(const core::Json& cfg) {
    const core::Json* found = cfg.is_object() ? cfg.find("srt") : nullptr;
    const core::Json srt = found != nullptr && found->is_object() ? *found : core::Json::object();
    // The protocol is read from the top level, the other four from the srt part. Their order is
    // part of the hash, and a new passphrase alone changes it.
    core::JsonArray key = {member_or_empty(cfg, "protocol"), member_or_empty(srt, "host"),
                           member_or_empty(srt, "port"), member_or_empty(srt, "mode"),
                           member_or_empty(srt, "passphrase")};
    const std::string text = core::dump_json(core::Json(std::move(key)));
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5).toHex());
}

core::Json SRTReceiverThread::_config_message(const core::Json& cfg) const {
    return core::JsonObject{{"cmd", "config"}, {"cfg", cfg}};
}

void SRTReceiverThread::_on_worker_exited() {
    LOG.warning("SRT worker exited unexpectedly; restarting");
    _set_status(QStringLiteral("Restarting stream worker..."));
}

}  // namespace spotwright::video::srt

namespace spotwright::video::srt {

bool SRTReceiverThread::_handle_status_item(const core::Json& item) {
    // Passed on whole, without touching the status text or the standing failure.
    if (const core::Json* kind = item.is_object() ? item.find("kind") : nullptr;
        kind != nullptr && core::display_text(*kind) == stream::UNDECODABLE_EVENT) {
        // The feed's health says it on the tile and logs it.
        _emit_runtime_event(item);
        return true;
    }
    const QString text = QString::fromStdString(core::display_text(item));
    // A failure text goes to the standing failure, the outage record and the status; any other
    // text goes to the status alone.
    if (is_srt_failure_text(text)) {
        _set_failure(text);
        _outage.failed(text.toStdString());
    }
    _set_status(text);
    return true;
}

std::string SRTReceiverThread::_log_subject(const core::Json& cfg) const {
    const core::Json* found = cfg.is_object() ? cfg.find("srt") : nullptr;
    const core::Json srt = found != nullptr && found->is_object() ? *found : core::Json::object();
    const std::string mode = core::display_text(member_or_empty(srt, "mode"));
    // A listener is named by its port alone: port 9000 reads "SRT listener on port 9000". Any
    // other mode, an absent one included, names host and port, such as "SRT stream cam:9000".
    if (mode == "listener") return "SRT listener on port " + core::display_text(member_or_empty(srt, "port"));
    return "SRT stream " + core::display_text(member_or_empty(srt, "host")) + ":" +
           core::display_text(member_or_empty(srt, "port"));
}

}  // namespace spotwright::video::srt
