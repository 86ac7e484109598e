#include "workspace/project_entries.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "core/calibration_record.h"
#include "core/entry_values.h"
#include "core/fixtures/fixture_catalog.h"
#include "core/intensity_masks.h"
#include "core/loose_values.h"
#include "dmx/engine/engine_inputs.h"
#include "dmx/engine/network_row.h"
#include "dmx/engine/network_section.h"
#include "dmx/engine/patch_section.h"
#include "external/mappings/mappings_section.h"
#include "tracking/tracking_section_entries.h"
#include "tracking/zone_entries.h"
#include "workspace/remote_rules.h"

namespace spotwright::workspace {

using core::Json;
using core::JsonArray;
using core::JsonObject;

namespace {

// What is wrong with a value: the value as the file holds it and why it cannot be read.
struct Problem {
    std::string value;
    std::string why;
};

constexpr const char* NOT_A_RECORD = "not a record";

std::string printed(const Json& value) {
    return core::dump_json(value);
}

// The section `name` of the document; nullptr when it is absent or empty, refused when it is no record.
JsonObject* section_of(JsonObject& doc, std::string_view name) {
    Json* section = doc.find(name);
    if (section == nullptr || !core::truthy(*section)) return nullptr;
    if (!section->is_object())
        project_io::refuse_entry(name, {"", core::printed_value(*section), core::WHY_NOT_A_RECORD});
    return &section->as_object();
}

// The list `key` of a section; nullptr when it is absent or empty, refused when it is no list.
JsonArray* list_of(JsonObject& section, std::string_view section_name, std::string_view key) {
    Json* list = section.find(key);
    if (list == nullptr || !core::truthy(*list)) return nullptr;
    if (!list->is_array())
        project_io::refuse_entry(section_name,
                                 {std::string(key), core::printed_value(*list), core::WHY_NOT_A_LIST});
    return &list->as_array();
}

class EntryReader {
public:
    explicit EntryReader(ProjectEntriesRead& read) : _read(read) {}

    void note(std::string_view section, std::string entry, Problem problem,
              std::string effect = dmx::engine::EFFECT_LEFT_OUT) {
        _read.left_out.push_back(LeftOutEntry{std::string(section), std::move(entry),
                                              std::move(problem.value), std::move(problem.why),
                                              std::move(effect)});
    }

    // Keeps the elements of `list` that `check` finds nothing wrong with; the others are noted as
    // "<name>[<index>]", with the element's name when it has one.
    template <typename Check>
    void filter(JsonArray& list, std::string_view section, std::string_view name, Check check) {
        JsonArray kept;
        kept.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) {
            Json& element = list[i];
            std::optional<Problem> problem =
                element.is_object() ? check(element.as_object())
                                    : std::optional<Problem>(Problem{printed(element), NOT_A_RECORD});
            if (!problem) {
                kept.push_back(std::move(element));
                continue;
            }
            std::string entry = fmt::format("{}[{}]", name, i);
            if (const Json* label = element.is_object() ? element.find("name") : nullptr)
                entry += " " + printed(*label);
            note(section, std::move(entry), std::move(*problem));
        }
        list = std::move(kept);
    }

    // Notes each of the problems a section's reader found.
    void note_all(std::string_view section, core::EntryProblems problems) {
        for (core::EntryProblem& problem : problems)
            note(section, std::move(problem.entry),
                 Problem{std::move(problem.value), std::move(problem.why)});
    }

