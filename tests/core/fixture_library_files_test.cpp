// Reading, saving and exporting fixture library files, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/fixtures/fixture_builder.h"
#include "fixture_test_print.h"

namespace spotwright::core::fixture_builder {
namespace {

namespace fs = std::filesystem;

// Googletest builds a new instance of this class for every test, so each test starts with an empty
// folder of its own and can reuse names such as "f.json" without meeting another test's files.
class FixtureFilesTest : public ::testing::Test {
protected:
    fs::path dir() const { return fs::path(_tmp.path().toStdString()); }

    // Binary mode puts the bytes on disk unchanged, which the encoding tests rely on. The unnamed
    // stream is destroyed at the end of its statement, so the content is flushed and the file
    // closed before the path is returned. Writing to an existing name replaces its content.
    fs::path write(const std::string& name, std::string_view content) const {
        const fs::path p = dir() / name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

    // Binary mode again, so that a comparison with an expected string sees line endings exactly as
    // they were saved.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The message load_fixture_defs_from_file fails with, or the ids it reads joined with ",".
    static std::string load_outcome(const fs::path& p) {
        // Success and failure both become one string, so a table can hold either outcome in the
        // same column. Only FixtureLibraryError is turned into text; an exception of another type
        // escapes and fails the test.
        try {
            std::string ids;
            for (const auto& def : load_fixture_defs_from_file(p))
                ids += (ids.empty() ? "" : ",") + def.fixture_type_id;
            return ids;
        } catch (const FixtureLibraryError& e) {
            return std::string("error: ") + e.what();
        }
    }

    // Deletes the folder and all that the test left in it when the test object is destroyed.
    QTemporaryDir _tmp;
};

TEST_F(FixtureFilesTest, ReadForms) {
    const std::string none = "error: No fixture definitions found in selected file.";
    // Entries that are not objects are skipped and not counted: in [1,{"modes":"bad"}] the bad
    // definition is reported at index 1, not 2. One bad definition fails the whole file, so "a"
    // and "c" around it are not returned. A list under "fixtures" decides the result even when
    // empty, while a "fixtures" value of another type lets the object itself be read as one
    // definition, as "self" shows.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"fixtures":[3,{"fixture_type_id":"a"},"x"]})", "a"},
        {R"({"fixtures":[{"fixture_type_id":"a"},{"fixture_type_id":"b"}],"other":1})", "a,b"},
        {R"({"fixture_type_id":"one","modes":null})", "one"},
        {R"({"fixtures":{"a":1},"modes":[],"fixture_type_id":"self"})", "self"},
        {R"({"fixtures":"no","model":"M"})", none},
        {R"({"model":"M"})", none},
        {R"([{"fixture_type_id":"a"},null,{"fixture_type_id":"b"}])", "a,b"},
        {R"([])", none},
        {R"({"fixtures":[]})", none},
        {R"({"fixtures":[],"modes":[]})", none},
        {R"(42)", none},
        {R"({"fixtures":[1,{"modes":"bad"}]})",
         "error: Invalid fixture definition at index 1: 'modes' must be a list, not str"},
        {R"([{"fixture_type_id":"a"},{"modes":[{"channels":null}]},{"fixture_type_id":"c"}])",
         "error: Invalid fixture definition at index 2: channels: must not be null"},
    };
    for (const auto& [content, outcome] : cases)
        EXPECT_EQ(load_outcome(write("f.json", content)), outcome) << content;
}

// Every failure to get JSON out of a path must surface as the same exception type with the same
// prefix. The prefix is 33 characters long, so a size above 34 proves that a reason of at least
// two characters follows it.
TEST_F(FixtureFilesTest, UnreadableFilesNameTheReason) {
    // The JSON after the byte order mark is valid, so the mark alone causes the refusal. In the
    // next file the lone byte E9 is not valid UTF-8.
    const fs::path bom = write("bom.json", "\xEF\xBB\xBF{\"fixtures\":[{}]}");
    const fs::path latin1 = write("latin1.json", "{\"fixtures\":[{\"model\":\"\xE9\"}]}");
    const fs::path broken = write("broken.json", "{\"fixtures\":[");
    // A folder with a file's name exists but cannot be read as one, unlike "missing.json", which
    // is never created.
    fs::create_directory(dir() / "folder.json");
    for (const fs::path& p : {bom, latin1, broken, dir() / "missing.json", dir() / "folder.json"}) {
        const std::string outcome = load_outcome(p);
        EXPECT_TRUE(outcome.starts_with("error: Cannot read fixture file: ") && outcome.size() > 34)
            << p << ": " << outcome;
    }
}

// Picked to reach the edge cases of the format: characters of two, three and four UTF-8 bytes, an
// attribute without a fine channel, a default of 0, and a mode with no attributes.
FixtureDef sample_def() {
    return FixtureDef{"acme_spot",
                      "Acmé ☃",
                      "Spot 😀",
                      {ModeDef{"Std", 3, {AttrDef{"pan", 1, 2, 128}, AttrDef{"tilt", 3, std::nullopt, 0}}},
                       ModeDef{"Empty", 1, {}}}};
}

TEST_F(FixtureFilesTest, SaveWritesTheExactLayout) {
    // The "lib" folder does not exist yet, so saving has to create it. The file name comes from
    // the fixture's id.
    const fs::path target = save_fixture_file_in(dir() / "lib", sample_def());
    EXPECT_EQ(target, dir() / "lib" / "acme_spot.json");
    const std::string expected =
        "{\n"
        "  \"fixtures\": [\n"
        "    {\n"
        "      \"fixture_type_id\": \"acme_spot\",\n"
        "      \"manufacturer\": \"Acm\\u00e9 \\u2603\",\n"
        "      \"model\": \"Spot \\ud83d\\ude00\",\n"
        "      \"modes\": [\n"
        "        {\n"
        "          \"name\": \"Std\",\n"
        "          \"channels\": 3,\n"
        "          \"attributes\": [\n"
        "            {\n"
        "              \"attr\": \"pan\",\n"
        "              \"coarse\": 1,\n"
        "              \"fine\": 2,\n"
        "              \"default\": 128\n"
        "            },\n"
        "            {\n"
        "              \"attr\": \"tilt\",\n"
        "              \"coarse\": 3,\n"
        "              \"fine\": null,\n"
        "              \"default\": 0\n"
        "            }\n"
        "          ]\n"
        "        },\n"
        "        {\n"
        "          \"name\": \"Empty\",\n"
        "          \"channels\": 1,\n"
        "          \"attributes\": []\n"
        "        }\n"
        "      ]\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(read(target), expected);
    // Loading must undo the escapes and the null, giving back an equal definition.
    EXPECT_EQ(load_fixture_defs_from_file(target), std::vector<FixtureDef>{sample_def()});
}

TEST_F(FixtureFilesTest, SaveReplacesAFileOfTheSameName) {
    // The old file also holds "other". Its absence after the save shows that the content is
    // replaced, not merged.
    write("acme_spot.json", R"({"fixtures":[{"fixture_type_id":"acme_spot"},{"fixture_type_id":"other"}]})");
    const fs::path target = save_fixture_file_in(dir(), sample_def());
    EXPECT_EQ(load_fixture_defs_from_file(target), std::vector<FixtureDef>{sample_def()});
    // One directory entry means that no temporary or backup file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

// Unlike saving, exporting takes the full target path from the caller: missing parent folders are
// created, the .txt ending is kept, and the id plays no part in the name.
TEST_F(FixtureFilesTest, ExportWritesAStandaloneCopy) {
    const fs::path target = dir() / "a" / "b" / "copy.txt";
    EXPECT_EQ(export_fixture_file(sample_def(), target), target);
    EXPECT_EQ(load_fixture_defs_from_file(target), std::vector<FixtureDef>{sample_def()});
    EXPECT_FALSE(fs::exists(dir() / "a" / "b" / "acme_spot.json"));
}

// The id becomes a file name in the user folder: anything but a plain name could write elsewhere.
TEST_F(FixtureFilesTest, SaveRefusesIdsThatAreNotPlainFileNames) {
    const fs::path lib = dir() / "lib";
    fs::create_directories(lib);
    // The explicit length of 3 keeps the NUL byte inside the last id; without it the string would
    // end at "a" and be a valid name.
    const std::string refused[] = {"",    ".",    "..",   ".hidden", "../evil",
                                   "a/b", "/abs", "a\\b", "c:evil",  std::string("a\0b", 3)};
    for (const auto& id : refused) {
        FixtureDef def = sample_def();
        def.fixture_type_id = id;
        EXPECT_THROW(save_fixture_file_in(lib, def), FixtureLibraryError) << id;
        // The path function must refuse the same ids as the save, since callers can use it by
        // itself.
        EXPECT_FALSE(fixture_file_path(lib, id).has_value()) << id;
    }
    EXPECT_TRUE(fs::is_empty(lib));
    // This is where "../evil" would have landed, one level above lib.
    EXPECT_FALSE(fs::exists(dir() / "evil.json"));
    // Dots and spaces inside a name are allowed. The ending is appended, so ".b c" is not taken
    // for an extension and replaced.
    EXPECT_EQ(fixture_file_path(lib, "a.b c"), lib / "a.b c.json");
    // A folder written with a trailing separator is the same folder.
    EXPECT_EQ(save_fixture_file_in(lib / "", sample_def()), lib / "acme_spot.json");
}

}  // namespace
}  // namespace spotwright::core::fixture_builder
