/*
 * Checks how the release configuration is put together from values built into the program,
 * environment variables and a JSON file. A build value wins over the other two, and a variable
 * that is set wins over the file, even when it is empty. The Sources helper supplies an
 * environment and a file of its own, so most tests touch neither the process environment nor the
 * user's folder; the last test goes through the real ones. Logged warnings are compared where a
 * build value hides another.
 */
#include "core/update/release_config.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>

#include "core/json.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::core::release_config {
namespace {

namespace fs = std::filesystem;

const ReleaseBuildValues BUILD = {"https://www.example.com", "https://dl.example.com",
                                  "https://api.example.com/v1"};

// Loads over a given environment and file text (no file when `file` is null).
class Sources {
public:
    // The path always points into a fresh temporary folder, but nothing exists there until file()
    // is called, so a plain Sources() stands for a missing file.
    Sources() { path_ = fs::path(dir_.path().toStdString()) / "release_config.json"; }
    // Returning the object lets a test chain the calls on a temporary; load() returns its result
    // by value, so the configuration outlives that temporary.
    Sources& env(const char* name, const char* value) {
        env_[name] = value;
        return *this;
    }
    Sources& file(const std::string& text) {
        test::write_file(path_, text);
        return *this;
    }
    ReleaseConfig load(const ReleaseBuildValues& build = {}) const {
        return load_release_config(
            build,
            [this](const char* name) -> std::optional<std::string> {
                const auto it = env_.find(name);
                // An unset variable must differ from one set to an empty string, because the empty
                // one still hides the file.
                if (it == env_.end()) return std::nullopt;
                return it->second;
            },
            path_);
    }

private:
    QTemporaryDir dir_;
    fs::path path_;
    std::map<std::string, std::string> env_;
};

TEST(ReleaseConfig, WithoutFileOrEnvironmentTheBuildValuesStandAndNoCheckIsConfigured) {
    test::LogCapture log(log::Level::Warning);
    const ReleaseConfig config = Sources().load(BUILD);
    EXPECT_EQ(config.website_url, BUILD.website_url);
    EXPECT_EQ(config.downloads_url, BUILD.downloads_url);
    EXPECT_EQ(config.api_base_url, BUILD.api_base_url);
    EXPECT_EQ(config.update_manifest_url, "");
    EXPECT_EQ(config.support_url, "");
    EXPECT_TRUE(config.automatic_update_checks);
    EXPECT_FALSE(config.updates_configured());
    // A missing file is an ordinary state and must not be logged as a warning.
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReleaseConfig, BuildValuesHideOtherValuesWithOneWarningEachInFieldOrder) {
    test::LogCapture log(log::Level::Warning);
    const ReleaseConfig config =
        Sources()
            .env("SPOTWRIGHT_DOWNLOADS_URL", "https://other.example.com")
            .file(R"({"website_url": "https://elsewhere.example.com", "api_base_url": "https://x.example.com",
                      "downloads_url": "https://ignored.example.com"})")
            .load(BUILD);
    EXPECT_EQ(config.website_url, BUILD.website_url);
    EXPECT_EQ(config.downloads_url, BUILD.downloads_url);
    EXPECT_EQ(config.api_base_url, BUILD.api_base_url);
    // The order is alphabetical by field name, not the order in the file. downloads_url differs
    // from the build value in both the environment and the file, but still gives one line.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "WARNING core.release_config: Ignoring on-disk api_base_url; using embedded build value.",
                  "WARNING core.release_config: Ignoring on-disk downloads_url; using embedded build value.",
                  "WARNING core.release_config: Ignoring on-disk website_url; using embedded build value.",
              }));

    // The same address, an empty or a blank one hides nothing worth a warning.
    log.clear();
    Sources()
        .env("SPOTWRIGHT_WEBSITE_URL", " ")
        .file(R"({"downloads_url": "", "api_base_url": "https://api.example.com/v1"})")
        .load(BUILD);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReleaseConfig, ASetEnvironmentVariableHidesTheFileEvenWhenEmpty) {
    const std::string file = R"({"downloads_url": "https://file.example.com",
        "update_manifest_url": "https://file.example.com/m", "support_url": "https://file.example.com/help",
        "website_url": "  https://site.example.com  "})";
    // Surrounding white space is stripped from both sources. The empty manifest variable hides the
    // address in the file, which leaves update checks unconfigured, while support_url has no
    // variable and comes from the file.
    const ReleaseConfig config = Sources()
                                     .env("SPOTWRIGHT_DOWNLOADS_URL", "  https://env.example.com \t")
                                     .env("SPOTWRIGHT_UPDATE_MANIFEST_URL", "")
                                     .file(file)
                                     .load();
    EXPECT_EQ(config.downloads_url, "https://env.example.com");
    EXPECT_EQ(config.update_manifest_url, "");
    EXPECT_FALSE(config.updates_configured());
    EXPECT_EQ(config.support_url, "https://file.example.com/help");
    EXPECT_EQ(config.website_url, "https://site.example.com");

    // The same file without the variables does configure updates, so it was the empty variable
    // that switched them off above.
    const ReleaseConfig from_file = Sources().file(file).load();
    EXPECT_EQ(from_file.update_manifest_url, "https://file.example.com/m");
    EXPECT_TRUE(from_file.updates_configured());
}

