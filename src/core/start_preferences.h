// What the program remembers per user between runs so a show machine comes back to its show: the
// last project file opened or saved, whether to reopen it at start without asking, where the main
// window was, and the size of the interface.
//
// The record lives in "start_preferences.json" in the per-user data folder:
//   {"last_project": "/abs/path/show.spw", "reopen_last_show_at_start": false,
//    "window_geometry": {"x": 40, "y": 30, "width": 1600, "height": 900, "maximized": false,
//                        "scale": 1.25},
//    "ui_scale": 1.25}
// A last project whose name is no UTF-8 is stored as a file URL of its bytes ("file:///shows/caf%E9.spw").
// A missing file reads as no last project and the setting off; so does a damaged, unreadable or
// foreign one (not a regular file, not JSON, not an object), which is also said: once per session
// and fault as a warning on "core.start_preferences" naming the file, and in `unreadable` for the
// caller to show. Writes replace the file whole or not at all (read, change one key, write through a
// synced temporary file), so the other keys are kept, and a full or read-only disk leaves the old
// file as it was.
//
// GUI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace spotwright::core::start_preferences {

inline constexpr const char* START_PREFERENCES_FILE = "start_preferences.json";
inline constexpr const char* LAST_PROJECT_KEY = "last_project";
inline constexpr const char* REOPEN_AT_START_KEY = "reopen_last_show_at_start";
inline constexpr const char* WINDOW_GEOMETRY_KEY = "window_geometry";
inline constexpr const char* UI_SCALE_KEY = "ui_scale";
// The interface sizes offered; any other stored value reads as 1.
inline constexpr double UI_SCALE_MIN = 0.75;
inline constexpr double UI_SCALE_MAX = 2.0;

// The main window's place and size in the logical pixels of the interface size it was stored at.
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    // The interface size in effect then; 1 when the file does not say.
    double scale = 1.0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

struct StartPreferences {
    // Absolute; absent when none was remembered or the stored value is not a non-empty text.
    std::optional<std::filesystem::path> last_project;
    // Off unless the file holds exactly true.
    bool reopen_last_show_at_start = false;
    // Absent unless the file holds a record with a positive width and height.
    std::optional<WindowGeometry> window_geometry;
    // 1 unless the file holds a number within UI_SCALE_MIN..UI_SCALE_MAX; `ui_scale_stored` says
    // whether it does (a size was chosen).
    double ui_scale = 1.0;
    bool ui_scale_stored = false;
    // When the file is there but could not be used: the file and what is wrong with it.
    std::optional<std::string> unreadable;
};

// The file's path in the data folder (resolving it creates the folder, never the file).
std::filesystem::path get_start_preferences_path();

// Never throws.
StartPreferences load_start_preferences();

// Each stores one key and keeps the others. Never throws: remembering never makes an open or save
// fail. A failure to write is logged as a warning on "core.start_preferences" and returned (the file
// and the fault, for the caller to show); none when the file was written.
// `project` is made absolute first.
using WriteFailure = std::optional<std::string>;
WriteFailure remember_last_project(const std::filesystem::path& project);
WriteFailure set_reopen_last_show_at_start(bool enabled);
WriteFailure remember_window_geometry(const WindowGeometry& geometry);
// Clamped to UI_SCALE_MIN..UI_SCALE_MAX.
WriteFailure set_ui_scale(double scale);

}  // namespace spotwright::core::start_preferences
