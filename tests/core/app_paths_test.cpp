/*
 * Pins down where the program keeps its data, runtime, lock and fixture folders, what happens when
 * one of them cannot be used, and how an optional JSON file is read. The folder tests work in a
 * temporary home and put a plain file, a link or a foreign folder in the way before calling the
 * getters. Those getters create what they return, so a call is also the step that makes the folder
 * later checks look at. A blocked folder leads to the temporary one, and when that cannot be used
 * either, a filesystem_error comes out.
 */
#include "core/app_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::core::app_paths {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::write_file;

// Only the end of the path counts: a doubled last name loses one copy, a single one stays, and
// anything else gets the name appended. The match is case-sensitive, so ".../spotwright" becomes
// ".../spotwright/Spotwright". Three in a row lose just one, and an empty location gives a
// relative path.
TEST(AppPaths, DataFolderForPlatformLocation) {
    const struct {
        const char* location;
        const char* data_dir;
    } cases[] = {
        {"/home/ana/.local/share/Spotwright/Spotwright", "/home/ana/.local/share/Spotwright"},
        {"/home/ana/.local/share/Spotwright", "/home/ana/.local/share/Spotwright"},
        {"/home/ana/.local/share/Other", "/home/ana/.local/share/Other/Spotwright"},
        {"/home/ana/.local/share/spotwright", "/home/ana/.local/share/spotwright/Spotwright"},
        // An account named after the product keeps its own home folder out of it.
        {"/home/Spotwright/.local/share/Spotwright/Spotwright", "/home/Spotwright/.local/share/Spotwright"},
        {"/home/Spotwright/.local/share/Other", "/home/Spotwright/.local/share/Other/Spotwright"},
        {"/Spotwright/Spotwright/Spotwright", "/Spotwright/Spotwright"},
        {"/data/Spotwright/Spotwright/", "/data/Spotwright"},
        {"", "Spotwright"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::data_dir_for_location(c.location), fs::path(c.data_dir)) << c.location;
    }
}

TEST(AppPaths, FoldersAreCreatedBelowTheDataFolderAndComeBackAfterDeletion) {
    TempHome home;
    EXPECT_EQ(get_user_data_dir(), home.app_data());
    EXPECT_EQ(get_runtime_state_dir(), home.app_data() / "runtime");
    EXPECT_EQ(get_instance_lock_dir(), home.app_data() / "runtime" / "locks");
    EXPECT_EQ(get_user_fixtures_dir(), home.app_data() / "fixtures");
    EXPECT_EQ(get_release_config_path(), home.app_data() / "release_config.json");
    EXPECT_EQ(get_update_state_path(), home.app_data() / "runtime" / "update_state.json");
    EXPECT_TRUE(fs::is_directory(home.app_data() / "runtime" / "locks"));
    // The two file getters only name a path; unlike the folder getters they leave nothing on disk.
    EXPECT_FALSE(fs::exists(get_release_config_path()));
    EXPECT_FALSE(fs::exists(get_update_state_path()));

    // The folder is made again on the next call, so a getter may not rely on having created it
    // earlier.
    fs::remove_all(home.app_data());
    EXPECT_EQ(get_user_fixtures_dir(), home.app_data() / "fixtures");
    EXPECT_TRUE(fs::is_directory(home.app_data() / "fixtures"));
}

TEST(AppPaths, AFileInTheWaySendsAFolderToItsFallback) {
    {
        TempHome home;
        write_file(home.app_data(), "not a folder");
        EXPECT_EQ(get_user_data_dir(), home.temp_app_data());
        EXPECT_EQ(get_runtime_state_dir(), home.temp_app_data() / "runtime");
    }
    {
        // Each subfolder falls back on its own: the data folder is still usable and stays where it
        // is while both blocked children move.
        TempHome home;
        write_file(home.app_data() / "runtime", "x");
        write_file(home.app_data() / "fixtures", "x");
        EXPECT_EQ(get_user_data_dir(), home.app_data());
        EXPECT_EQ(get_runtime_state_dir(), home.temp_app_data() / "runtime");
        EXPECT_EQ(get_user_fixtures_dir(), home.temp_app_data() / "fixtures");
    }
    {
        // The lock folder has no fallback of its own: with a usable runtime folder above it, a
        // file in its place is an error.
        TempHome home;
        write_file(home.app_data() / "runtime" / "locks", "x");
        EXPECT_THROW(get_instance_lock_dir(), fs::filesystem_error);
    }
    {
        TempHome home;
        write_file(home.app_data(), "x");
        write_file(home.temp_app_data(), "x");
        EXPECT_THROW(get_user_data_dir(), fs::filesystem_error);
    }
}

