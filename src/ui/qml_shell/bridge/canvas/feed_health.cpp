/*
 * Turns what receivers report about each zone's feed into one state, text and retry line per zone.
 * The on_ and set_ methods just store facts in the zone's Track; nothing is shown or logged until
 * update() runs. It drops old arrival times, has _work_out() judge the facts against the clock,
 * lets _log_change() compare the result with the one before, and then stores it. live_count(),
 * zone() and published() read those stored results, so they are as old as the last update(). Since
 * a feed goes stale by time passing alone, update() must be called repeatedly, also when no report
 * comes in. Reports for unknown zones are dropped.
 */
#include "ui/qml_shell/bridge/canvas/feed_health.h"

#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/log/log.h"
#include "core/loose_values.h"
#include "ui/qml_shell/bridge/source_texts.h"
#include "video/rtsp/rtsp_failure_texts.h"
#include "video/rtsp/rtsp_receiver.h"
#include "video/stream/worker_api.h"

namespace spotwright::ui::qml_shell {

namespace {

auto& LOG = core::log::get_logger("ui.qml_shell.feed_health");

// The frame rate counts the pictures of this last stretch.
constexpr double FPS_WINDOW_S = 1.0;

// A steady clock does not jump when the system time is set, which would otherwise make feeds look
// stale or fresh. Just differences between its values have a meaning.
double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A receiver text as the badge shows it: masked, its first paragraph (the headline of a failure).
QString first_paragraph(const QString& text) {
    // Masked before the cut, so that the masking sees the whole text.
    const QString masked = mask_source_secrets(text.trimmed());
    const qsizetype cut = masked.indexOf(QStringLiteral("\n\n"));
    // simplified() also turns single line breaks into spaces, so the badge gets one line.
    return (cut < 0 ? masked : masked.left(cut)).simplified();
}

// The paragraph of a receiver's failure text that says when it tries again, if it has one.
QString retry_paragraph(const QString& text) {
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
        // Folding the white space first lets a paragraph match even if it starts with spaces or a
        // line break.
        const QString line = paragraph.simplified();
        if (line.startsWith(QLatin1String("Trying again"))) return line;
    }
    return {};
}

// Gives an empty text for a record that is no object, a missing key and a value that
// core::truthy() rejects; other values that are not strings are rendered as text.
QString member_text(const core::Json& record, const char* key) {
    const core::Json* value = record.is_object() ? record.find(key) : nullptr;
    if (value == nullptr || !core::truthy(*value)) return {};
    return QString::fromStdString(value->is_string() ? value->as_string() : core::display_text(*value));
}

}  // namespace

FeedHealth::FeedHealth(Clock clock, double stale_limit_s)
    : _clock(clock ? std::move(clock) : Clock(steady_seconds)), _stale_limit_s(stale_limit_s) {}

QString FeedHealth::state_name(State state) {
    switch (state) {
        case State::NoSource:
            return QStringLiteral("no_source");
        case State::Connecting:
            return QStringLiteral("connecting");
        case State::Live:
            return QStringLiteral("live");
        case State::Late:
            return QStringLiteral("late");
        case State::Stalled:
            return QStringLiteral("stalled");
        case State::NoSignal:
            return QStringLiteral("no_signal");
    }
    return {};
}

// Tracks of zones that stay are moved over with their history, so a new list or a new name does
// not reset a feed. If an id is listed twice, the first entry stands, as emplace does not
// overwrite.
void FeedHealth::set_zones(const std::vector<std::pair<QString, QString>>& zones) {
    std::map<QString, Track> kept;
    for (const auto& [id, name] : zones) {
        auto found = _zones.find(id);
        Track track = found != _zones.end() ? std::move(found->second) : Track{};
        track.name = name.isEmpty() ? id : name;
        kept.emplace(id, std::move(track));
    }
    _zones = std::move(kept);
}

void FeedHealth::set_attached(const QString& zone_id, bool attached) {
    const auto found = _zones.find(zone_id);
    if (found == _zones.end()) return;
    Track& track = found->second;
    // Repeating the present value must not wipe a running feed's history. On a real change
    // down_since and failed_attempts stay: they belong to the log, which clears them once it sees
    // the zone live or without a source.
    if (attached == track.attached) return;
    track.attached = attached;
    track.frames.clear();
    track.last_frame.reset();
    _clear_failure(track);
    track.reconnecting = false;
    track.status.clear();
    track.note.clear();
    track.second_stream_until.reset();
}

void FeedHealth::set_protocol(const QString& zone_id, const QString& protocol) {
    const auto found = _zones.find(zone_id);
    if (found != _zones.end()) found->second.protocol = protocol;
}

void FeedHealth::on_frame(const QString& zone_id, double age_s) {
    const auto found = _zones.find(zone_id);
    if (found == _zones.end()) return;
    Track& track = found->second;
    const double now = _clock();
    track.attached = true;  // a picture proves a source
    // This list is trimmed in update(), not here, so it grows until the next call.
    track.frames.push_back(now);
    track.last_frame = now;
    track.last_age_s = age_s;
    // A picture ends any failure, including one that a mere connection leaves standing.
    _clear_failure(track);
    track.reconnecting = false;
}

