// The dimmers of a fixture builder's mode, of which one is the mode's intensity: the attributes
// named "intensity" or "intensity_<n>" (a GDTF import names its dimmers so; the copies of a pixel's
// dimmer, "intensity_px<n>", are none). What an import says of a dimmer (GdtfModeNotes) labels it,
// found by its channels, so a label holds as long as the dimmer keeps the channels it came on.
// Reads and changes only its arguments; any thread.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "core/fixtures/gdtf.h"

namespace spotwright::ui::qml_shell {

struct ModeDimmer {
    std::string attr;
    // "ch 27 · Master Dimmer on Main · 19 beams", "ch 46/47 · Master Dimmer on Head · 22 beams in
    // all, 0 directly": its channels, then what the import says of it.
    QString label;
};

// The mode's dimmers by channel (those without a channel last, in the mode's order); `notes` may be
// null.
std::vector<ModeDimmer> mode_dimmers(const core::fixture_builder::ModeDef& mode,
                                     const core::fixture_builder::GdtfModeNotes* notes);

// The label of the mode's "intensity"; empty when it has none.
QString intensity_label(const core::fixture_builder::ModeDef& mode,
                        const core::fixture_builder::GdtfModeNotes* notes);

// Makes the dimmer `attr` the mode's intensity: it takes the name "intensity" and the dimmer that
// had it takes `attr`'s name, each keeping its channels and default. False, changing nothing, when
// `attr` is no dimmer of the mode or already its intensity.
bool make_intensity(core::fixture_builder::ModeDef& mode, std::string_view attr);

}  // namespace spotwright::ui::qml_shell