TEST(ReleaseConfig, EmptyFileValuesGiveEmptyAddresses) {
    // These values must yield an empty address and not their own text, such as "null" or "0",
    // which would count as a configured manifest.
    for (const char* value : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"}) {
        const ReleaseConfig config =
            Sources().file(std::string(R"({"update_manifest_url": )") + value + "}").load();
        EXPECT_EQ(config.update_manifest_url, "") << value;
        EXPECT_FALSE(config.updates_configured()) << value;
    }
}

TEST(ReleaseConfig, AutomaticChecksFromTheEnvironment) {
    // After trimming and ignoring case, the empty text, 0, false, no and off mean false. Any other
    // word, such as "later", means true.
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"", false},   {"0", false},       {"false", false}, {" FaLsE ", false},
                 {"No", false}, {"\tOFF\n", false}, {"1", true},      {"yes", true},
                 {"on", true},  {"true", true},     {"later", true}};
    for (const auto& c : cases) {
        // The variable decides even against the file.
        const ReleaseConfig config = Sources()
                                         .env("SPOTWRIGHT_AUTOMATIC_UPDATE_CHECKS", c.value)
                                         .file(c.expected ? R"({"automatic_update_checks": false})"
                                                          : R"({"automatic_update_checks": true})")
                                         .load();
        EXPECT_EQ(config.automatic_update_checks, c.expected) << '"' << c.value << '"';
    }
}

TEST(ReleaseConfig, AutomaticChecksFromTheFile) {
    // Strings follow the same words as the environment, and null leaves the default of true. The
    // integer 0 is false but 0.0 is true, as are empty lists and objects, although the same values
    // give an empty address in the test above.
    const struct {
        const char* value;
        bool expected;
    } cases[] = {{"false", false}, {"true", true}, {"null", true}, {"\"no\"", false}, {"0", false},
                 {"0.0", true},    {"2", true},    {"[]", true},   {"{}", true},      {"\" off \"", false}};
    for (const auto& c : cases) {
        const ReleaseConfig config =
            Sources().file(std::string(R"({"automatic_update_checks": )") + c.value + "}").load();
        EXPECT_EQ(config.automatic_update_checks, c.expected) << c.value;
    }
    EXPECT_TRUE(Sources().file("{}").load().automatic_update_checks);
}

TEST(ReleaseConfig, BoolValueOfEachType) {
    // The second argument is the default. Except for null, which returns it, each line passes the
    // opposite of the result it expects, so falling back to the default would show.
    EXPECT_FALSE(detail::bool_value(Json(0), true));
    EXPECT_TRUE(detail::bool_value(Json(0.0), false));
    EXPECT_FALSE(detail::bool_value(Json(" OFF "), true));
    EXPECT_TRUE(detail::bool_value(Json::array(), false));
    EXPECT_TRUE(detail::bool_value(Json(nullptr), true));
    EXPECT_FALSE(detail::bool_value(Json(nullptr), false));
    EXPECT_FALSE(detail::bool_value(Json(false), true));
}

TEST(ReleaseConfig, AFileThatIsNoObjectCountsAsNone) {
    // Valid JSON that is not an object and text cut off in the middle both leave the defaults in
    // place, and loading must not throw.
    for (const char* text : {"[\"https://x.example.com\"]", "42", "{\"website_url\": ", "\xEF\xBB\xBF{}"}) {
        const ReleaseConfig config = Sources().file(text).load();
        EXPECT_EQ(config.website_url, "") << text;
        EXPECT_TRUE(config.automatic_update_checks) << text;
    }
}

TEST(ReleaseConfig, TheProgramReadsItsOwnEnvironmentAndTheUserFile) {
    // The temporary home stands in for the user's own, so the file written below is the one the
    // program finds by itself.
    test::TempHome home;
    test::write_file(
        home.app_data() / "release_config.json",
        R"({"update_manifest_url": "https://updates.example.com/m", "support_url": "https://s.example.com"})");
    ::setenv("SPOTWRIGHT_SUPPORT_URL", "https://env.example.com/support", 1);
    // The variable belongs to the whole process, so it is removed right after loading, before any
    // check, and later tests do not see it.
    const ReleaseConfig config = load_release_config();
    ::unsetenv("SPOTWRIGHT_SUPPORT_URL");
    EXPECT_EQ(config.update_manifest_url, "https://updates.example.com/m");
    EXPECT_EQ(config.support_url, "https://env.example.com/support");
    // Neither source sets website_url, so it must equal whatever this build embeds, which the test
    // cannot know beforehand.
    EXPECT_EQ(embedded_build_values().website_url, config.website_url);
}

}  // namespace
}  // namespace spotwright::core::release_config