void FeedHealth::_clear_failure(Track& track) {
    track.failure.clear();
    track.failure_until_picture = false;
    track.retry_at.reset();
    track.retry_note.clear();
}

void FeedHealth::on_status(const QString& zone_id, const QString& text) {
    const auto found = _zones.find(zone_id);
    if (found == _zones.end() || text.trimmed().isEmpty()) return;
    Track& track = found->second;
    // A failure shows as the settings page words it, or, where that is only "Video source error.",
    // in the receiver's words, which say what is missing.
    if (const QString line = source_failure_line(text, track.protocol); !line.isEmpty()) {
        track.failure = line;
        // A receiver taken over late tells a session without a picture only as its text.
        track.failure_until_picture = line.startsWith(QLatin1String(video::rtsp::NO_PICTURE_TEXT));
        // A text without such a paragraph leaves the earlier retry note in place.
        if (const QString note = retry_paragraph(text); !note.isEmpty()) track.retry_note = note;
        return;
    }
    track.status = first_paragraph(text);
    // Without its first letter the word matches both "Reconnecting" and "reconnect". The flag
    // stays until a picture comes or the receiver is attached or detached.
    if (text.contains(QLatin1String("econnect"))) track.reconnecting = true;
}

void FeedHealth::on_event(const QString& zone_id, const core::Json& event) {
    const auto found = _zones.find(zone_id);
    if (found == _zones.end()) return;
    Track& track = found->second;
    const QString kind = member_text(event, "kind");
    const QString message = member_text(event, "message");
    if (kind == QLatin1String("startup_failed")) {
        track.failure = first_paragraph(message);
        // Lets the next startup_connected clear this failure.
        track.failure_until_picture = false;
        track.retry_note = retry_paragraph(message);
        // Reset first, so that an event without a wait leaves no old count-down running. With the
        // clock at 100.0 and retry_in_s 4 the next try is set to 104.0. The event is an object
        // here, since for anything else kind would be empty.
        track.retry_at.reset();
        if (const core::Json* wait = event.find("retry_in_s"); wait && wait->is_number())
            track.retry_at = _clock() + wait->as_double();
        ++track.failed_attempts;
    } else if (kind == QLatin1String("no_picture") ||
               kind == QLatin1String(video::stream::UNDECODABLE_EVENT)) {
        // A session without a picture, or one whose pictures cannot be decoded (they are held back):
        // the feed is down for this reason until a picture comes.
        track.failure = first_paragraph(message);
        track.failure_until_picture = true;
        track.retry_at.reset();
        track.retry_note.clear();
    } else if (kind == QLatin1String("reconnect_failed")) {
        track.reconnecting = true;
        ++track.failed_attempts;
    } else if (kind == QLatin1String("stream_lost") || kind == QLatin1String("reconnect_attempt")) {
        track.reconnecting = true;
    } else if (kind == QLatin1String("startup_connected")) {
        // A connection settles a failed start, but not a complaint about missing or undecodable
        // pictures, which occurs on a connected session.
        if (!track.failure_until_picture) _clear_failure(track);
    } else if (kind == QLatin1String("device_substituted")) {
        track.note = first_paragraph(message);
    } else if (kind == QLatin1String(video::rtsp::SECOND_STREAM_EVENT)) {
        // Each report moves the end on to 15 s from now, so repeats closer together than that keep
        // the note up without a gap.
        track.second_stream_until = _clock() + SECOND_STREAM_NOTE_S;
    }
}

void FeedHealth::set_frame_note(const QString& zone_id, const QString& text) {
    const auto found = _zones.find(zone_id);
    if (found != _zones.end()) found->second.frame_note = text;
}

// The order of the checks is the rule: a recent picture outweighs a reported failure. With a limit
// of 1.0 s and the last picture at 10.0, the feed is up at 10.8 and stalled at 11.2, whatever was
// reported in between.
FeedHealth::Zone FeedHealth::_work_out(const Track& track, double now) const {
    Zone zone;
    if (!track.attached) {
        zone.state = State::NoSource;
        return zone;
    }
    if (track.last_frame && now - *track.last_frame <= _stale_limit_s) {
        // The window is one second long, so the count is the rate. With a stale limit above that,
        // a feed can be live at 0 fps.
        zone.fps = static_cast<int>(std::count_if(track.frames.begin(), track.frames.end(),
                                                  [&](double t) { return now - t <= FPS_WINDOW_S; }));
        // An unknown age arrives as 0 and therefore never reads as late; an age of exactly 1.0 s
        // does. A late feed shows its age and none of the notes below.
        if (track.last_age_s >= LATE_PICTURE_S) {
            zone.state = State::Late;
            zone.text =
                QStringLiteral("The picture shown is %1 s old: this computer falls behind the camera.")
                    .arg(track.last_age_s, 0, 'f', 1);
            return zone;
        }
        zone.state = State::Live;
        QStringList lines;
        for (const QString& line : {track.note, track.frame_note}) {
            if (!line.isEmpty()) lines << line;
        }
        if (track.second_stream_until && now < *track.second_stream_until)
            lines << QString::fromLatin1(SECOND_STREAM_NOTE);
        zone.text = lines.join(QLatin1Char('\n'));
        return zone;
    }
    if (track.last_frame) {
        zone.state = State::Stalled;
        zone.text = !track.failure.isEmpty() ? track.failure
                    : track.reconnecting     ? QStringLiteral("Reconnecting\u2026")
                                             : QStringLiteral("No picture");
        // Without a failure the text already says "Reconnecting…" or "No picture", and a retry
        // line would repeat it.
        if (!track.failure.isEmpty()) zone.next_try = _next_try(track, now);
        return zone;
    }
    if (!track.failure.isEmpty()) {
        zone.state = State::NoSignal;
        zone.text = track.failure;
        zone.next_try = _next_try(track, now);
        return zone;
    }
    zone.state = State::Connecting;
    zone.text = track.status;
    return zone;
}

