// What the program remembers per user between runs so a show machine comes back to its show: the
// last project file opened or saved, and whether to reopen it at start without asking.
//
// The record lives in "start_preferences.json" in the per-user data folder:
//   {"last_project": "/abs/path/show.spw", "reopen_last_show_at_start": false}
// A missing, damaged or foreign file reads as no last project and the setting off. Writes replace
// the file in one step (read, change one key, write), so the other key is kept.
//
// GUI thread only.
#pragma once

#include <filesystem>
#include <optional>

namespace spotwright::core::start_preferences {

inline constexpr const char* START_PREFERENCES_FILE = "start_preferences.json";
inline constexpr const char* LAST_PROJECT_KEY = "last_project";
inline constexpr const char* REOPEN_AT_START_KEY = "reopen_last_show_at_start";

struct StartPreferences {
    // Absolute; absent when none was remembered or the stored value is not a non-empty text.
    std::optional<std::filesystem::path> last_project;
    // Off unless the file holds exactly true.
    bool reopen_last_show_at_start = false;
};

// The file's path in the data folder (resolving it creates the folder, never the file).
std::filesystem::path get_start_preferences_path();

// Never throws.
StartPreferences load_start_preferences();

// Each stores one key and keeps the other. A failure to write is logged as a warning on
// "core.start_preferences" and otherwise ignored: remembering never makes an open or save fail.
// `project` is made absolute first.
void remember_last_project(const std::filesystem::path& project);
void set_reopen_last_show_at_start(bool enabled);

}  // namespace spotwright::core::start_preferences
