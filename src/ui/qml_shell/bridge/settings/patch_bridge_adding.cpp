/*
 * Adds a batch of fixtures to the patch one after another from a start address, and proposes a
 * start address for a batch of a given type and mode. Both paths work against the rows already in
 * the model and answer with address text in the same format. Adding returns an address for a
 * further batch of the same size, so a caller can chain adds.
 */
#include <algorithm>

#include "core/loose_values.h"
#include "core/text.h"
#include "ui/qml_shell/bridge/settings/patch_bridge.h"

namespace spotwright::ui::qml_shell {

using core::patching::PatchedFixture;

QString PatchBridge::addFixtures(const QString& fixture_type_id, const QString& mode_name, int channels,
                                 int qty, const QString& prefix, int start_universe, int start_channel) {
    const std::int64_t footprint = channels;
    const std::int64_t quantity = std::max(qty, 1);
    std::string name_prefix = core::strip_text(prefix.toStdString());
    if (name_prefix.empty()) name_prefix = "Fixture";

    // Ids continue above the highest one in use, so gaps are not refilled: rows with ids 2 and 7
    // make the next id 8, and a quantity of 3 gives 8, 9 and 10. An empty model starts at 1.
    std::int64_t next_id = 1;
    const std::vector<PatchedFixture>& rows = _model->rows();
    if (!rows.empty()) {
        const auto highest = std::max_element(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            return a.fixture_id < b.fixture_id;
        });
        next_id = core::patching::saturating_add(highest->fixture_id, 1);
    }

    std::int64_t universe = std::max(start_universe, 1);
    std::int64_t channel = std::max(start_channel, 1);
    const std::string type_id = fixture_type_id.toStdString();
    const std::string mode = mode_name.toStdString();
    for (std::int64_t i = 0; i < quantity; ++i) {
        // A fixture may not straddle two universes, so one that no longer fits moves whole to
        // channel 1 of the next. A footprint of 0 skips the test.
        if (footprint > 0 && !core::patching::fixture_fits_in_universe(channel, footprint)) {
            universe = core::patching::saturating_add(universe, 1);
            channel = 1;
        }
        const std::int64_t fixture_id = core::patching::saturating_add(next_id, i);
        _model->add_row(PatchedFixture{fixture_id, name_prefix + " " + std::to_string(fixture_id), type_id,
                                       mode, footprint, universe, channel});
        std::tie(universe, channel) = core::patching::advance_patch_address(universe, channel, footprint);
    }
    // The address after the last fixture may run into other rows, so it is kept only if a whole
    // further batch fits there. The check must follow the loop, because the new rows count as
    // occupied too.
    if (footprint > 0 && !core::patching::block_fits(core::patching::occupied_intervals(_model->rows()),
                                                     universe, channel, footprint, quantity))
        std::tie(universe, channel) =
            core::patching::suggest_patch_start(_model->rows(), footprint, quantity);
    return QString::fromStdString(core::patching::fmt_u_ch(universe, channel));
}

QString PatchBridge::suggestPatch(const QString& fixture_type_id, const QString& mode_name, int qty) const {
    std::int64_t footprint = 0;
    const core::fixture_catalog::FixtureRecord record = _catalog.find(fixture_type_id.toStdString());
    const core::Json* modes = record ? record->find("modes") : nullptr;
    if (modes && modes->is_array() && !modes->as_array().empty()) {
        const std::string wanted = mode_name.toStdString();
        const auto channels_of = [](const core::Json& mode) -> std::int64_t {
            const core::Json* channels = mode.find("channels");
            return channels ? core::loose_int(*channels).value_or(0) : 0;
        };
        for (const core::Json& mode : modes->as_array()) {
            const core::Json* name = mode.find("name");
            if ((name ? core::display_text(*name) : std::string()) == wanted) {
                footprint = channels_of(mode);
                break;
            }
        }
        // A mode that is not found, or has no positive channel count, borrows the count of the
        // type's first mode. An unknown type keeps 0.
        if (footprint <= 0) footprint = channels_of(modes->as_array().front());
    }
    const auto [universe, channel] =
        core::patching::suggest_patch_start(_model->rows(), footprint, std::max(qty, 1));
    return QString::fromStdString(core::patching::fmt_u_ch(universe, channel));
}

}  // namespace spotwright::ui::qml_shell
