// The release settings of this build and deployment: the public web addresses the Update Center
// links to, the update manifest address, the service API base, a support address and whether the
// update check runs by itself at start-up. Built once at start-up from three sources, first one
// wins: addresses fixed into the build, environment variables, and the user's release_config.json
// (read only, never written).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"

namespace spotwright::core::release_config {

// An immutable value record: filled once by load_release_config and only read afterwards.
struct ReleaseConfig {
    std::string website_url;
    std::string downloads_url;
    std::string update_manifest_url;
    std::string api_base_url;
    std::string support_url;
    bool automatic_update_checks = true;

    // True exactly when an explicit manifest address is set; an address the update checker derives
    // from api_base_url does not count.
    bool updates_configured() const { return !update_manifest_url.empty(); }
};

// The addresses fixed into a build; empty texts where the build sets none.
struct ReleaseBuildValues {
    std::string website_url;
    std::string downloads_url;
    std::string api_base_url;
};

// The values this program was built with (the CMake cache variables SPOTWRIGHT_EMBEDDED_*).
ReleaseBuildValues embedded_build_values();

// The value of an environment variable, or nothing when it is not set (a set but empty variable
// gives the empty text).
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_environment(const char* name);

// Reads the build values, the process environment and get_release_config_path() now. Never throws
// on bad input: a missing or malformed file counts as an empty object. Logs "Ignoring on-disk %s;
// using embedded build value." (warning, core.release_config) for each build value that hides a
// different environment or file value, in the order api_base_url, downloads_url, website_url.
ReleaseConfig load_release_config();
// The same over given sources.
ReleaseConfig load_release_config(const ReleaseBuildValues& build, const EnvironmentReader& environment,
                                  const std::filesystem::path& config_path);

namespace detail {
// A setting of any type as a boolean: null gives `default_value`, a boolean itself, anything else
// its text form, trimmed and lower-cased, where "", "0", "false", "no" and "off" are false and every
// other text is true (so 0 is false, 0.0 and [] are true).
bool bool_value(const Json& value, bool default_value);
}  // namespace detail

}  // namespace spotwright::core::release_config
