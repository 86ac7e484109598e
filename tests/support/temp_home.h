// A temporary folder tree for one test, with the environment pointed into it: HOME, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR and TMPDIR, so per-user folders, logs, locks and
// the temporary folder of the code under test (and of child processes started from the test) all lie
// inside it and parallel tests never meet. The previous values come back when it goes.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace spotwright::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::filesystem::path root() const;
    std::filesystem::path data_home() const { return root() / "data"; }
    std::filesystem::path temp() const { return root() / "tmp"; }
    // Where the program's per-user data folder lands: <data_home>/Spotwright.
    std::filesystem::path app_data() const { return data_home() / "Spotwright"; }
    // The program's folder in the temporary folder, the account's own: <temp>/Spotwright-<uid>
    // (of `uid`, this process's by default).
    std::filesystem::path temp_app_data(std::optional<unsigned> uid = std::nullopt) const;

private:
    QTemporaryDir _dir;
    std::map<std::string, std::optional<std::string>> _saved;
    void _set(const char* name, const std::filesystem::path& value);
};

// Reads a whole file (empty when it cannot be read).
std::string read_file(const std::filesystem::path& path);
// Writes a whole file, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace spotwright::test
