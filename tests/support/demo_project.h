// The demo show that the screenshots and the first-run tries open: a small theatre rig with two
// output universes and a console input, five patched fixtures of the built-in library, two trackers
// with four assignment presets and the remote server on. tests/data/demo_show.spw is this project
// as saved; the demo project test checks that the two agree and rewrites the file when
// SW_WRITE_DEMO_PROJECT is set.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "project_io/project.h"

namespace spotwright::test {

inline constexpr const char* DEMO_PROJECT_FILE = "tests/data/demo_show.spw";

// The sections the demo changes from a new project's defaults, in the order they are set.
inline core::JsonObject demo_project_sections() {
    return core::parse_json(R"({
      "network": {"bind_ip": "127.0.0.1", "control_protocol": "artnet", "control_universe": 15,
        "universes": [
          {"name": "Stage", "direction": "out", "protocol": "artnet", "mode": "broadcast",
           "local_universe": 1, "amount": 1, "protocol_universe": 0, "priority": 100},
          {"name": "Balcony", "direction": "out", "protocol": "sacn", "mode": "multicast",
           "local_universe": 2, "amount": 1, "protocol_universe": 2, "priority": 120},
          {"name": "Console", "direction": "in", "protocol": "artnet", "mode": "broadcast",
           "local_universe": 3, "amount": 1, "protocol_universe": 10, "priority": 100}]},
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
         "mode_name": "Standard 12ch", "channels": 12, "patch_universe": 2, "patch_channel": 13}]},
      "tracking": {"presets": [
          {"preset_id": "walk-in", "name": "Walk-in", "number": 1, "mapping": {"1": "Lead vocal"}},
          {"preset_id": "duet", "name": "Duet", "number": 2,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "3": "Lead vocal"}},
          {"preset_id": "solo", "name": "Guitar solo", "number": 3,
           "mapping": {"1": "Guitar", "2": "Guitar"}},
          {"preset_id": "finale", "name": "Finale", "number": 4,
           "mapping": {"1": "Lead vocal", "2": "Guitar", "3": "Guitar"}}],
        "trackers": ["Lead vocal", "Guitar"], "assignments": {"1": "Lead vocal", "2": "Guitar",
        "3": "Lead vocal"}},
      "remote": {"enabled": true, "name": "FOH", "bind_host": "0.0.0.0", "control_port": 43992,
        "max_clients": 8, "password": "", "video_preset": "high", "nic_name": "", "bind_ip": ""}
    })")
        .as_object();
}

inline project_io::Project demo_project() {
    project_io::Project project = project_io::Project::new_empty();
    for (const auto& [key, value] : demo_project_sections()) project.set_section(key, value);
    return project;
}

}  // namespace spotwright::test
