pragma Singleton
import QtQuick

// The two type families and the type scale of every page. The families come from the program's
// typography object (the bundled Inter and JetBrains Mono); a family the font database does not
// know falls back to the next installed one, so a missing font file never leaves a page in a
// serif or proportional digits.
QtObject {
    id: fonts

    readonly property var _installed: Qt.fontFamilies()
    readonly property var _typography: typeof uiTypography !== "undefined" ? uiTypography : null

    function _pick(candidates) {
        for (let i = 0; i < candidates.length; ++i) {
            const name = candidates[i]
            if (name && _installed.indexOf(name) >= 0)
                return name
        }
        return ""
    }

    // Proportional text: labels, buttons, titles.
    readonly property string ui: _pick([_typography ? _typography.familyUI : "", "Inter Variable", "Inter",
                                        "Noto Sans", "DejaVu Sans", "Liberation Sans"])
    // Numbers, addresses and DMX values: fixed-width digits so columns line up and values do not jitter.
    readonly property string mono: _pick([_typography ? _typography.familyMono : "", "JetBrains Mono",
                                          "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "monospace"])

    readonly property int small: 11
    readonly property int body: 13
    readonly property int heading: 15
    readonly property int title: 20
}
