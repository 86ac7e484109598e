// How each zone's camera feed fares, for the badge on its tile and the count of live feeds: read from
// what its receiver reports (frames, status texts, runtime events) against a clock, so a feed that
// stops sending pictures reads as down within the stale limit however its receiver words it.
//
// States: "no_source" (the zone names no usable source, or no receiver could be had), "connecting"
// (no picture yet and no failure), "live" (a picture within the stale limit), "late" (pictures come,
// but the last reached the program more than LATE_PICTURE_S after it came in: the machine or the
// receiver falls behind the camera, and what the tile shows is not where the stage is), "stalled" (pictures
// came and stopped: the receiver may be reconnecting), "no_signal" (a start failed, a connected
// session brings no picture, or the receiver reports an error, and no picture comes). Beside the
// reason a feed that is down says what comes next: the count-down to the receiver's next try after
// a failed start, or that it is reconnecting. A failed start stands until the next connection; a
// session without a picture, until a picture. Every change of a zone's state is logged once on
// "ui.qml_shell.feed_health", a fall with its reason, a recovery with how long the feed was down and
// how many failed attempts the receiver reported meanwhile; the receivers' repeats are not.
//
// GUI thread only.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

// A feed counts as down once no picture came for this long.
inline constexpr double FEED_STALE_LIMIT_S = 1.0;
// A picture shown this long or longer after it came in from the camera is late, never live.
inline constexpr double LATE_PICTURE_S = 1.0;
// How long a live tile says that a second stream comes from its camera's address after the
// receiver last told it (it tells it again every few seconds while the stream goes on).
inline constexpr double SECOND_STREAM_NOTE_S = 15.0;
// What it says.
inline constexpr const char* SECOND_STREAM_NOTE =
    "A second stream comes from the camera's address and is refused: check the picture is the camera's.";

class FeedHealth {
public:
    enum class State { NoSource, Connecting, Live, Late, Stalled, NoSignal };
    // Monotonic seconds.
    using Clock = std::function<double()>;

    struct Zone {
        State state = State::NoSource;
        int fps = 0;
        // What the badge says beside the state: the receiver's failure or status text, first line.
        QString text;
        // For a feed that is down: "Next try in 4 s", "Trying again now…", "Reconnecting…", or the
        // receiver's own line on its tries; empty when there is nothing to say.
        QString next_try;
        friend bool operator==(const Zone&, const Zone&) = default;
    };

    // An empty clock is the steady clock.
    explicit FeedHealth(Clock clock = {}, double stale_limit_s = FEED_STALE_LIMIT_S);

    // The zones on the canvas with their names (for the log); others are forgotten.
    void set_zones(const std::vector<std::pair<QString, QString>>& zones);
    // Whether the zone has a receiver now; without one it reads "no_source". A new receiver starts
    // afresh (no picture, no failure).
    void set_attached(const QString& zone_id, bool attached);
    // The zone's source kind ("rtsp", "srt", ...), for the wording of its failures.
    void set_protocol(const QString& zone_id, const QString& protocol);
    // A picture shown, `age_s` after it came in from the camera (0: not known).
    void on_frame(const QString& zone_id, double age_s = 0.0);
    void on_status(const QString& zone_id, const QString& text);
    // A receiver's runtime event record ("kind", "message").
    void on_event(const QString& zone_id, const core::Json& event);
    // What a live picture says of the zone's frame (a camera whose pictures no longer fit the
    // zone's calibration); empty for nothing. It stands until it is set otherwise.
    void set_frame_note(const QString& zone_id, const QString& text);

    // Works out every zone's state at the clock's time, logs the changes and returns whether what
    // published() gives has changed since the last call.
    bool update();
    // Zone id -> {"state", "fps", "text", "retry", "down"}: retry is next_try; down for "stalled"
    // and "no_signal".
    QVariantMap published() const { return _published; }
    int live_count() const;
    std::optional<Zone> zone(const QString& zone_id) const;

    static QString state_name(State state);

private:
    struct Track {
        QString name;
        QString protocol;
        bool attached = false;
        std::vector<double> frames;                 // arrival times within the last second
        std::optional<double> last_frame;           // since attach
        double last_age_s = 0.0;                    // how late the last picture came
        std::optional<double> down_since;           // when the feed last left "live"
        QString failure;                            // a failure's headline, until the next picture
        bool failure_until_picture = false;         // a session without a picture: a connection keeps it
        std::optional<double> retry_at;             // when the receiver tries again after a failed start
        QString retry_note;                         // the receiver's words on its tries, where no time came
        bool reconnecting = false;                  // the receiver said it is reconnecting
        QString status;                             // the last plain status text
        QString note;                               // what a live picture is not (another camera's)
        QString frame_note;                         // what the picture does not fit (the zone's frame)
        std::optional<double> second_stream_until;  // a second stream from the camera's address told
        int failed_attempts = 0;                    // failures reported since the feed was last live
        Zone shown;
        bool logged = false;  // shown has been logged once
    };

    void _log_change(const QString& zone_id, Track& track, const Zone& next);
    static void _clear_failure(Track& track);
    QString _next_try(const Track& track, double now) const;
    Zone _work_out(const Track& track, double now) const;

    Clock _clock;
    double _stale_limit_s;
    std::map<QString, Track> _zones;
    QVariantMap _published;
};

}  // namespace spotwright::ui::qml_shell
