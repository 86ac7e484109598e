pragma Singleton
import QtQuick

// The fields of a window with an edit not handed over yet: fields that hand their text over only once
// their edit ends (`commitsOnFinish` on SwTextField and SwSpinBox) while their `pendingEdit` is true.
// The page's Apply (SwApplyButton) lights for them. One per engine, so per window.
QtObject {
    property var _fields: []
    readonly property bool pending: _fields.length > 0

    function track(field, pending) {
        const i = _fields.indexOf(field)
        if (pending && i < 0) {
            _fields = _fields.concat([field])
        } else if (!pending && i >= 0) {
            const rest = _fields.slice()
            rest.splice(i, 1)
            _fields = rest
        }
    }
}
