#include "core/app_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/log/log.h"
#include "core/log/log_sinks.h"

namespace spotwright::core::app_paths {

namespace fs = std::filesystem;

namespace {

fs::path qt_app_data_location() {
    return fs::path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

// Creates the folder with its parents; create_directories throws filesystem_error for a file in the
// way, missing rights or a read-only volume.
fs::path created(const fs::path& folder) {
    fs::create_directories(folder);
    if (!fs::is_directory(folder)) {
        throw fs::filesystem_error("not a folder", folder, std::make_error_code(std::errc::not_a_directory));
    }
    return folder;
}

std::mutex& fallback_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<FolderFallback>& first_fallback() {  // requires fallback_mutex()
    static std::optional<FolderFallback> fallback;
    return fallback;
}

bool& fallback_warned() {  // requires fallback_mutex()
    static bool warned = false;
    return warned;
}

fs::path created_with_fallback(const fs::path& folder, const fs::path& fallback) {
    try {
        return created(folder);
    } catch (const fs::filesystem_error& error) {
        fs::path used = created(fallback);
        std::optional<FolderFallback> warn;
        {
            std::lock_guard lock(fallback_mutex());
            if (!first_fallback()) first_fallback() = FolderFallback{folder, used, error.code().message()};
            // The folders are asked for again and again (the log folder among the first, before the
            // log has anywhere to go): the warning waits for a log that can take it, then comes once.
            if (!fallback_warned() && !log::attached_sinks().empty()) {
                fallback_warned() = true;
                warn = first_fallback();
            }
        }
        // Fixtures, logs and locks all follow the data folder: one warning says where they went.
        if (warn)
            log::get_logger(LOGGER_NAME)
                .warning(
                    "Cannot use the data folder {} ({}); fixtures, logs and locks are kept in {} "
                    "instead, which the system may empty at a restart",
                    warn->wanted.string(), warn->reason, warn->used.string());
        return used;
    }
}

}  // namespace

std::optional<FolderFallback> folder_fallback() {
    std::lock_guard lock(fallback_mutex());
    return first_fallback();
}

fs::path temp_dir() {
    return fs::path(QDir::tempPath().toStdString());
}

fs::path detail::data_dir_for_location(const fs::path& location) {
    if (location.empty()) return fs::path(APP_NAME);
    fs::path trimmed = location;
    // "a/b/" has an empty last component; the folder is "a/b".
    if (!trimmed.has_filename() && trimmed.has_parent_path() && trimmed != trimmed.root_path()) {
        trimmed = trimmed.parent_path();
    }
    const fs::path last = trimmed.filename();
    if (last == APP_NAME) {
        // Qt builds ".../<organisation>/<application>"; with both named after the product the last
        // component is a duplicate. Only that trailing duplicate goes: a "Spotwright" higher up (an
        // account of that name, say) is an ordinary folder.
        const fs::path parent = trimmed.parent_path();
        if (parent.filename() == APP_NAME) return parent;
        return trimmed;
    }
    return trimmed / APP_NAME;
}

fs::path get_user_data_dir() {
    const fs::path data = detail::data_dir_for_location(qt_app_data_location());
    return created_with_fallback(data, temp_dir() / APP_NAME);
}

namespace {

fs::path runtime_fallback() {
    return temp_dir() / APP_NAME / "runtime";
}

}  // namespace

fs::path get_runtime_state_dir() {
    return created_with_fallback(get_user_data_dir() / "runtime", runtime_fallback());
}

fs::path get_user_fixtures_dir() {
    return created_with_fallback(get_user_data_dir() / "fixtures", temp_dir() / APP_NAME / "fixtures");
}

fs::path get_instance_lock_dir() {
    return created(get_runtime_state_dir() / "locks");
}

fs::path get_fallback_instance_lock_dir() {
    return created(runtime_fallback() / "locks");
}

fs::path get_release_config_path() {
    return get_user_data_dir() / "release_config.json";
}

fs::path get_update_state_path() {
    return get_runtime_state_dir() / "update_state.json";
}

JsonObject load_optional_json(const fs::path& path) {
    try {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) return {};
        std::ifstream in(path, std::ios::binary);
        if (!in) return {};
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return {};
        Json value = parse_json(text);
        if (!value.is_object()) return {};
        return std::move(value.as_object());
    } catch (...) {
        // Whatever is wrong with the file, it contributes nothing.
        return {};
    }
}

}  // namespace spotwright::core::app_paths