    // What a section's check found: the open refused for the problem no show can run with, else its
    // entries left out noted.
    void take(std::string_view section, core::SectionProblems found) {
        if (found.refusal) {
            const core::EntryProblem& p = *found.refusal;
            const std::string where =
                p.entry.empty() ? std::string(section) : fmt::format("{}, {}", section, p.entry);
            throw project_io::ProjectLoadError(
                fmt::format("{}, {} is {}; the show cannot open with it.", where, p.value, p.why));
        }
        note_all(section, std::move(found.left_out));
    }

private:
    ProjectEntriesRead& _read;
};

// The network section as the engine and the Network page read it: nothing is left out of the
// document, since both read it again by the same rules, which turn off a row (or the control input)
// whose value they cannot take; only named here.
void read_network(JsonObject& doc, EntryReader& reader, ProjectEntriesRead& read) {
    const Json* section = doc.find("network");
    if (section == nullptr) return;
    const dmx::engine::NetworkSection network = dmx::engine::NetworkSection::from_json(*section);
    if (network.refusal) project_io::refuse_entry("network", *network.refusal);
    for (const dmx::engine::NetworkSection::Problem& problem : network.problems)
        reader.note("network", problem.entry.entry, Problem{problem.entry.value, problem.entry.why},
                    problem.effect);
    if (network.rows.empty()) return;
    const JsonArray& rows = section->as_object().at("universes").as_array();  // the rows' list
    for (std::size_t i = 0; i < network.rows.size(); ++i) {
        const dmx::engine::NetworkRow& row = network.rows[i];
        if (row.missing_keys.empty()) continue;
        read.incomplete_rows.push_back(
            fmt::format("{}: no {}", core::list_entry("universes", i, rows[i]), row.missing_keys_text()));
    }
}

// The patch as the engine and the patch page read it: an entry they cannot place is left out.
void read_patch(JsonObject& doc, EntryReader& reader) {
    Json* section = doc.find("patch");
    if (section == nullptr) return;
    const dmx::engine::PatchSection patch = dmx::engine::PatchSection::from_json(*section);
    if (patch.refusal) project_io::refuse_entry("patch", *patch.refusal);
    if (patch.problems.empty()) return;
    for (const core::EntryProblem& problem : patch.problems)
        reader.note("patch", problem.entry, Problem{problem.value, problem.why});
    Json& fixtures = section->as_object().at("fixtures");
    JsonArray kept;
    for (const dmx::engine::PatchSection::Fixture& fixture : patch.fixtures)
        kept.push_back(std::move(fixtures.as_array()[fixture.index]));
    fixtures = std::move(kept);
}

// The show mode as the engine, the switches and the Network page read it: a value it cannot take is
// left out, which reads as the default (off, standalone, nothing allowed).
void read_show_mode(JsonObject& doc, EntryReader& reader) {
    Json* section = doc.find("show_mode");
    if (section == nullptr) return;
    core::EntryProblems problems;
    dmx::engine::ShowModeInput::from_json(*section, &problems);
    if (problems.empty()) return;
    for (const core::EntryProblem& problem : problems)
        reader.note("show_mode", problem.entry, Problem{problem.value, problem.why});
    if (!section->is_object()) {
        *section = Json::object();
        return;
    }
    JsonObject& show_mode = section->as_object();
    const auto named = [&](std::string_view key) {
        return std::any_of(problems.begin(), problems.end(), [&](const core::EntryProblem& problem) {
            return problem.entry.rfind(key, 0) == 0;
        });
    };
    for (const char* key : {"enabled", "mode"}) {
        if (named(key)) show_mode.erase(key);
    }
    if (!named("allowed_attrs")) return;
    core::JsonArray kept;
    for (std::string& name : dmx::engine::ShowModeInput::allowed_in_order(*section))
        kept.emplace_back(std::move(name));
    show_mode.set("allowed_attrs", std::move(kept));
}

void read_zones(JsonObject& doc, EntryReader& reader) {
    Json* zones = doc.find("zones");
    if (zones == nullptr || !zones->is_array()) return;  // the load made it a list or refused
    reader.note_all("zones", tracking::leave_out_unreadable_zones(*zones));
}

void read_tracking(JsonObject& doc, EntryReader& reader) {
    Json* section = doc.find("tracking");
    if (section == nullptr || !section->is_object()) return;  // the load completed it or refused
    reader.take("tracking", tracking::leave_out_unreadable_tracking(*section));
}

void read_home_canvas(JsonObject& doc, EntryReader& reader) {
    if (const Json* section = doc.find("home_canvas"))
        reader.take("home_canvas", tracking::check_home_canvas(*section));
}

// The section runs as its reader makes it; where it left something out, the document holds that form.
// A section that is no record binds nothing: it is left out, and the show runs without mappings.
void read_external_mappings(JsonObject& doc, EntryReader& reader) {
    Json* section = doc.find("external_mappings");
    if (section == nullptr || !core::truthy(*section)) return;
    if (!section->is_object()) {
        reader.note("external_mappings", "the section", Problem{printed(*section), NOT_A_RECORD});
        *section = external::normalize_external_mappings_section(Json());
        return;
    }
    external::MappingsSectionRead read = external::read_external_mappings_section(*section);
    if (!read.problems.empty()) *section = std::move(read.section);
    reader.note_all("external_mappings", std::move(read.problems));
}

// The fixture types the project embeds enter the catalog only as records its readers can take.
void read_fixture_library(JsonObject& doc, EntryReader& reader) {
    Json* library = doc.find("fixture_library");
    if (library == nullptr || !core::truthy(*library)) return;
    if (!library->is_array()) {
        reader.note("fixture_library", "the section", Problem{printed(*library), "not a list"});
        *library = Json::array();
        return;
    }
    reader.note_all("fixture_library",
                    core::fixture_catalog::leave_out_unreadable_fixture_types(library->as_array()));
}

void read_masks(JsonObject& doc, EntryReader& reader) {
    JsonObject* section = section_of(doc, "intensity_masks");
    JsonArray* masks = section != nullptr ? list_of(*section, "intensity_masks", "masks") : nullptr;
    if (masks == nullptr) return;
    reader.note_all("intensity_masks", core::intensity_masks::leave_out_unreadable_masks(*masks));
}

// The remote section as the remote server runs it: a value it cannot take is left out (its default
// applies), and one that decides whether, where or with which password the server listens leaves
// the server off.
void read_remote(JsonObject& doc, EntryReader& reader) {
    Json* section = doc.find("remote");
    if (section == nullptr) return;
    const std::vector<RemoteSectionProblem> problems = remote_section_problems(*section);
    if (problems.empty()) return;
    for (const RemoteSectionProblem& problem : problems) {
        reader.note("remote", problem.entry.entry, Problem{problem.entry.value, problem.entry.why},
                    problem.server_off ? "the remote server is off" : dmx::engine::EFFECT_LEFT_OUT);
    }
    if (!section->is_object()) {
        *section = Json::object();
        return;
    }
    JsonObject& remote = section->as_object();
    for (const RemoteSectionProblem& problem : problems) {
        remote.erase(problem.entry.entry);
        if (problem.server_off) remote.set("enabled", false);
    }
}

}  // namespace

