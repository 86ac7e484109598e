import QtQuick
import spotwright 1.0

// The one place a window answers its bridges' questions. Every bridge in `bridges` may raise
// alertRequested, confirmRequested, choiceRequested and inputRequested; the layer shows them one at a
// time, oldest first, and answers each through that bridge's own slots exactly once, unless the
// bridge takes its confirmation back (confirmWithdrawn): it then leaves unanswered. A bridge keeps one
// pending answer per kind, so a newer request of a kind from the same bridge takes the older one's
// place; alerts only queue up. The answers drawn red are those that do something that cannot be taken
// back, as the frame draws them from the severity (SwDialogFrame); a requester that names them itself
// passes the list ("accept", "alternate") as one more argument of confirmRequested or
// choiceRequested.
Item {
    id: layer

    property var bridges: []
    property var requests: []
    readonly property int pendingCount: requests.length
    readonly property var shown: frame.opened ? requests[0] : null
    property alias frame: frame

    function _ask(request) {
        const list = layer.requests.slice()
        const i = request.kind === "alert" ? -1
                : list.findIndex(r => r.bridge === request.bridge && r.kind === request.kind)
        if (i >= 0)
            list[i] = request
        else
            list.push(request)
        layer.requests = list
        _showFirst()
    }

    function _showFirst() {
        if (layer.requests.length === 0)
            return
        const r = layer.requests[0]
        frame.title = r.title
        frame.message = r.body
        frame.severity = r.severity || "warning"
        frame.question = r.kind !== "alert"
        frame.acceptText = r.acceptText
        frame.rejectText = r.rejectText
        frame.alternateText = r.alternateText || ""
        frame.dangerAnswers = r.danger || []
        frame.inputVisible = r.kind === "input"
        frame.inputLabel = r.label || ""
        frame.inputPlaceholder = r.placeholder || ""
        frame.inputText = r.value || ""
        if (!frame.visible)
            frame.open()
        else
            frame.focusAnswer()
    }

    // A bridge's confirmation that no longer asks anything leaves the queue, and the screen when shown.
    function _withdraw(bridge) {
        const i = layer.requests.findIndex(r => r.bridge === bridge && r.kind === "confirm")
        if (i < 0)
            return
        const list = layer.requests.slice()
        list.splice(i, 1)
        layer.requests = list
        if (i > 0)
            return
        frame.close()
        _showFirst()
    }

    // The request leaves the queue before its slot runs, so the slot may ask again.
    function _answer(how, text) {
        if (layer.requests.length === 0)
            return
        const r = layer.requests[0]
        layer.requests = layer.requests.slice(1)
        const b = r.bridge
        if (r.kind === "confirm") {
            if (how === "accept")
                b.handleConfirmAccepted()
            else
                b.handleConfirmRejected()
        } else if (r.kind === "choice") {
            if (how === "accept")
                b.handleChoiceAccepted()
            else if (how === "alternate")
                b.handleChoiceAlternate()
            else
                b.handleChoiceRejected()
        } else if (r.kind === "input") {
            // A bridge that refuses the text (its answer is false) keeps the question open: it comes
            // back with the text typed, after the alert that says why.
            if (how === "accept") {
                if (b.handleInputConfirmed(text) === false)
                    layer.requests = layer.requests.concat([Object.assign({}, r, {value: text})])
            } else {
                b.handleInputRejected()
            }
        }
        _showFirst()
    }

    Instantiator {
        model: layer.bridges.filter(b => !!b)

        delegate: Connections {
            required property var modelData

            target: modelData
            ignoreUnknownSignals: true

            function onAlertRequested(title, body, severity) {
                layer._ask({kind: "alert", bridge: modelData, title: title, body: body, severity: severity,
                            acceptText: qsTr("OK"), rejectText: ""})
            }
            function onConfirmRequested(title, body, confirmLabel, severity, dangerAnswers) {
                layer._ask({kind: "confirm", bridge: modelData, title: title, body: body, severity: severity,
                            acceptText: confirmLabel, rejectText: qsTr("Cancel"),
                            danger: dangerAnswers || []})
            }
            function onChoiceRequested(title, body, acceptLabel, alternateLabel, severity, dangerAnswers) {
                layer._ask({kind: "choice", bridge: modelData, title: title, body: body, severity: severity,
                            acceptText: acceptLabel, alternateText: alternateLabel, rejectText: qsTr("Cancel"),
                            danger: dangerAnswers || []})
            }
            function onConfirmWithdrawn() {
                layer._withdraw(modelData)
            }
            function onInputRequested(title, label, placeholder, currentValue) {
                layer._ask({kind: "input", bridge: modelData, title: title, body: "", severity: "info",
                            acceptText: qsTr("OK"), rejectText: qsTr("Cancel"), label: label,
                            placeholder: placeholder, value: currentValue})
            }
        }
    }

    SwDialogFrame {
        id: frame

        objectName: "dialogFrame"
        onAccepted: text => layer._answer("accept", text)
        onRejected: layer._answer("reject", "")
        onAlternateChosen: layer._answer("alternate", "")
    }
}
