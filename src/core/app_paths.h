// The product's identity constants and the per-user folder tree: the data folder, and the runtime,
// lock and user fixture folders below it, each with its fallback in this account's own folder of the
// temporary folder (temp_app_dir).
//
// The functions keep no state: every call asks Qt for the location again and creates what is missing,
// so a folder deleted while the program runs comes back on the next call. The Qt application and
// organisation names must be set first (both "Spotwright").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/json.h"

namespace spotwright::core::app_paths {

// Names folders (the data folder's last component, the fallback folder in the temporary folder).
inline constexpr const char* APP_NAME = "Spotwright";
inline constexpr const char* APP_VERSION = "1.0.0";
inline constexpr const char* LOGGER_NAME = "core.app_paths";

// Each of these returns an existing folder. A folder that cannot be created where it belongs
// (permissions, a file in the way) is replaced by its fallback inside the temporary folder; a failure
// there throws std::filesystem::filesystem_error.
std::filesystem::path get_user_data_dir();
std::filesystem::path get_runtime_state_dir();
std::filesystem::path get_user_fixtures_dir();
// "locks" in the runtime folder; no fallback of its own: a creation failure throws.
std::filesystem::path get_instance_lock_dir();
// "locks" in the runtime folder's fallback in the temporary folder, created: where the instance lock
// goes when it cannot be made where it belongs (a full or read-only data disk). A creation failure
// throws.
std::filesystem::path get_fallback_instance_lock_dir();

// The product's folder in the temporary folder, which every account on the machine shares: one per
// account ("Spotwright-<uid>", made 0700), so no account ever depends on another's. Returned only
// while it is a real folder (no link) that this account owns; one another account made at the name
// throws (error code TempFolderFault::OtherOwner, permission denied), as does a link or a file there
// (TempFolderFault::NotAFolder). A folder of this account's that others may enter is closed to them
// first. Created on each call when missing; never logs.
std::filesystem::path temp_app_dir();
// Its path, neither created nor checked.
std::filesystem::path temp_app_dir_path();
enum class TempFolderFault { OtherOwner = 1, NotAFolder = 2 };
const std::error_category& temp_folder_category();

// The first folder of the session that could not be used where it belongs, the fallback used in its
// place and why; none while every folder is where it belongs. The first fallback is logged as one
// warning naming both folders. Any thread.
struct FolderFallback {
    std::filesystem::path wanted;
    std::filesystem::path used;
    std::string reason;
};
std::optional<FolderFallback> folder_fallback();

// Paths of files that may or may not exist; resolving them creates the folders on the way.
std::filesystem::path get_release_config_path();
std::filesystem::path get_update_state_path();

// The JSON object stored in the file, or an empty object for anything else (no file, unreadable,
// invalid UTF-8, a byte-order mark, not JSON, not an object). Never throws, writes or logs.
JsonObject load_optional_json(const std::filesystem::path& path);

namespace detail {
// The data folder for a platform location: a trailing duplicate of the product folder
// (".../Spotwright/Spotwright") loses its last component, a location already ending in the product
// folder is kept, any other gets the product folder appended. An empty location gives the relative
// "Spotwright".
std::filesystem::path data_dir_for_location(const std::filesystem::path& location);
}  // namespace detail

// The platform's temporary folder (honours TMPDIR).
std::filesystem::path temp_dir();

}  // namespace spotwright::core::app_paths
