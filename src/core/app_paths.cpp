#include "core/app_paths.h"

#include <QDir>
#include <QStandardPaths>
#include <fstream>
#include <iterator>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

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

// `fallback`: the folder's name in this account's temporary folder (empty: that folder itself).
fs::path created_with_fallback(const fs::path& folder, const fs::path& fallback) {
    try {
        return created(folder);
    } catch (const fs::filesystem_error& error) {
        const fs::path temporary = temp_app_dir();
        fs::path used = fallback.empty() ? temporary : created(temporary / fallback);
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

namespace {

class TempFolderCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "temporary folder"; }
    std::string message(int code) const override {
        switch (static_cast<TempFolderFault>(code)) {
            case TempFolderFault::OtherOwner:
                return "the folder belongs to another account";
            case TempFolderFault::NotAFolder:
                return "a link or a file stands where the folder belongs";
        }
        return "unusable folder";
    }
    std::error_condition default_error_condition(int code) const noexcept override {
        if (static_cast<TempFolderFault>(code) == TempFolderFault::OtherOwner)
            return std::errc::permission_denied;
        return std::errc::not_a_directory;
    }
};

[[noreturn]] void refuse(const fs::path& folder, TempFolderFault fault) {
    const std::error_code code(static_cast<int>(fault), temp_folder_category());
    throw fs::filesystem_error("cannot use the temporary folder", folder, code);
}

#ifndef _WIN32
[[noreturn]] void fail_with_errno(const char* what, const fs::path& folder) {
    throw fs::filesystem_error(what, folder, std::error_code(errno, std::system_category()));
}
#endif

}  // namespace

const std::error_category& temp_folder_category() {
    static const TempFolderCategory category;
    return category;
}

fs::path temp_app_dir_path() {
#ifdef _WIN32
    // The temporary folder is the account's own there.
    return temp_dir() / APP_NAME;
#else
    return temp_dir() / (std::string(APP_NAME) + "-" + std::to_string(::geteuid()));
#endif
}

fs::path temp_app_dir() {
    const fs::path folder = temp_app_dir_path();
#ifdef _WIN32
    return created(folder);
#else
    std::error_code ignored;  // a temporary folder that cannot be made fails below
    fs::create_directories(folder.parent_path(), ignored);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail_with_errno("cannot create", folder);
    // Looked at through the folder itself, never through a link put at its name, so the owner and
    // mode checked are the ones of the folder used.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) refuse(folder, TempFolderFault::NotAFolder);
        fail_with_errno("cannot open", folder);
    }
    struct stat st {};
    const bool stat_ok = ::fstat(fd, &st) == 0;
    const int stat_errno = errno;
    const bool own = stat_ok && st.st_uid == ::geteuid();
    const bool closed_to_others = !own || (st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0;
    const int chmod_errno = errno;
    ::close(fd);
    if (!stat_ok) {
        errno = stat_errno;
        fail_with_errno("cannot look at", folder);
    }
    if (!own) refuse(folder, TempFolderFault::OtherOwner);
    if (!closed_to_others) {
        errno = chmod_errno;
        fail_with_errno("cannot close to other accounts", folder);
    }
    return folder;
#endif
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
    return created_with_fallback(data, {});
}

namespace {

fs::path runtime_fallback() {
    return temp_app_dir() / "runtime";
}

}  // namespace

fs::path get_runtime_state_dir() {
    return created_with_fallback(get_user_data_dir() / "runtime", "runtime");
}

fs::path get_user_fixtures_dir() {
    return created_with_fallback(get_user_data_dir() / "fixtures", "fixtures");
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