// A data folder that cannot be used sends fixtures, logs and locks to the temporary folder: one
// warning in the session names both folders, and the fallback is there to be shown to the operator.
TEST(AppPaths, AFallbackIsWarnedOnceWithBothFolders) {
    TempHome home;
    write_file(home.app_data(), "not a folder");
    test::LogCapture log(log::Level::Warning);
    // Nothing is recorded until a getter has had to fall back, so this check must come before the
    // loop.
    EXPECT_FALSE(folder_fallback().has_value());
    // Ten calls through two different getters must still add up to a single warning.
    for (int call = 0; call < 5; ++call) {
        get_user_fixtures_dir();
        get_runtime_state_dir();
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(home.app_data().string()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find((home.temp_app_data()).string()), std::string::npos) << lines[0];
    const std::optional<FolderFallback> fallback = folder_fallback();
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->wanted, home.app_data());
    EXPECT_EQ(fallback->used, home.temp_app_data());
}

// The temporary folder is every account's: the product's folder there is this account's alone, and
// one that is not (a link, another account's folder) is refused rather than written into.
TEST(AppPaths, TheTemporaryFolderIsTheAccountsOwn) {
    TempHome home;
    write_file(home.app_data(), "not a folder");
    const fs::path own = home.temp_app_data();
    EXPECT_EQ(get_runtime_state_dir(), own / "runtime");
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);

    // Made open to others (by an older version, or by hand): closed to them before use.
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    // Asking for a subfolder is enough to tighten its parent, even when that parent already
    // exists.
    EXPECT_EQ(get_user_fixtures_dir(), own / "fixtures");
    EXPECT_EQ(fs::status(own).permissions(), fs::perms::owner_all);

    // Gives the code of the error thrown, or an empty code when the call succeeds, so an
    // unexpected success fails the comparisons below.
    const auto refusal = [] {
        try {
            get_runtime_state_dir();
        } catch (const fs::filesystem_error& error) {
            return error.code();
        }
        return std::error_code();
    };
    fs::remove_all(own);
    fs::create_directories(home.root() / "elsewhere");
    // The link leads to a real, writable folder, so a check that followed it would find nothing to
    // refuse.
    fs::create_directory_symlink(home.root() / "elsewhere", own);
    EXPECT_EQ(refusal(),
              std::error_code(static_cast<int>(TempFolderFault::NotAFolder), temp_folder_category()));
    EXPECT_TRUE(fs::is_empty(home.root() / "elsewhere")) << "nothing is made through the link";

    if (::geteuid() != 0) return;  // only root can give a folder to another account
    // Removes the link itself, not the folder it points to, which frees the name for a real
    // folder.
    fs::remove(own);
    fs::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    EXPECT_EQ(refusal(),
              std::error_code(static_cast<int>(TempFolderFault::OtherOwner), temp_folder_category()));
    EXPECT_EQ(refusal().message(), "the folder belongs to another account");
    EXPECT_TRUE(fs::is_empty(own));
}

TEST(AppPaths, LoadOptionalJson) {
    TempHome home;
    const fs::path file = home.root() / "settings.json";
    // Content that parses but is not an object, such as a list or a string, counts the same as
    // content that cannot be parsed.
    const struct {
        const char* name;
        std::string content;
    } empty_cases[] = {
        {"empty", ""},
        {"list", "[]"},
        {"string", "\"x\""},
        {"invalid utf-8", "{\"a\": \"\xff\"}"},
        {"byte-order mark", "\xef\xbb\xbf{\"a\": 1}"},
        {"not json", "{a: 1}"},
    };
    for (const auto& c : empty_cases) {
        write_file(file, c.content);
        EXPECT_TRUE(load_optional_json(file).empty()) << c.name;
    }
    EXPECT_TRUE(load_optional_json(home.root() / "missing.json").empty());
    // A folder given in place of a file also yields an empty object rather than an exception.
    EXPECT_TRUE(load_optional_json(home.root()).empty());

    // NaN is not standard JSON but is accepted here, and the keys come back in file order, "b"
    // before "a", not sorted.
    write_file(file, R"({"b": 1, "a": {"x": NaN}})");
    const JsonObject loaded = load_optional_json(file);
    EXPECT_EQ(loaded.keys(), (std::vector<std::string>{"b", "a"}));
}

}  // namespace
}  // namespace spotwright::core::app_paths