QString FeedHealth::_next_try(const Track& track, double now) const {
    // A known time goes before the reconnecting flag, and that before the receiver's own words.
    // Rounding up keeps the count-down from showing 0: 3.2 s left reads 4, 0.3 s reads 1, and from
    // 0.0 on it is "Trying again now…".
    if (track.retry_at) {
        const double left = *track.retry_at - now;
        if (left <= 0.0) return QStringLiteral("Trying again now\u2026");
        return QStringLiteral("Next try in %1 s").arg(static_cast<int>(std::ceil(left)));
    }
    if (track.reconnecting) return QStringLiteral("Reconnecting\u2026");
    return track.retry_note;
}

// Compares with track.shown, so update() must call it before storing the new result there. The
// first call logs in any case, because a new Track's shown already reads NoSource. A new text
// counts just while the feed is down; a late feed's text carries its age and would otherwise fill
// the log.
void FeedHealth::_log_change(const QString& zone_id, Track& track, const Zone& next) {
    const bool state_changed = !track.logged || next.state != track.shown.state;
    const bool down = next.state == State::Stalled || next.state == State::NoSignal;
    const bool reason_changed = down && next.text != track.shown.text;
    if (!state_changed && !reason_changed) return;
    const std::string name = track.name.toStdString();
    const double now = _clock();
    switch (next.state) {
        case State::Live:
            if (track.down_since) {
                LOG.info("Feed '{}' ({}) is live again after {:.1f} s down and {} failed attempt(s)", name,
                         zone_id.toStdString(), now - *track.down_since, track.failed_attempts);
            } else {
                LOG.info("Feed '{}' ({}) is live", name, zone_id.toStdString());
            }
            track.down_since.reset();
            track.failed_attempts = 0;
            break;
        // down_since is kept here, so a feed that goes from stalled through late to live reports
        // the whole time since it stalled.
        case State::Late:
            LOG.warning("Feed '{}' ({}) is late: {}", name, zone_id.toStdString(), next.text.toStdString());
            break;
        case State::Stalled:
        case State::NoSignal:
            // Set at the first fall and kept when the feed changes between stalled and no signal,
            // so the time down covers both.
            if (!track.down_since) track.down_since = now;
            LOG.warning("Feed '{}' ({}) {}: {}", name, zone_id.toStdString(),
                        next.state == State::Stalled ? "stalled" : "has no signal", next.text.toStdString());
            break;
        case State::Connecting:
            LOG.debug("Feed '{}' ({}) connecting", name, zone_id.toStdString());
            break;
        case State::NoSource:
            LOG.debug("Feed '{}' ({}) has no source", name, zone_id.toStdString());
            track.down_since.reset();
            track.failed_attempts = 0;
            break;
    }
    track.logged = true;
}

bool FeedHealth::update() {
    const double now = _clock();
    QVariantMap published;
    for (auto& [id, track] : _zones) {
        track.frames.erase(std::remove_if(track.frames.begin(), track.frames.end(),
                                          [&](double t) { return now - t > FPS_WINDOW_S; }),
                           track.frames.end());
        const Zone next = _work_out(track, now);
        _log_change(id, track, next);
        track.shown = next;
        published.insert(id, QVariantMap{{QStringLiteral("state"), state_name(next.state)},
                                         {QStringLiteral("fps"), next.fps},
                                         {QStringLiteral("text"), next.text},
                                         {QStringLiteral("retry"), next.next_try},
                                         {QStringLiteral("down"),
                                          next.state == State::Stalled || next.state == State::NoSignal}});
    }
    // Any difference counts, also a zone added or removed, a new frame rate or a count-down going
    // from 4 to 3.
    if (published == _published) return false;
    _published = std::move(published);
    return true;
}

// Late feeds are not counted, although their pictures still come.
int FeedHealth::live_count() const {
    return static_cast<int>(std::count_if(_zones.begin(), _zones.end(), [](const auto& entry) {
        return entry.second.shown.state == State::Live;
    }));
}

std::optional<FeedHealth::Zone> FeedHealth::zone(const QString& zone_id) const {
    const auto found = _zones.find(zone_id);
    if (found == _zones.end()) return std::nullopt;
    return found->second.shown;
}

}  // namespace spotwright::ui::qml_shell
