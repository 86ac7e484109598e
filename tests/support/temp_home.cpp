/*
 * Creates a folder tree and points the process environment into it, recording each variable's
 * former value on the way. The destructor first puts the environment back, then restores access
 * rights, and only after its body does the temporary folder member go and remove the tree. The
 * environment belongs to the whole process, so overlapping homes must end in reverse order of
 * creation.
 */
#include "temp_home.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace spotwright::test {

namespace fs = std::filesystem;

TempHome::TempHome() {
    const fs::path base = root();
    for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp"})
        fs::create_directories(base / sub);
    // The XDG rules require the runtime folder to be accessible to its owner alone; replacing the
    // mode clears whatever group and other bits the umask left.
    fs::permissions(base / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    _set("HOME", base / "home");
    _set("XDG_DATA_HOME", base / "data");
    _set("XDG_CONFIG_HOME", base / "config");
    _set("XDG_CACHE_HOME", base / "cache");
    _set("XDG_RUNTIME_DIR", base / "runtime");
    _set("TMPDIR", base / "tmp");
}

TempHome::~TempHome() {
    for (const auto& [name, value] : _saved) {
        // No value means the variable was unset before, which differs from one set to an empty
        // string.
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    // Tests may have made folders read-only; give rights back so the tree can be removed.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Runs before the iterator steps into the entry, so a locked folder is opened up in time
        // to be walked.
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

fs::path TempHome::temp_app_data(std::optional<unsigned> uid) const {
    return temp() / ("Spotwright-" + std::to_string(uid.value_or(::geteuid())));
}

fs::path TempHome::root() const {
    return fs::path(_dir.path().toStdString());
}

void TempHome::_set(const char* name, const fs::path& value) {
    // Only the first call for a name records the old value; a later one would otherwise save a
    // path from this tree.
    if (!_saved.count(name)) {
        const char* old = std::getenv(name);
        _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name, value.c_str(), 1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& content) {
    // A bare file name has an empty parent path and needs no folder.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace spotwright::test
