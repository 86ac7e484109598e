// Fixtures for the home canvas model tests: zone records and a recorder of the model's signals.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <vector>

#include "core/json.h"
#include "tracking/canvas/model.h"

namespace spotwright::test::canvas {

using core::Json;
using core::JsonObject;
using tracking::canvas::HomeCanvasModel;

// A video_feed record whose source is ready (or not).
inline Json ready_feed(bool ready = true) {
    // Both records keep the same shape and protocol and differ only in the url, so that alone
    // decides whether the source is ready.
    if (!ready) return JsonObject{{"protocol", "rtsp"}, {"rtsp", JsonObject{{"url", ""}}}};
    return JsonObject{{"protocol", "rtsp"}, {"rtsp", JsonObject{{"url", "rtsp://127.0.0.1/cam"}}}};
}

// The rectangle goes in as given, without a check. Zones made without `z` all share 0, so a test
// about stacking has to pass its own values.
inline Json zone(const std::string& id, double x, double y, double w, double h, int z = 0,
                 bool ready = true) {
    return JsonObject{{"id", id},
                      {"canvas_rect", JsonObject{{"x", x}, {"y", y}, {"w", w}, {"h", h}}},
                      {"canvas_z", z},
                      {"video_feed", ready_feed(ready)}};
}

// Every signal of the model as one line each ("feed_selected B", "canvas_view_changed"), in order.
class SignalLog : public QObject {
public:
    // The connections use this object as context, so they end with the log or the model, whichever
    // goes first. Functor connections need no slots, hence no Q_OBJECT.
    explicit SignalLog(HomeCanvasModel& model) {
        // Each lambda below holds its own copy of `record`, since this local is gone once the
        // constructor returns.
        auto record = [this](std::string line) { lines.push_back(std::move(line)); };
        using M = HomeCanvasModel;
        connect(&model, &M::canvas_view_changed, this, [record] { record("canvas_view_changed"); });
        connect(&model, &M::feed_layout_changed, this, [record] { record("feed_layout_changed"); });
        // A flip of B that is horizontal only becomes "feed_flip_changed B h -".
        connect(&model, &M::feed_flip_changed, this, [record](const QString& id, bool h, bool v) {
            record("feed_flip_changed " + id.toStdString() + (h ? " h" : " -") + (v ? " v" : " -"));
        });
        connect(&model, &M::feed_geometry_changed, this,
                [record](const QString& id) { record("feed_geometry_changed " + id.toStdString()); });
        connect(&model, &M::feed_selected, this,
                [record](const QString& id) { record("feed_selected " + id.toStdString()); });
        connect(&model, &M::feed_reset_transform, this,
                [record](const QString& id) { record("feed_reset_transform " + id.toStdString()); });
        connect(&model, &M::feed_transform_finished, this,
                [record](const QString& id) { record("feed_transform_finished " + id.toStdString()); });
        connect(&model, &M::layout_editing_finished, this, [record] { record("layout_editing_finished"); });
        // From here on the arguments are dropped: a test sees that the signal came and in what
        // order, not its values.
        connect(&model, &M::tracker_moved, this,
                [record](const QString&, double, double) { record("tracker_moved"); });
        connect(&model, &M::tracker_rise_changed, this,
                [record](const QString&, int) { record("tracker_rise_changed"); });
        connect(&model, &M::tracker_rise_reset, this,
                [record](const QString&) { record("tracker_rise_reset"); });
        // The generic parameter avoids spelling out the signal's argument type.
        connect(&model, &M::masks_changed, this, [record](const auto&) { record("masks_changed"); });
        connect(&model, &M::mask_selected, this, [record](int) { record("mask_selected"); });
    }

    // Returns what was recorded since the last take() and leaves the log empty, so a test can
    // check one action at a time. Without new signals the result is empty.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }

    // Public, so a test can look without clearing.
    std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

}  // namespace spotwright::test::canvas
