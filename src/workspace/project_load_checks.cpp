/*
 * Looks in an opened project for things this machine lacks and returns one message for each kind,
 * in the fixed order network, MIDI, fixture types. Each check reads its own section and adds at
 * most one message, so a finding in one never hides another. The project is only read, and the
 * interface and port lists come from the caller's functions, called only when a check needs them.
 */
#include "workspace/project_load_checks.h"

#include <algorithm>
#include <set>

#include "core/fixtures/fixture_catalog.h"
#include "dmx/engine/network_section.h"
#include "dmx/engine/patch_section.h"
#include "workspace/section_records.h"

namespace spotwright::workspace {

using core::Json;

namespace {

// A value as the text it stands for: strings as they are, anything else in its JSON form.
std::string as_text(const Json& value) {
    // Dumping a string as JSON would put quotes around it, and it would then match no port name. A
    // device name stored as the number 7 becomes "7".
    return value.is_string() ? value.as_string() : core::dump_json(value);
}

}  // namespace

QStringList project_load_checks(const project_io::Project& project,
                                const std::function<std::vector<ui::qml_shell::NicInfo>()>& ipv4_nics,
                                const std::function<QStringList()>& midi_input_ports) {
    QStringList messages;

    // The rows and the address as the engine reads them: a row it does not send is off.
    const dmx::engine::NetworkSection network =
        dmx::engine::NetworkSection::from_json(project.get_section("network"));
    const bool any_enabled = std::any_of(network.rows.begin(), network.rows.end(),
                                         [](const dmx::engine::NetworkRow& row) { return row.enabled; });
    // With no row enabled, a missing or stale address gives no message.
    if (any_enabled) {
        const QString saved = QString::fromStdString(network.bind_ip);
        if (saved.isEmpty()) {
            messages << QStringLiteral(
                "No network interface selected. Open Network settings to configure DMX output.");
        } else {
            const auto nics = ipv4_nics();
            const bool present =
                std::any_of(nics.begin(), nics.end(), [&](const auto& nic) { return nic.ip == saved; });
            if (!present) {
                messages << QStringLiteral("Network interface (") + saved +
                                QStringLiteral(
                                    ") is no longer available. Open Network settings to select a valid "
                                    "interface.");
            }
        }
    }

    // The project keeps its MIDI device in the external mappings section.
    const Json mappings = records::record_or_empty(project.get_section("external_mappings"));
    // A missing "midi" entry becomes an empty record, so the lookups below need no case of their
    // own.
    const Json midi =
        records::record_or_empty(mappings.find("midi") != nullptr ? *mappings.find("midi") : Json());
    const Json* device = midi.find("device_name");
    // An absent key gives a null pointer here; the device is dereferenced only after this test.
    if (records::truthy(midi.find("enabled")) && records::truthy(device)) {
        const QString saved = QString::fromStdString(as_text(*device));
        try {
            // A throw here skips only the device message; the network message already added stays
            // and the fixture check still runs.
            const QStringList ports = midi_input_ports();
            if (!ports.contains(saved)) {
                messages << QStringLiteral("MIDI device \"") + saved +
                                QStringLiteral(
                                    "\" is not connected. Open Controls settings to select a different "
                                    "device.");
            }
        } catch (...) {
            // No MIDI input facility here: nothing can be said about the device.
        }
    }

    const auto catalog = core::fixture_catalog::build_fixture_catalog();
    // The set names each type once, in sorted order: fixtures of types "b", "a", "b" give 2 and
    // "a, b".
    std::set<std::string> missing;
    // The loop keeps the temporary section alive because it binds directly to its data member.
    for (const dmx::engine::PatchSection::Fixture& fixture :
         dmx::engine::PatchSection::from_json(project.get_section("patch")).fixtures) {
        const std::string& id = fixture.row.fixture_type_id;
        // A fixture without a type id is not reported.
        if (!id.empty() && !catalog.contains(id)) missing.insert(id);
    }
    if (!missing.empty()) {
        QStringList ids;
        for (const std::string& id : missing) ids << QString::fromStdString(id);
        messages << QString::number(missing.size()) +
                        QStringLiteral(" fixture type(s) referenced in this show are not available here: ") +
                        ids.join(QStringLiteral(", ")) +
                        QStringLiteral(
                            ". Those fixtures will produce no DMX output. Select a missing fixture in "
                            "the layout to import it from the show file.");
    }
    return messages;
}

}  // namespace spotwright::workspace