ProjectEntriesRead leave_out_unreadable_entries(project_io::Project& project) {
    ProjectEntriesRead read;
    EntryReader reader(read);
    JsonObject doc = project.data();
    read_network(doc, reader, read);
    read_patch(doc, reader);
    read_show_mode(doc, reader);
    read_zones(doc, reader);
    read_tracking(doc, reader);
    read_home_canvas(doc, reader);
    read_external_mappings(doc, reader);
    read_fixture_library(doc, reader);
    read_masks(doc, reader);
    read_remote(doc, reader);
    if (read.left_out.empty()) return read;
    for (const char* key : {"network", "patch", "show_mode", "zones", "tracking", "intensity_masks",
                            "remote", "external_mappings", "fixture_library"}) {
        const Json* section = doc.find(key);
        if (section != nullptr) project.set_equivalent_section(key, *section);
    }
    return read;
}

QStringList entry_warnings(const ProjectEntriesRead& read, const QString& file_name) {
    QStringList warnings;
    for (const LeftOutEntry& e : read.left_out) {
        // An entry that is the section itself is named by the section alone.
        const std::string where = e.entry.empty() ? e.section + ":" : e.section + ", " + e.entry + ",";
        warnings << file_name + QString::fromStdString(
                                    fmt::format(": {} {} is {}; {}.", where, e.value, e.why, e.effect));
    }
    for (const std::string& row : read.incomplete_rows) {
        warnings << file_name + QString::fromStdString(fmt::format(
                                    ": network, {}; the row is off and nothing is sent for it.", row));
    }
    return warnings;
}

}  // namespace spotwright::workspace
