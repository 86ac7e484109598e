pragma Singleton
import QtQuick

// The colours and type sizes of the QML windows, matching the dark widget theme.
QtObject {
    readonly property color window: "#0f1115"
    readonly property color panel: "#11151b"
    readonly property color border: "#2a2f3a"
    readonly property color text: "#e5e7eb"
    readonly property color textMuted: "#9ca3af"
    readonly property color accent: "#3b82f6"
    readonly property color ok: "#22c55e"

    readonly property int fontSizeBody: 13
    readonly property int fontSizeTitle: 28
}
