// The demo show that the screenshots and the first-run tries open, as large as a real booth's: a
// theatre rig with four output universes and a console input, twenty patched fixtures of the four
// built-in types with the long names a rig gets, six trackers with ten assignment presets and the
// remote server on. tests/data/demo_show.spw is this project as saved; the demo project test checks
// that the two agree and rewrites the file when SW_WRITE_DEMO_PROJECT is set.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "project_io/project.h"

namespace spotwright::test {

// The path is relative, so a caller that opens it as it stands depends on the working directory
// being the one that holds `tests`; from elsewhere it has to be joined to that directory first.
// demo_project does not read this file: it builds the same show from the JSON below, so an edit to
// one has to reach the other.
inline constexpr const char* DEMO_PROJECT_FILE = "tests/data/demo_show.spw";

// The sections the demo changes from a new project's defaults, in the order they are set.
inline core::JsonObject demo_project_sections() {
    // The tables in this text refer to each other by hand-kept values. Within a universe each
    // fixture starts where the one before it ends: on universe 1 fixture 3 starts at 29 with 18
    // channels, so fixture 6 starts at 47. A changed channel count therefore moves the later
    // starts. The keys of `assignments` and of each `mapping` are fixture ids written as text, and
    // their values repeat an entry of `trackers` letter for letter, so a renamed tracker has to
    // change in all three places.
    return core::parse_json(R"({
      "network": {"bind_ip": "127.0.0.1", "control_protocol": "artnet", "control_universe": 15,
        "universes": [
          {"name": "Art-Net stage truss", "enabled": false, "direction": "out", "protocol": "artnet",
           "mode": "broadcast", "local_universe": 1, "amount": 1, "protocol_universe": 0, "priority": 100},
          {"name": "sACN balcony rail", "enabled": false, "direction": "out", "protocol": "sacn",
           "mode": "multicast", "local_universe": 2, "amount": 1, "protocol_universe": 2, "priority": 120},
          {"name": "Art-Net front of house booms", "enabled": false, "direction": "out",
           "protocol": "artnet", "mode": "broadcast", "local_universe": 3, "amount": 1, "protocol_universe": 3,
           "priority": 100},
          {"name": "Art-Net choir stalls and pit", "enabled": false, "direction": "out",
           "protocol": "artnet", "mode": "broadcast", "local_universe": 4, "amount": 1, "protocol_universe": 4,
           "priority": 100},
          {"name": "Console on the desk's second port", "enabled": false, "direction": "in",
           "protocol": "artnet", "mode": "broadcast", "local_universe": 5, "amount": 1, "protocol_universe": 10,
           "priority": 100}]},
      "show_mode": {"enabled": false, "mode": "merge", "allowed_attrs": ["pan", "tilt", "intensity"]},
      "patch": {"fixtures": [
        {"fixture_id": 1, "name": "Spot SL", "fixture_type_id": "generic_spot_16_bit",
         "mode_name": "Standard 14ch", "channels": 14, "patch_universe": 1, "patch_channel": 1},
        {"fixture_id": 2, "name": "Spot SR", "fixture_type_id": "generic_spot_16_bit",
         "mode_name": "Standard 14ch", "channels": 14, "patch_universe": 1, "patch_channel": 15},
        {"fixture_id": 3, "name": "Profile FOH", "fixture_type_id": "generic_profile_cmy_16_bit",
         "mode_name": "Extended 18ch", "channels": 18, "patch_universe": 1, "patch_channel": 29},
        {"fixture_id": 4, "name": "Wash L", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 1},
        {"fixture_id": 5, "name": "Wash R", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 13},
        {"fixture_id": 6, "name": "Spot downstage centre", "fixture_type_id": "generic_spot_16_bit",
         "mode_name": "Standard 14ch", "channels": 14, "patch_universe": 1, "patch_channel": 47},
        {"fixture_id": 7, "name": "Spot upstage left on the back truss", "fixture_type_id": "generic_spot_16_bit",
         "mode_name": "Standard 14ch", "channels": 14, "patch_universe": 1, "patch_channel": 61},
        {"fixture_id": 8, "name": "Spot upstage right on the back truss", "fixture_type_id": "generic_spot_16_bit",
         "mode_name": "Standard 14ch", "channels": 14, "patch_universe": 1, "patch_channel": 75},
        {"fixture_id": 9, "name": "Wash balcony rail, house left", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 25},
        {"fixture_id": 10, "name": "Wash balcony rail, house right", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 37},
        {"fixture_id": 11, "name": "Wash centre", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 49},
        {"fixture_id": 12, "name": "Wash cyclorama bottom row", "fixture_type_id": "generic_wash_rgbw_16_bit",
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 61},
        {"fixture_id": 13, "name": "Profile front of house, left boom", "fixture_type_id": "generic_profile_cmy_16_bit",
         "mode_name": "Extended 18ch", "channels": 18, "patch_universe": 3, "patch_channel": 1},
        {"fixture_id": 14, "name": "Profile front of house, right boom", "fixture_type_id": "generic_profile_cmy_16_bit",
         "mode_name": "Extended 18ch", "channels": 18, "patch_universe": 3, "patch_channel": 19},
        {"fixture_id": 15, "name": "Profile balcony rail centre", "fixture_type_id": "generic_profile_cmy_16_bit",
         "mode_name": "Extended 18ch", "channels": 18, "patch_universe": 3, "patch_channel": 37},
        {"fixture_id": 16, "name": "Profile follow position", "fixture_type_id": "generic_profile_cmy_16_bit",
         "mode_name": "Extended 18ch", "channels": 18, "patch_universe": 3, "patch_channel": 55},
        {"fixture_id": 17, "name": "Spot choir stalls, stage left", "fixture_type_id": "generic_spot_8_bit",
         "mode_name": "Basic 8ch", "channels": 8, "patch_universe": 4, "patch_channel": 1},
        {"fixture_id": 18, "name": "Spot choir stalls, stage right", "fixture_type_id": "generic_spot_8_bit",
         "mode_name": "Basic 8ch", "channels": 8, "patch_universe": 4, "patch_channel": 9},
        {"fixture_id": 19, "name": "Spot orchestra pit", "fixture_type_id": "generic_spot_8_bit",
         "mode_name": "Basic 8ch", "channels": 8, "patch_universe": 4, "patch_channel": 17},
        {"fixture_id": 20, "name": "Spot lectern", "fixture_type_id": "generic_spot_8_bit",
         "mode_name": "Basic 8ch", "channels": 8, "patch_universe": 4, "patch_channel": 25}]},
      "tracking": {"presets": [
          {"preset_id": "walk-in", "name": "Walk-in", "number": 1, "mapping": {"1": "Lead vocal"}},
          {"preset_id": "duet", "name": "Duet", "number": 2,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "3": "Lead vocal"}},
          {"preset_id": "solo", "name": "Guitar solo", "number": 3,
           "mapping": {"1": "Guitar", "2": "Guitar"}},
          {"preset_id": "finale", "name": "Finale", "number": 4,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "3": "Guitar"}},
          {"preset_id": "harmonies", "name": "Backing vocals step forward", "number": 5,
           "mapping": {"6": "Backing vocals", "15": "Backing vocals", "17": "Backing vocals"}},
          {"preset_id": "ballad", "name": "Piano ballad, keys alone", "number": 6,
           "mapping": {"1": "Keys and synths", "7": "Keys and synths"}},
          {"preset_id": "drums", "name": "Drum solo", "number": 7, "mapping": {"8": "Drums", "2": "Drums"}},
          {"preset_id": "band", "name": "Full band", "number": 8,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "6": "Backing vocals", "7": "Keys and synths",
                       "8": "Drums", "16": "Bass guitar"}},
          {"preset_id": "encore", "name": "Encore", "number": 9,
           "mapping": {"1": "Lead vocal", "3": "Lead vocal", "13": "Lead vocal"}},
          {"preset_id": "bows", "name": "Bows, everyone downstage", "number": 10,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "3": "Backing vocals", "13": "Keys and synths",
                       "14": "Drums", "16": "Bass guitar"}}],
        "trackers": ["Lead vocal", "Guitar", "Backing vocals", "Keys and synths", "Drums", "Bass guitar"],
        "assignments": {"1": "Lead vocal", "2": "Guitar", "3": "Lead vocal", "6": "Backing vocals",
          "7": "Keys and synths", "8": "Drums", "13": "Lead vocal", "14": "Guitar", "15": "Backing vocals",
          "16": "Bass guitar", "17": "Backing vocals", "18": "Backing vocals"}},
      "remote": {"enabled": true, "name": "FOH", "bind_host": "0.0.0.0", "control_port": 43992,
        "max_clients": 8, "password": "", "video_preset": "high", "nic_name": "", "bind_ip": ""}
    })")
        .as_object();
}

// Each call parses the text and builds a fresh project, with no static copy, so a test may change
// what it gets without another test seeing it. The JSON names five sections: network, show_mode,
// patch, tracking and remote. The rest of the project is whatever new_empty gives, so a change to
// those defaults changes the demo too, although nothing here is edited. To put another section in
// the demo, add it as a top-level key of the JSON; the loop takes it up without further code.
inline project_io::Project demo_project() {
    // The defaults have to come first, since the sections below are set on top of them; defaults
    // applied after the loop would undo the demo's values.
    project_io::Project project = project_io::Project::new_empty();
    // The range expression is a temporary JsonObject, and the loop keeps it alive until the last
    // pass, so `key` and `value` may be references into it. That holds because the call itself is
    // the range: a reference taken from a further member call on the temporary would dangle before
    // C++23. The top-level keys are passed as section names just as they are spelt.
    for (const auto& [key, value] : demo_project_sections()) project.set_section(key, value);
    // The project is returned by value and has no tie to the saved file, so a caller that wants
    // the saved form has to write it out itself.
    return project;
}

}  // namespace spotwright::test
