pragma Singleton
import QtQuick

// The colours and type sizes of the QML windows, matching the dark widget theme.
QtObject {
    readonly property color window: "#0f1115"
    readonly property color panel: "#11151b"
    readonly property color border: "#2a2f3a"
    readonly property color text: "#e5e7eb"
    readonly property color textMuted: "#9ca3af"
    // Lines and marks in the accent colour: a selected zone's frame, a drop line, the current row's edge.
    readonly property color accent: "#3b82f6"
    // The accent as the ground of a label (a primary button, a checked toggle, the picked entry of a
    // menu or a list of choices, selected text), deep enough for white text to read, and the same a
    // shade deeper under the pointer.
    readonly property color accentFill: "#2563eb"
    readonly property color accentFillHover: "#1d4ed8"
    readonly property color ok: "#22c55e"
    readonly property color info: "#3b82f6"
    readonly property color warning: "#f59e0b"
    readonly property color danger: "#ef4444"
    // The keyboard-focus ring and the current row of a list.
    readonly property color focus: "#60a5fa"
    readonly property color selection: "#1e3a5f"
    // Who drives a fixture: the lighting console or a tracker.
    readonly property color consoleOwner: "#a78bfa"
    readonly property color trackerOwner: "#22d3ee"
    // A remote client (a tablet, a phone) that holds a tracker.
    readonly property color remoteOwner: "#f472b6"
    // The window's frame while show mode is on, and while the panic release holds the rig.
    readonly property color live: "#ef4444"
    readonly property color released: "#f59e0b"

    // The state colours as the ground of a state text, each with the text colour that reads on it in
    // a dark booth: white on a deep red, dark on amber.
    readonly property color liveFill: "#b91c1c"
    readonly property color liveFillText: "#ffffff"
    readonly property color dangerFill: "#b91c1c"
    readonly property color dangerFillHover: "#991b1b"
    readonly property color dangerFillText: "#ffffff"
    readonly property color releasedFill: "#f59e0b"
    readonly property color releasedFillText: "#0f1115"
    // The text of a pill filled in its tone (ok, info, warning, danger).
    readonly property color toneText: "#0f1115"
    // The solid plate behind any text drawn over the video picture, which may be any colour.
    readonly property color plate: "#0b0d11"
    // The dark red ground of a cell or banner that reports a fault in red text.
    readonly property color dangerGround: "#2a1215"

    // The smallest target for anything pressed during a show, and the usual control height.
    readonly property int boothTarget: 44
    readonly property int controlHeight: 30

    // Who drives a fixture that `tracker` follows ("" for none): "remote" when a remote client holds
    // that tracker (`locks`: tracker name -> holder), "tracker", or, with none, "console" while the
    // console drives such fixtures (`consoleDrives`: live in merge with its DMX coming in) and ""
    // otherwise.
    function fixtureOwner(tracker, locks, consoleDrives) {
        if (tracker.length > 0)
            return locks[tracker] ? "remote" : "tracker"
        return consoleDrives ? "console" : ""
    }

    // The colour of a dialog severity ("info", "warning", "danger").
    function severityColor(severity) {
        return severity === "danger" ? danger : severity === "info" ? info : warning
    }

    // Roles of the Qt Quick Controls palette, so the controls are dark whatever the platform palette.
    readonly property color control: "#1f2530"
    readonly property color controlLight: "#2a2f3a"
    readonly property color controlMid: "#1a1e26"
    readonly property color controlDark: "#0b0d11"
    readonly property color highlightedText: "#ffffff"

    readonly property int fontSizeBody: 13
    readonly property int fontSizeTitle: 28

    // Where each colour above may carry a text, by name, so a test holds every state text and every
    // control's label to 4.5:1 at least (WCAG 2) and a new colour has to be put in one of these lists:
    // [text, ground] pairs of the filled states,
    readonly property var stateTextPairs: [["liveFillText", "liveFill"], ["dangerFillText", "dangerFill"],
        ["releasedFillText", "releasedFill"], ["toneText", "ok"], ["toneText", "info"], ["toneText", "warning"],
        ["toneText", "danger"]]
    // the colours a state text is drawn in on the dark grounds, and those grounds,
    readonly property var stateTextTones: ["text", "textMuted", "ok", "info", "warning", "danger", "live",
        "released", "focus", "consoleOwner", "trackerOwner", "remoteOwner"]
    readonly property var darkGrounds: ["window", "panel", "controlDark", "plate", "dangerGround"]
    // the [text, ground] pairs of the controls' labels (a button at rest and under the pointer, the
    // picked entry of a menu, the current row of a list),
    readonly property var controlTextPairs: [["highlightedText", "accentFill"], ["highlightedText", "accentFillHover"],
        ["dangerFillText", "dangerFillHover"], ["text", "control"], ["text", "controlLight"], ["text", "controlMid"],
        ["text", "selection"], ["textMuted", "control"], ["textMuted", "controlMid"], ["textMuted", "selection"]]
    // and the colours of lines and marks, which carry no text.
    readonly property var controlColors: ["border", "accent"]
}
