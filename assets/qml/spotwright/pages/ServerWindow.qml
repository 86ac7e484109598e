import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import spotwright 1.0
import spotwright.components 1.0
import "../home"
import "../setup"
import "../shell"

// The server's main window: the top bar (menus, project, the live area, Home / Setup), the home or
// the setup view, the status bar with the output strip, and the one dialog layer that answers every
// bridge's questions. While live, a red frame runs round the whole window. The workspace sets the
// title. Everything shown comes from the workspace's context objects; a name that is not published
// (yet) leaves its part of the window empty and its commands off.
SwWindow {
    id: root

    readonly property var actions: typeof serverWorkspaceActions !== "undefined" ? serverWorkspaceActions : null
    readonly property var views: typeof serverWorkspaceBridge !== "undefined" ? serverWorkspaceBridge : null
    readonly property var runtime: typeof serverRuntimeBridge !== "undefined" ? serverRuntimeBridge : null
    readonly property var appState: typeof appStateBridge !== "undefined" ? appStateBridge : null
    readonly property var canvasVideoBridge: typeof homeCanvasVideoBridge !== "undefined" ? homeCanvasVideoBridge : null

    readonly property string currentView: views ? views.currentView : "home"
    readonly property string currentSetupPage: views ? views.currentSetupPage : "network"
    readonly property bool canEditCanvasLayout: actions !== null && actions.canEditCanvasLayout === true
    readonly property bool updatesConfigured: actions !== null && actions.updatesConfigured === true
    // The per-user start setting; off (and its entry disabled) when the workspace does not offer it.
    readonly property bool offersReopenSetting: actions !== null && typeof actions.reopenLastShowAtStart === "boolean"
    readonly property bool offersUiScale: actions !== null && typeof actions.uiScale === "number"
    readonly property string projectName: appState && appState.projectName.length > 0 ? appState.projectName : qsTr("Untitled")
    readonly property bool projectDirty: appState !== null && appState.projectDirty
    readonly property string showMode: appState ? appState.showMode : ""
    // True while a question waits: the window's shortcuts stay off so a key meant for the dialog
    // never starts a command behind it.
    readonly property bool asking: dialogLayer.pendingCount > 0
    // A calibration window (a tool window of this one) has the keyboard: the keys of the commands
    // below answer from it as from this window.
    readonly property bool toolWindowFocused: root.actions !== null && root.actions.toolWindowFocused === true
    // A text field with nothing of its own to undo hands Ctrl+Z to these; off while asking.
    windowUndo: asking ? null : undoAction
    windowRedo: asking ? null : redoAction

    function can(slot) {
        return actions !== null && typeof actions[slot] === "function"
    }
    function act(slot) {
        if (can(slot))
            actions[slot]()
    }
    function showHome() {
        if (currentView === "setup" && can("requestSettingsClose"))
            act("requestSettingsClose")
        else if (can("goHome"))
            act("goHome")
        else if (views)
            views.goHome()
    }
    function showSetup(page) {
        if (views)
            views.openSetup(page || currentSetupPage)
    }

    readonly property bool live: runtime !== null && runtime.showModeEnabled
    readonly property bool released: live && runtime.releaseEnabled

    // The first window fits the middle of its screen's free area; a later start comes back where the
    // last one was, moved and shrunk into its screen's free area (the workspace decides).
    function placeAtStart() {
        if (!can("windowPlacement"))
            return
        const g = actions.windowPlacement(minimumWidth, minimumHeight)
        width = g.width
        height = g.height
        x = g.x
        y = g.y
        if (g.maximized)
            visibility = Window.Maximized
    }
    function rememberGeometry() {
        if (can("rememberWindowGeometry") && visibility !== Window.Minimized && visibility !== Window.Hidden)
            actions.rememberWindowGeometry(x, y, width, height, visibility === Window.Maximized)
    }
    Component.onCompleted: placeAtStart()
    onXChanged: geometryTimer.restart()
    onYChanged: geometryTimer.restart()
    onWidthChanged: geometryTimer.restart()
    onHeightChanged: geometryTimer.restart()
    onVisibilityChanged: geometryTimer.restart()
    Timer {
        id: geometryTimer

        interval: 800
        onTriggered: root.rememberGeometry()
    }

    width: 1600
    height: 900
    // The smallest window in which everything still fits: the top bar whole (the project's name
    // elided to its first letters), the status bar, and the home view's stage with its side columns
    // scrolling beside it, three rows of each list. It leaves a small screen room for the desktop's
    // own bars (window_fit.h holds the most it may be).
    minimumWidth: Math.ceil(topBarRow.leastWidth)
    minimumHeight: Math.ceil(topBar.implicitHeight + statusBar.implicitHeight + homeView.leastHeight)
    visible: true
    title: "Spotwright"

    // The commands of the menus and their keys. A command the workspace does not offer is off.
    component WorkspaceAction: Action {
        property string slot
        property string keys
        enabled: root.can(slot)
        onTriggered: root.act(slot)
    }

    WorkspaceAction { id: newAction; text: qsTr("New Project"); slot: "fileNew"; keys: "Ctrl+N" }
    WorkspaceAction { id: openAction; text: qsTr("Open Project\u2026"); slot: "fileOpen"; keys: "Ctrl+O" }
    WorkspaceAction { id: saveAction; text: qsTr("Save"); slot: "fileSave"; keys: "Ctrl+S" }
    WorkspaceAction { id: saveAsAction; text: qsTr("Save As\u2026"); slot: "fileSaveAs"; keys: "Ctrl+Shift+S" }
    WorkspaceAction { id: exportLogsAction; text: qsTr("Export Logs\u2026"); slot: "exportLogs" }
    WorkspaceAction { id: logFolderAction; text: qsTr("Open Log Folder"); slot: "openLogFolder" }
    WorkspaceAction { id: fixtureFolderAction; text: qsTr("Open Fixture Folder"); slot: "openFixtureFolder" }
    WorkspaceAction { id: fixtureBuilderAction; text: qsTr("Fixture Builder\u2026"); slot: "openFixtureBuilder" }
    WorkspaceAction { id: calibrationAction; text: qsTr("Position Calibration\u2026"); slot: "openCalibration" }
    WorkspaceAction {
        id: layoutAction
        text: qsTr("Edit Canvas Layout")
        slot: "editCanvasLayout"
        enabled: root.can(slot) && root.canEditCanvasLayout
    }
    WorkspaceAction { id: masksAction; text: qsTr("Intensity Masks\u2026"); slot: "openIntensityMasks" }
    WorkspaceAction { id: aboutAction; text: qsTr("About Spotwright"); slot: "showAbout" }
    WorkspaceAction { id: updatesAction; text: qsTr("Check for Updates\u2026"); slot: "checkForUpdates" }
    WorkspaceAction { id: updateCenterAction; text: qsTr("Update Center\u2026"); slot: "showUpdateCenter" }
    // What triggered a live command, for the session log: its key, or the menu.
    function triggeredBy(source, keys) {
        return source && source.sequence !== undefined ? keys : "menu"
    }
    // The live area's two keys. F9 asks before it goes live or leaves show mode; F12 lets go at
    // once and only while live.
    Action {
        id: showModeAction
        property string keys: "F9"
        text: root.live ? qsTr("Leave Show Mode\u2026") : qsTr("Go Live\u2026")
        enabled: root.runtime !== null
        onTriggered: source => root.runtime.requestShowModeToggle(root.triggeredBy(source, keys))
    }
    Action {
        id: panicAction
        property string keys: "F12"
        text: root.released ? qsTr("Resume After Panic Release") : qsTr("Panic Release")
        enabled: root.live
        onTriggered: source => root.runtime.toggleRelease(root.triggeredBy(source, keys))
    }
    Action {
        id: keysAction
        text: qsTr("Keyboard Shortcuts\u2026")
        onTriggered: keysHelp.show()
    }
    // Undo and redo of the project's edits; the workspace names the step ("Undo Remove 2 fixtures").
    Action {
        id: undoAction
        property string keys: "Ctrl+Z"
        text: root.actions !== null && typeof root.actions.undoText === "string" ? root.actions.undoText : qsTr("Undo")
        enabled: root.can("undo") && root.actions.canUndo === true
        onTriggered: root.act("undo")
    }
    Action {
        id: redoAction
        property string keys: "Ctrl+Shift+Z"
        text: root.actions !== null && typeof root.actions.redoText === "string" ? root.actions.redoText : qsTr("Redo")
        enabled: root.can("redo") && root.actions.canRedo === true
        onTriggered: root.act("redo")
    }
    // Quitting, by the menu, its key or the window's close button: the workspace decides whether it
    // asks first (a live show, unsaved changes) and quits; the word says what asked, for its log.
    function requestQuit(source) {
        if (root.can("requestQuit"))
            root.actions.requestQuit(source)
        else
            Qt.quit()
    }
    Action {
        id: quitAction
        text: qsTr("Quit")
        property string keys: "Ctrl+Q"
        onTriggered: root.requestQuit("quit")
    }

    // The keys of the window and the home view, shown through the dialog layer.
    QtObject {
        id: keysHelp

        signal alertRequested(string title, string body, string severity)

        function show() {
            alertRequested(qsTr("Keyboard Shortcuts"), [
                qsTr("F9 \u2014 go live / leave show mode (asks first; or hold the button)"),
                qsTr("F12 \u2014 panic release while live, again to resume"),
                qsTr("Ctrl+1 \u2026 Ctrl+9 \u2014 pick tracker 1 to 9 (the arrows then move it)"),
                qsTr("Alt+1 \u2026 Alt+9 \u2014 recall preset 1 to 9"),
                qsTr("F10 \u2014 open the menus; Alt + the underlined letter opens that menu, the letter alone picks an entry"),
                qsTr("Ctrl+N / Ctrl+O / Ctrl+S / Ctrl+Shift+S \u2014 new, open, save, save as"),
                qsTr("Ctrl+Z / Ctrl+Shift+Z \u2014 undo, redo (also from a text field with nothing of its own to undo)"),
                qsTr("Ctrl+Q \u2014 quit"),
                qsTr("Canvas: arrows move the selected tracker (Shift: further), R resets its rise, Esc ends free move or layout edit"),
                qsTr("Trackers: F2 rename, Space show/hide, C colour, Del delete, Ctrl+\u2191\u2193 reorder"),
                qsTr("Presets: Enter recalls, F2 renames, Del deletes, Ctrl+\u2191\u2193 reorder")
            ].join("\n"), "info")
        }
    }

    // The close button never ends the program by itself: the workspace quits once nothing is lost.
    onClosing: close => {
        root.rememberGeometry()
        if (root.can("requestQuit")) {
            close.accepted = false
            root.actions.requestQuit("window closed")
        }
    }

    Repeater {
        model: [newAction, openAction, saveAction, saveAsAction, undoAction, redoAction, quitAction, showModeAction,
                panicAction]
        delegate: Item {
            required property var modelData
            Shortcut {
                id: keyShortcut
                sequence: modelData.keys
                context: Qt.ApplicationShortcut
                enabled: modelData.enabled && !root.asking && (root.active || root.toolWindowFocused)
                onActivated: modelData.trigger(keyShortcut)
            }
        }
    }

    // Ctrl+1 to Ctrl+9 pick tracker n, Alt+1 to Alt+9 recall preset n: on the home view only, and
    // never while a question waits. Neither types into a field, and neither is taken by one.
    Repeater {
        model: 9
        delegate: Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                enabled: root.currentView === "home" && !root.asking
                onActivated: homeView.pickTracker(index + 1)
            }
            Shortcut {
                sequence: "Alt+" + (index + 1)
                enabled: root.currentView === "home" && !root.asking
                onActivated: homeView.recallPreset(index + 1)
            }
        }
    }

    // The menu bar from the keyboard: F10 opens its first menu, Alt and a menu's underlined letter
    // that menu, and inside an open menu Left and Right go to the neighbouring one.
    readonly property var menuButtons: [projectMenuButton, editMenuButton, setupMenuButton, toolsMenuButton,
                                    viewMenuButton, showMenuButton, helpMenuButton]
    function openMenuFromKeys(index) {
        const count = root.menuButtons.length
        const button = root.menuButtons[((index % count) + count) % count]
        for (const other of root.menuButtons)
            if (other !== button)
                other.menu.close()
        button.menu.popupFromKeys(button)
    }
    Shortcut {
        sequence: "F10"
        enabled: !root.asking
        onActivated: root.openMenuFromKeys(0)
    }

    component MenuButton: SwButton {
        id: menuButton

        required property SwMenu menu

        flat: true
        compact: true
        font.weight: Font.Medium
        checked: menu.visible
        onClicked: menu.visible ? menu.close() : menu.popup(menuButton, 0, menuButton.height + 4)
        Keys.onDownPressed: root.openMenuFromKeys(root.menuButtons.indexOf(menuButton))
        Connections {
            target: menuButton.menu
            function onNeighbourRequested(step) {
                root.openMenuFromKeys(root.menuButtons.indexOf(menuButton) + step)
            }
        }
        Shortcut {
            sequence: "Alt+" + menuButton.mnemonic
            enabled: menuButton.mnemonic.length === 1 && !root.asking
            onActivated: root.openMenuFromKeys(root.menuButtons.indexOf(menuButton))
        }
    }

    header: Rectangle {
        id: topBar

        objectName: "topBar"
        implicitHeight: 60
        color: Theme.panel

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }

        RowLayout {
            id: topBarRow

            // What the bar needs to show everything on it whole, the project's name elided (the
            // program's name, which gives way on a narrow window, not counted).
            readonly property real leastWidth: {
                let sum = anchors.leftMargin + anchors.rightMargin
                let count = 0
                for (let i = 0; i < children.length; ++i) {
                    const child = children[i]
                    // The unsaved mark keeps its room while hidden, so the minimum stays put.
                    if ((!child.visible && child !== unsavedMark) || child === programName)
                        continue
                    const own = child === projectNameLabel ? Math.min(child.implicitWidth, projectNameLabel.least)
                                                           : child.implicitWidth
                    sum += own + child.Layout.leftMargin + child.Layout.rightMargin
                    ++count
                }
                return sum + Math.max(0, count - 1) * spacing
            }

            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 4

            // The name gives its room to the menus and the live area on a narrow window.
            SwLabel {
                id: programName

                visible: root.width >= 1440
                text: "SPOTWRIGHT"
                strong: true
                font.pixelSize: Fonts.small + 1
                font.letterSpacing: 1.6
                color: Theme.textMuted
                Layout.rightMargin: 8
            }

            MenuButton {
                id: projectMenuButton
                objectName: "projectMenuButton"
                text: qsTr("Project")
                mnemonic: "P"
                menu: SwMenu {
                    objectName: "projectMenu"
                    SwMenuItem { objectName: "menuNew"; action: newAction; shortcutText: newAction.keys; mnemonic: "N" }
                    SwMenuItem { objectName: "menuOpen"; action: openAction; shortcutText: openAction.keys; mnemonic: "O" }
                    SwMenuItem { objectName: "menuSave"; action: saveAction; shortcutText: saveAction.keys; mnemonic: "S" }
                    SwMenuItem {
                        objectName: "menuSaveAs"
                        action: saveAsAction
                        shortcutText: saveAsAction.keys
                        mnemonic: "A"
                    }
                    SwMenuSeparator {}
                    SwMenuItem {
                        objectName: "menuReopenAtStart"
                        text: qsTr("Reopen the last show at start")
                        mnemonic: "R"
                        checkable: true
                        checked: root.offersReopenSetting && root.actions.reopenLastShowAtStart
                        enabled: root.offersReopenSetting
                        onTriggered: root.actions.reopenLastShowAtStart = checked
                    }
                    SwMenuSeparator {}
                    SwMenuItem { objectName: "menuFixtureFolder"; action: fixtureFolderAction; mnemonic: "F" }
                    SwMenuItem { objectName: "menuExportLogs"; action: exportLogsAction; mnemonic: "E" }
                    SwMenuItem { objectName: "menuLogFolder"; action: logFolderAction; mnemonic: "L" }
                    SwMenuSeparator {}
                    SwMenuItem { objectName: "menuQuit"; action: quitAction; shortcutText: quitAction.keys; mnemonic: "Q" }
                }
            }
            MenuButton {
                id: editMenuButton
                objectName: "editMenuButton"
                text: qsTr("Edit")
                mnemonic: "E"
                menu: SwMenu {
                    objectName: "editMenu"
                    SwMenuItem { objectName: "menuUndo"; action: undoAction; shortcutText: undoAction.keys; mnemonic: "U" }
                    SwMenuItem { objectName: "menuRedo"; action: redoAction; shortcutText: redoAction.keys; mnemonic: "R" }
                }
            }
            MenuButton {
                id: setupMenuButton
                objectName: "setupMenuButton"
                text: qsTr("Setup")
                mnemonic: "S"
                menu: SwMenu {
                    objectName: "setupMenu"
                    Repeater {
                        model: setupFrame.pages
                        delegate: SwMenuItem {
                            required property var modelData
                            text: modelData.title
                            // The pages' first letters differ.
                            mnemonic: modelData.title.charAt(0)
                            enabled: root.views !== null
                            onTriggered: root.showSetup(modelData.key)
                        }
                    }
                    SwMenuSeparator {}
                    SwMenuItem { objectName: "menuFixtureBuilder"; action: fixtureBuilderAction; mnemonic: "B" }
                }
            }
            MenuButton {
                id: toolsMenuButton
                objectName: "toolsMenuButton"
                text: qsTr("Tools")
                mnemonic: "T"
                menu: SwMenu {
                    objectName: "toolsMenu"
                    SwMenuItem { objectName: "menuCalibration"; action: calibrationAction; mnemonic: "P" }
                    SwMenuItem { objectName: "menuCanvasLayout"; action: layoutAction; mnemonic: "L" }
                    SwMenuItem { objectName: "menuMasks"; action: masksAction; mnemonic: "M" }
                }
            }
            MenuButton {
                id: viewMenuButton
                objectName: "viewMenuButton"
                text: qsTr("View")
                mnemonic: "V"
                menu: SwMenu {
                    id: viewMenu

                    objectName: "viewMenu"
                    // The sizes whose window fits the screen this one is on, as the menu opens.
                    property var offered: [0.75, 1.0, 1.25, 1.5, 1.75, 2.0]
                    onAboutToShow: {
                        if (root.can("uiScalesOffered"))
                            offered = root.actions.uiScalesOffered(root.minimumWidth, root.minimumHeight)
                    }
                    // The size is the screen's scale of the whole program, which Qt sets as the
                    // program starts: a choice here is kept and said so, in full, where it is made.
                    SwMenuItem {
                        objectName: "menuUiScaleTitle"
                        text: qsTr("Interface size \u2014 takes effect at the next start")
                        enabled: false
                    }
                    SwMenuItem {
                        objectName: "menuUiScalePending"
                        readonly property bool pending: root.offersUiScale
                                                        && Math.abs(root.actions.uiScale - root.actions.uiScaleInEffect) > 0.001
                        visible: pending
                        height: visible ? implicitHeight : 0
                        text: pending ? qsTr("Now %1 %; %2 % from the next start").arg(Math.round(root.actions.uiScaleInEffect * 100))
                                                                                    .arg(Math.round(root.actions.uiScale * 100))
                                      : ""
                        enabled: false
                    }
                    Repeater {
                        model: viewMenu.offered
                        delegate: SwMenuItem {
                            required property real modelData
                            objectName: "menuUiScale" + Math.round(modelData * 100)
                            text: qsTr("%1 %").arg(Math.round(modelData * 100))
                            checkable: true
                            checked: root.offersUiScale && Math.abs(root.actions.uiScale - modelData) < 0.01
                            enabled: root.offersUiScale
                            onTriggered: {
                                root.actions.uiScale = modelData
                                checked = Qt.binding(() => root.offersUiScale && Math.abs(root.actions.uiScale - modelData) < 0.01)
                            }
                        }
                    }
                }
            }
            // The live commands, with the keys that reach them from anywhere.
            MenuButton {
                id: showMenuButton
                objectName: "showMenuButton"
                text: qsTr("Show")
                mnemonic: "o"
                menu: SwMenu {
                    objectName: "showMenu"
                    SwMenuItem {
                        objectName: "menuGoLive"
                        action: showModeAction
                        shortcutText: showModeAction.keys
                        mnemonic: root.live ? "L" : "G"
                    }
                    SwMenuItem {
                        objectName: "menuPanic"
                        action: panicAction
                        shortcutText: panicAction.keys
                        mnemonic: root.released ? "R" : "P"
                    }
                }
            }
            MenuButton {
                id: helpMenuButton
                objectName: "helpMenuButton"
                text: qsTr("Help")
                mnemonic: "H"
                menu: SwMenu {
                    objectName: "helpMenu"
                    SwMenuItem { objectName: "menuKeys"; action: keysAction; mnemonic: "K" }
                    SwMenuSeparator {}
                    SwMenuItem { objectName: "menuAbout"; action: aboutAction; mnemonic: "A" }
                    // Offered only where updates can be checked (an update address is configured).
                    SwMenuItem {
                        objectName: "menuUpdates"
                        action: updatesAction
                        mnemonic: "C"
                        visible: root.updatesConfigured
                        height: visible ? implicitHeight : 0
                    }
                    SwMenuItem {
                        objectName: "menuUpdateCenter"
                        action: updateCenterAction
                        mnemonic: "U"
                        visible: root.updatesConfigured
                        height: visible ? implicitHeight : 0
                    }
                }
            }

            Rectangle {
                Layout.leftMargin: 12
                Layout.rightMargin: 12
                width: 1
                height: 24
                color: Theme.border
            }

            SwLabel {
                id: projectNameLabel

                readonly property int least: 120

                objectName: "projectName"
                text: root.projectName
                strong: true
                font.pixelSize: Fonts.heading
                Layout.fillWidth: true
                Layout.preferredWidth: Math.ceil(implicitWidth)
                Layout.maximumWidth: Math.min(Math.ceil(implicitWidth), 420)
                Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), least)
            }
            SwStatusPill {
                id: unsavedMark

                objectName: "unsavedMark"
                visible: root.projectDirty
                text: qsTr("Unsaved")
                tone: "warning"
                Layout.leftMargin: 6
            }

            Item {
                Layout.fillWidth: true
            }

            LiveArea {
                runtime: root.runtime
                mode: root.showMode
                Layout.rightMargin: 12
            }

            Row {
                objectName: "viewSwitch"
                spacing: 2

                SwTabButton {
                    objectName: "homeTab"
                    text: qsTr("Home")
                    checkable: false
                    checked: root.currentView === "home"
                    enabled: root.views !== null
                    onClicked: root.showHome()
                }
                SwTabButton {
                    objectName: "setupTab"
                    text: qsTr("Setup")
                    checkable: false
                    checked: root.currentView === "setup"
                    enabled: root.views !== null
                    onClicked: root.showSetup()
                }
            }
        }
    }

    StackLayout {
        objectName: "viewStack"
        anchors.fill: parent
        currentIndex: root.currentView === "setup" ? 1 : root.currentView === "fixture_builder" ? 2 : 0

        HomeView {
            id: homeView
        }

        SetupFrame {
            id: setupFrame

            currentPage: root.currentSetupPage
            onOpenPage: key => root.showSetup(key)
            onCloseSetup: root.showHome()
        }

        FixtureBuilderPage {
            objectName: "fixtureBuilderView"
        }
    }

    footer: StatusBar {
        id: statusBar

        runtime: root.runtime
        canvas: root.canvasVideoBridge
    }

    LiveFrame {
        parent: T.Overlay.overlay
        anchors.fill: parent
        live: root.live
        released: root.released
    }

    SwDialogLayer {
        id: dialogLayer

        objectName: "dialogLayer"
        anchors.fill: parent
        bridges: [
            root.runtime,
            keysHelp,
            typeof networkBridge !== "undefined" ? networkBridge : null,
            typeof patchBridge !== "undefined" ? patchBridge : null,
            typeof remoteSettingsBridge !== "undefined" ? remoteSettingsBridge : null,
            typeof externalMappingsBridge !== "undefined" ? externalMappingsBridge : null,
            typeof videoFeedBridge !== "undefined" ? videoFeedBridge : null,
            typeof fixtureBridge !== "undefined" ? fixtureBridge : null,
            typeof homeCanvasBridge !== "undefined" ? homeCanvasBridge : null,
            typeof homePresetsBridge !== "undefined" ? homePresetsBridge : null,
            typeof homeTrackersBridge !== "undefined" ? homeTrackersBridge : null,
            typeof homeTopologyBridge !== "undefined" ? homeTopologyBridge : null,
            typeof selectedFixtureBridge !== "undefined" ? selectedFixtureBridge : null,
            typeof trackingSettingsBridge !== "undefined" ? trackingSettingsBridge : null
        ]
    }
}
