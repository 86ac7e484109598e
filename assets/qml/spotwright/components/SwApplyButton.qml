import QtQuick
import spotwright 1.0

// A page's Apply: lit while there is something to apply, the changes its bridge holds or an edit still
// in a field that hands its text over once the edit ends (SwEdits), from the key that changed it. A
// press on Apply takes the keyboard focus, which ends that edit first, so what was typed is what is
// applied.
SwButton {
    // The bridge holds changes to apply; `allowed` false keeps Apply off whatever is edited.
    property bool changes: false
    property bool allowed: true

    text: qsTr("Apply")
    tone: enabled ? "primary" : "normal"
    enabled: allowed && (changes || SwEdits.pending)
}
