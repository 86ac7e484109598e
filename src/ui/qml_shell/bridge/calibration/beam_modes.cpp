/*
 * Turns beam mode texts into known keys, display labels and attribute lists. Lookups that accept
 * loose input pass through normalise_beam_mode first, so unknown text ends up as off. The tables
 * are function statics built on first use and returned by reference, so callers may keep those
 * references.
 */
#include "ui/qml_shell/bridge/calibration/beam_modes.h"

namespace spotwright::ui::qml_shell {

const std::vector<std::pair<QString, QString>>& beam_labels() {
    static const std::vector<std::pair<QString, QString>> labels{
        {BEAM_OFF, QStringLiteral("Off")},
        {BEAM_IRIS, QStringLiteral("Iris")},
        {BEAM_ZOOM, QStringLiteral("Zoom only")},
        {BEAM_ZOOM_FOCUS, QStringLiteral("Zoom + Focus")},
    };
    return labels;
}

QString beam_label(const QString& mode) {
    const QString key = normalise_beam_mode(mode);
    for (const auto& [k, label] : beam_labels()) {
        if (k == key) return label;
    }
    return QStringLiteral("Off");
}

// Compares without normalising, so " Zoom " comes back unchanged here while beam_label gives "Zoom
// only" for it.
QString beam_mode_label(const QString& key) {
    for (const auto& [k, label] : beam_labels()) {
        if (k == key) return label;
    }
    return key;
}

QString normalise_beam_mode(const QString& mode) {
    const QString key = mode.trimmed().toLower();
    if (key == BEAM_IRIS || key == BEAM_ZOOM || key == BEAM_ZOOM_FOCUS) return key;
    return BEAM_OFF;
}

// A number, null or any other value that is not text counts as off.
QString normalise_beam_mode(const core::Json& mode) {
    return mode.is_string() ? normalise_beam_mode(QString::fromStdString(mode.as_string())) : BEAM_OFF;
}

// The order is part of the contract: the fit maps the first attribute to its first component and
// the second to its second.
const QStringList& beam_mode_attrs(const QString& mode) {
    static const QStringList none;
    static const QStringList iris{QStringLiteral("iris")};
    static const QStringList zoom{QStringLiteral("zoom")};
    static const QStringList zoom_focus{QStringLiteral("zoom"), QStringLiteral("focus")};
    const QString key = normalise_beam_mode(mode);
    if (key == BEAM_IRIS) return iris;
    if (key == BEAM_ZOOM) return zoom;
    if (key == BEAM_ZOOM_FOCUS) return zoom_focus;
    return none;
}

}  // namespace spotwright::ui::qml_shell
