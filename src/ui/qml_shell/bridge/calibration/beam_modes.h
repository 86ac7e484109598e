// The beam-compensation modes of a fixture: their keys as the calibration records store them, the
// labels the panels show, and the attributes each mode adjusts.
#pragma once

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/json.h"

namespace spotwright::ui::qml_shell {

inline const QString BEAM_OFF = QStringLiteral("off");
inline const QString BEAM_IRIS = QStringLiteral("iris");
inline const QString BEAM_ZOOM = QStringLiteral("zoom");
inline const QString BEAM_ZOOM_FOCUS = QStringLiteral("zoom_focus");

// The four mode keys and their display labels, in this order.
const std::vector<std::pair<QString, QString>>& beam_labels();
// The label of a mode ("Off" for anything that is not a mode key).
QString beam_label(const QString& mode);
// The label of a mode key exactly as given; the key itself when it is none of the four.
QString beam_mode_label(const QString& key);
// Trimmed and lower-cased; "iris", "zoom" and "zoom_focus" stay, anything else is "off".
QString normalise_beam_mode(const QString& mode);
QString normalise_beam_mode(const core::Json& mode);
// The attributes a mode adjusts, in order: iris; zoom; zoom, focus; none for off.
const QStringList& beam_mode_attrs(const QString& mode);

}  // namespace spotwright::ui::qml_shell
