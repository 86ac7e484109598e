/*
 * Merges build values, environment variables and a JSON file into one ReleaseConfig. For an
 * address, the environment or file value is picked first, and a non-empty build value then
 * overrides it where the build can fix that address. The manifest and support addresses and the
 * automatic check switch have no build value, so the environment and the file alone decide them.
 * The sources come in as parameters, and the overload without arguments supplies the real ones.
 */
#include "core/update/release_config.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "core/app_paths.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "core/text.h"
#include "core/update/release_build_values.h"

namespace spotwright::core::release_config {

namespace {

auto& LOG = log::get_logger("core.release_config");

// A file value as an address text: the empty values give "", a text is trimmed, anything else
// (never a usable address) its text form.
std::string file_text(const Json* value) {
    if (!value || !truthy(*value)) return {};
    return strip_text(value->is_string() ? value->as_string() : display_text(*value));
}

}  // namespace

ReleaseBuildValues embedded_build_values() {
    return {EMBEDDED_WEBSITE_URL, EMBEDDED_DOWNLOADS_URL, EMBEDDED_API_BASE_URL};
}

std::optional<std::string> process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer getenv
    // returned.
    return std::string(value);
}

bool detail::bool_value(const Json& value, bool default_value) {
    if (value.is_null()) return default_value;
    if (value.is_bool()) return value.as_bool();
    // For example, " Off " becomes "off" and is false, while "disabled" is not among the false
    // words and so counts as true.
    std::string text = strip_text(value.is_string() ? value.as_string() : display_text(value));
    // The false words are ASCII, so ASCII lower-casing decides as a full one would.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> FALSE_WORDS = {"", "0", "false", "no", "off"};
    return std::find(FALSE_WORDS.begin(), FALSE_WORDS.end(), text) == FALSE_WORDS.end();
}

ReleaseConfig load_release_config() {
    return load_release_config(embedded_build_values(), process_environment,
                               app_paths::get_release_config_path());
}

ReleaseConfig load_release_config(const ReleaseBuildValues& build, const EnvironmentReader& environment,
                                  const std::filesystem::path& config_path) {
    const JsonObject data = app_paths::load_optional_json(config_path);

    const auto pick = [&](const char* env_name, std::string_view key) -> std::string {
        // A variable that is set wins even when it is blank: the result is then the empty text,
        // and the file is not consulted.
        if (const auto value = environment(env_name)) return strip_text(*value);
        return file_text(data.find(key));
    };
    const auto embedded = [](const std::string& value, const std::string& picked,
                             std::string_view label) -> std::string {
        if (value.empty()) return picked;
        if (!picked.empty() && picked != value) {
            LOG.warning("Ignoring on-disk {}; using embedded build value.", label);
        }
        return value;
    };

    ReleaseConfig config;
    config.api_base_url =
        embedded(build.api_base_url, pick("SPOTWRIGHT_API_BASE_URL", "api_base_url"), "api_base_url");
    config.downloads_url =
        embedded(build.downloads_url, pick("SPOTWRIGHT_DOWNLOADS_URL", "downloads_url"), "downloads_url");
    config.website_url =
        embedded(build.website_url, pick("SPOTWRIGHT_WEBSITE_URL", "website_url"), "website_url");
    config.update_manifest_url = pick("SPOTWRIGHT_UPDATE_MANIFEST_URL", "update_manifest_url");
    config.support_url = pick("SPOTWRIGHT_SUPPORT_URL", "support_url");

    // Stays null when neither source has the setting, and bool_value then gives the default, true.
    // A null in the file ends the same way, but a variable set to the empty text switches the
    // automatic checks off.
    Json automatic;
    if (const auto value = environment("SPOTWRIGHT_AUTOMATIC_UPDATE_CHECKS")) {
        automatic = Json(*value);
    } else if (const Json* raw = data.find("automatic_update_checks")) {
        automatic = *raw;
    }
    config.automatic_update_checks = detail::bool_value(automatic, true);
    return config;
}

}  // namespace spotwright::core::release_config
