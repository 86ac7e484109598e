// The fixture catalog's layers, its listing order, bad files, seeding and the session overlay, on
// real built-in and user folders in a temporary folder.
#include "core/fixtures/fixture_catalog.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/fixtures/fixture_builder.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace spotwright::core::fixture_catalog {
namespace {

namespace fs = std::filesystem;

// Gives each test empty built-in and user folders and a log of its own. The session overlay lives
// outside the fixture and is shared by the whole process, so it is cleared both before and after a
// test.
class FixtureCatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This call logs a line itself. The capture already exists at this point, so
        // SessionOverlay finds that line first in its list.
        clear_session_fixtures();
        fs::create_directories(builtin());
        fs::create_directories(user());
    }
    void TearDown() override { clear_session_fixtures(); }

    fs::path root() const { return fs::path(_tmp.path().toStdString()); }
    fs::path builtin() const { return root() / "builtin"; }
    fs::path user() const { return root() / "user"; }

    // Replaces the file if it exists. The stream is a temporary that closes at the end of the
    // statement, so the content is on disk before the catalog reads it.
    static void write(const fs::path& p, std::string_view content) {
        std::ofstream(p, std::ios::binary) << content;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Wraps records, given as text with commas between them, in the object form of a fixture file.
    // Nothing is escaped or checked, so a test can pass broken records as well.
    static std::string fixtures(std::string_view records) {
        return std::string(R"({"fixtures":[)") + std::string(records) + "]}";
    }

    // Reads both folders and the overlay anew at each call; tests change files in between and
    // build again.
    FixtureCatalog build() const { return build_fixture_catalog(builtin(), user()); }

    // The catalog's entry of an id as compact JSON, or "-" when it is absent.
    static std::string entry(const FixtureCatalog& catalog, std::string_view id) {
        // find gives a null record for an unknown id, so it must be tested before it is
        // dereferenced.
        const FixtureRecord r = catalog.find(id);
        return r ? dump_json(*r) : "-";
    }

    // The first lines of what the catalog logged at `level` ("WARNING", "INFO", "DEBUG"), in order.
    std::vector<std::string> logged(const std::string& level) const {
        const std::string prefix = level + " core.fixture_catalog: ";
        std::vector<std::string> out;
        for (const auto& line : _log.lines()) {
            if (line.starts_with(prefix))
                out.push_back(line.substr(prefix.size(), line.find('\n') - prefix.size()));
        }
        return out;
    }

    // A new folder for each test, removed with the fixture. Its fresh path matters beyond
    // tidiness: a bad user file is warned about once per session, so a path used by an earlier
    // test could lose its warning.
    QTemporaryDir _tmp;
    test::LogCapture _log;
};

TEST_F(FixtureCatalogTest, LaterLayersWin) {
    write(builtin() / "spot.json", fixtures(R"({"fixture_type_id":"spot","model":"builtin"},
                                            {"fixture_type_id":"wash","model":"builtin"})"));
    write(user() / "spot.json", fixtures(R"({"fixture_type_id":"spot","model":"user"},
                                         {"fixture_type_id":"beam","model":"user"})"));
    set_session_fixtures(parse_json(R"([{"fixture_type_id":"beam","model":"session"}])"));

    FixtureCatalog catalog = build();
    // A later layer replaces the record but not its place: "spot" stays first although the user's
    // version won, and "beam" comes after both built-in types.
    EXPECT_EQ(catalog.ids(), (std::vector<std::string>{"spot", "wash", "beam"}));
    EXPECT_EQ(catalog.find("spot")->at("model").as_string(), "user");
    EXPECT_EQ(catalog.find("wash")->at("model").as_string(), "builtin");
    EXPECT_EQ(catalog.records().at("spot"), *catalog.find("spot"));
    EXPECT_EQ(catalog.find("beam")->at("model").as_string(), "session");

    // An overlay entry is the overlay's own record, not a copy.
    (*catalog.find("beam"))["model"] = "changed";
    EXPECT_EQ(get_session_fixture("beam")->at("model").as_string(), "changed");

    clear_session_fixtures();
    // The user's "beam" shows again and is unchanged, since the edit above went into the overlay's
    // record.
    EXPECT_EQ(build().find("beam")->at("model").as_string(), "user");
    EXPECT_EQ(get_session_fixture("beam"), nullptr);
}

TEST_F(FixtureCatalogTest, ListingOrderAndRecordFilter) {
    write(user() / "a.json",
          fixtures(R"({"fixture_type_id":"t","from":"a"},{"fixture_type_id":"u","from":"a"})"));
    // In plain byte order a capital B sorts before a small a, and "u" would then come from a.json.
    write(user() / "B.json",
          fixtures(R"({"fixture_type_id":"t","from":"B"},{"fixture_type_id":"u","from":"B"})"));
    // The extension is matched without regard to case. This file is read last and holds "t" twice,
    // so its second record wins.
    write(user() / "c.JSON",
          fixtures(R"({"fixture_type_id":"t","from":"c1"},{"fixture_type_id":"t","from":"c2"})"));
    write(user() / ".hidden.json", fixtures(R"({"fixture_type_id":"hidden"})"));
    write(user() / "notes.txt", fixtures(R"({"fixture_type_id":"txt"})"));
    fs::create_directories(user() / "sub");
    write(user() / "sub" / "deep.json", fixtures(R"({"fixture_type_id":"deep"})"));
    // Entries that are no record, and records whose id is missing, empty or not a text, are
    // dropped without a warning. The number 7 is not turned into an id.
    write(builtin() / "odd.json", fixtures(R"("text", 5, null, {"model":"no id"}, {"fixture_type_id":null},
        {"fixture_type_id":7}, {"fixture_type_id":""}, {"fixture_type_id":" padded "}, {"fixture_type_id":"ok"})"));

    const FixtureCatalog catalog = build();
    // Built-in files come first, then the user's by name, where the leading dot puts .hidden.json
    // ahead. The .txt file and the subfolder add nothing.
    EXPECT_EQ(catalog.ids(), (std::vector<std::string>{" padded ", "ok", "hidden", "t", "u"}));
    EXPECT_EQ(catalog.find("t")->at("from").as_string(), "c2");
    // Names are compared in lower case: B.json comes after a.json.
    EXPECT_EQ(catalog.find("u")->at("from").as_string(), "B");
    // The id " padded " is kept with its spaces, so a lookup without them finds nothing.
    EXPECT_EQ(entry(catalog, "padded"), "-");
    EXPECT_TRUE(logged("WARNING").empty());
}

TEST_F(FixtureCatalogTest, BadFilesAreWarnedAndSkipped) {
    write(builtin() / "a_broken.json", "{");
    write(builtin() / "b_list.json", "[]");
    write(builtin() / "c_good.json", fixtures(R"({"fixture_type_id":"good"})"));
    // Valid JSON whose "fixtures" is no list gives no types and no warning. The same goes for the
    // user's b_single.json, a bare record without the list around it.
    write(builtin() / "d_nolist.json", R"({"fixtures":{"fixture_type_id":"x"}})");
    // The good object is wrapped in an outer list, and a file whose top level is a list is refused
    // as a whole.
    write(user() / "a_list.json", fixtures(R"({"fixture_type_id":"never"})").insert(0, "[").append("]"));
    write(user() / "b_single.json", R"({"fixture_type_id":"single","modes":[]})");
    // The byte order mark before the text makes the file unreadable for the catalog.
    write(user() / "c_bom.json", "\xEF\xBB\xBF" + fixtures(R"({"fixture_type_id":"bom"})"));
    // A folder with a .json name is listed like a file and fails when it is read.
    fs::create_directories(user() / "d_folder.json");
    write(user() / "e_good.json", fixtures(R"({"fixture_type_id":"mine"})"));

    const FixtureCatalog catalog = build();
    EXPECT_EQ(catalog.ids(), (std::vector<std::string>{"good", "mine"}));
    // The log holds paths as UTF-8, so the expected lines are built with the same conversion.
    const auto path = [](const fs::path& p) { return fixture_builder::path_to_utf8(p); };
    EXPECT_EQ(logged("WARNING"), (std::vector<std::string>{
                                     "Failed to read fixture file " + path(builtin() / "a_broken.json"),
                                     "Failed to read fixture file " + path(builtin() / "b_list.json"),
                                     "Failed to load custom fixture file " + path(user() / "a_list.json"),
                                     "Failed to load custom fixture file " + path(user() / "c_bom.json"),
                                     "Failed to load custom fixture file " + path(user() / "d_folder.json"),
                                 }));
}

// The catalog is built again on every reload (the engine, the fixture panel, the patch page): a bad
// user file is warned about once in the session, and listed with its error while it stays bad.
TEST_F(FixtureCatalogTest, ABadUserFileIsWarnedOncePerSessionAndListedWithItsError) {
    write(user() / "broken.json", "{\"fixtures\": [");
    write(user() / "good.json", fixtures(R"({"fixture_type_id":"mine"})"));
    // The good type has to come through on each of the builds, while the warning below appears
    // once.
    for (int reload = 0; reload < 18; ++reload) EXPECT_EQ(build().ids(), std::vector<std::string>{"mine"});
    EXPECT_EQ(logged("WARNING"),
              std::vector<std::string>{"Failed to load custom fixture file " +
                                       fixture_builder::path_to_utf8(user() / "broken.json")});
    const std::vector<UnreadableFixtureFile> unreadable = unreadable_user_fixture_files();
    ASSERT_EQ(unreadable.size(), 1u);
    // The list gives the path as the catalog met it, together with the text of the error.
    EXPECT_EQ(unreadable[0].path, user() / "broken.json");
    EXPECT_FALSE(unreadable[0].error.empty());

    // Mended, it is read and no longer listed; broken again, it is listed but not warned again.
    write(user() / "broken.json", fixtures(R"({"fixture_type_id":"fixed"})"));
    // broken.json sorts before good.json, so the mended type comes first.
    EXPECT_EQ(build().ids(), (std::vector<std::string>{"fixed", "mine"}));
    EXPECT_TRUE(unreadable_user_fixture_files().empty());
    write(user() / "broken.json", "[]");
    build();
    EXPECT_EQ(unreadable_user_fixture_files().size(), 1u);
    // The second fault differs from the first, a list instead of text that breaks off, and still
    // adds no warning. The list of unreadable files is what shows the current state.
    EXPECT_EQ(logged("WARNING").size(), 1u);
}

TEST_F(FixtureCatalogTest, MissingBuiltinFolderGivesNothing) {
    write(user() / "u.json", fixtures(R"({"fixture_type_id":"u"})"));
    // A missing built-in folder counts as an empty one, both here and for seeding below, and
    // neither logs a warning.
    const FixtureCatalog catalog = build_fixture_catalog(root() / "nowhere", user());
    EXPECT_EQ(catalog.ids(), std::vector<std::string>{"u"});
    seed_builtin_fixtures(root() / "nowhere", user());
    EXPECT_TRUE(logged("WARNING").empty());
    EXPECT_TRUE(logged("INFO").empty());
}

TEST_F(FixtureCatalogTest, SeedingCopiesAbsentFilesOnly) {
    // The file in the user folder is named after the trimmed id of the first record, so this one
    // becomes abc.json.
    write(builtin() / "a.json",
          fixtures(R"({"fixture_type_id":" abc ","manufacturer":"Über"},{"fixture_type_id":"second"})"));
    write(builtin() / "b_noid.json", fixtures(R"({"model":"x"})"));
    write(builtin() / "c_kept.json", fixtures(R"({"fixture_type_id":"kept"})"));
    write(builtin() / "d_number.json", fixtures(R"({"fixture_type_id":12})"));
    // Without a single record there is nothing to copy, and no file is made.
    write(builtin() / "e_empty.json", fixtures(""));
    write(user() / "kept.json", "user's own text");

    seed_builtin_fixtures(builtin(), user());

    EXPECT_EQ(read(user() / "abc.json"),
              "{\n  \"fixtures\": [\n    {\n      \"fixture_type_id\": \" abc \",\n      \"manufacturer\": "
              "\"\\u00dcber\"\n    },\n    {\n      \"fixture_type_id\": \"second\"\n    }\n  ]\n}");
    // Without an id the copy keeps the name of the built-in file.
    EXPECT_EQ(read(user() / "b_noid.json"),
              "{\n  \"fixtures\": [\n    {\n      \"model\": \"x\"\n    }\n  ]\n}");
    EXPECT_EQ(read(user() / "kept.json"), "user's own text");
    EXPECT_TRUE(fs::exists(user() / "12.json"));
    // The four are abc, b_noid, 12 and the user's own kept.json.
    EXPECT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 4);
    EXPECT_EQ(logged("INFO"), (std::vector<std::string>{"Seeded built-in fixture abc.json",
                                                        "Seeded built-in fixture b_noid.json",
                                                        "Seeded built-in fixture 12.json"}));

    // A second start changes nothing.
    write(user() / "abc.json", "edited");
    // A file is skipped as soon as its name exists in the user folder, whatever it contains, so
    // edits survive the next start.
    seed_builtin_fixtures(builtin(), user());
    EXPECT_EQ(read(user() / "abc.json"), "edited");
}

TEST_F(FixtureCatalogTest, SeedingRefusesIdsThatLeaveTheFolder) {
    for (const char* id : {"../evil", "..", "sub/x", ".hidden"}) {
        // Overwrites the same source file each time, so each pass seeds exactly one id.
        write(builtin() / "t.json", fixtures(std::string(R"({"fixture_type_id":")") + id + "\"}"));
        seed_builtin_fixtures(builtin(), user());
    }
    EXPECT_TRUE(fs::is_empty(user()));
    // "../evil" joined to the user folder would point here, one level up, so an empty user folder
    // alone would not prove the refusal.
    EXPECT_FALSE(fs::exists(root() / "evil.json"));
    EXPECT_EQ(logged("WARNING").size(), 4u);
    EXPECT_TRUE(logged("WARNING").at(0).starts_with("Failed to seed built-in fixture "));
}

TEST_F(FixtureCatalogTest, SeedingWriteFailureIsWarned) {
    write(builtin() / "a.json", fixtures(R"({"fixture_type_id":"a"})"));
    write(builtin() / "b.json", fixtures(R"({"fixture_type_id":"b"})"));
    const fs::path blocked = root() / "blocked";
    write(blocked, "a file where the folder should be");
    // The parent of the target folder is a regular file, so the folder cannot be created. Each
    // file gets its own warning: the failure of a.json does not stop b.json from being tried.
    seed_builtin_fixtures(builtin(), blocked / "fixtures");
    EXPECT_EQ(logged("WARNING"),
              (std::vector<std::string>{"Failed to seed built-in fixture " +
                                            fixture_builder::path_to_utf8(blocked / "fixtures" / "a.json"),
                                        "Failed to seed built-in fixture " +
                                            fixture_builder::path_to_utf8(blocked / "fixtures" / "b.json")}));
}

TEST_F(FixtureCatalogTest, SessionOverlay) {
    set_session_fixtures(parse_json("[]"));
    // Setting replaces the whole overlay. Of the six entries three have no id and are dropped, and
    // the two named "a" count as one with the later kept, hence "2 type(s)" in the log.
    set_session_fixtures(parse_json(R"([1, "x", {"model":"no id"}, {"fixture_type_id":"a","v":1},
                                       {"fixture_type_id":"a","v":2}, {"fixture_type_id":"b"}])"));
    EXPECT_EQ(get_session_fixture("a")->at("v").as_int(), 2);
    EXPECT_NE(get_session_fixture("b"), nullptr);
    const FixtureRecord held = get_session_fixture("a");
    // A null value empties the overlay. The record held above lives on because the pointer shares
    // its ownership.
    set_session_fixtures(Json());
    EXPECT_EQ(get_session_fixture("a"), nullptr);
    EXPECT_EQ(held->at("v").as_int(), 2);
    clear_session_fixtures();
    // The first line comes from SetUp and the last from the explicit clear above. TearDown runs
    // after this check.
    EXPECT_EQ(logged("DEBUG"),
              (std::vector<std::string>{
                  "Session fixture overlay cleared.", "Session fixture overlay set: 0 type(s)",
                  "Session fixture overlay set: 2 type(s)", "Session fixture overlay set: 0 type(s)",
                  "Session fixture overlay cleared."}));
}

TEST_F(FixtureCatalogTest, SavingASessionTypeToTheLibrary) {
    write(user() / "spot.json", "old");
    set_session_fixtures(parse_json(R"([{"fixture_type_id":"spot","manufacturer":"Über","modes":[]}])"));

    // An id that is not in the overlay gives no path; it is not an exception.
    EXPECT_EQ(save_session_fixture_to_library("absent", user()), std::nullopt);
    const auto path = save_session_fixture_to_library("spot", user());
    ASSERT_EQ(path, user() / "spot.json");
    // Saving replaces an existing file, here the text "old", unlike seeding. Letters beyond ASCII
    // are written as they are, while a seeded file has them as escapes.
    EXPECT_EQ(read(*path),
              "{\n  \"fixtures\": [\n    {\n      \"fixture_type_id\": \"spot\",\n      \"manufacturer\": "
              "\"Über\",\n      \"modes\": []\n    }\n  ]\n}");
    EXPECT_EQ(logged("INFO"), std::vector<std::string>{"Imported session fixture 'spot' to library: " +
                                                       fixture_builder::path_to_utf8(*path)});
    // Only the saved file is in the folder; nothing temporary is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(user()), fs::directory_iterator()), 1);
}

// The id names the file in the user folder: an id that is not a plain file name is refused.
TEST_F(FixtureCatalogTest, SavingASessionTypeRefusesUnsafeIds) {
    // The last id has a zero byte inside, so its length is passed; without it the text would end
    // after the "a".
    const std::string refused[] = {"../evil", "..", ".", ".x", "a/b", "a\\b", "c:x", std::string("a\0b", 3)};
    JsonArray defs;
    for (const auto& id : refused) defs.push_back(JsonObject{{"fixture_type_id", id}, {"model", "M"}});
    set_session_fixtures(Json(defs));
    for (const auto& id : refused) {
        // The overlay itself takes these ids. Without this check an empty answer below could just
        // mean that the id was not found.
        ASSERT_NE(get_session_fixture(id), nullptr) << id;
        EXPECT_EQ(save_session_fixture_to_library(id, user()), std::nullopt) << id;
    }
    EXPECT_TRUE(fs::is_empty(user()));
    EXPECT_FALSE(fs::exists(root() / "evil.json"));
}

TEST_F(FixtureCatalogTest, Labels) {
    write(user() / "u.json", fixtures(R"({"fixture_type_id":"full","manufacturer":"Acme","model":"Spot"},
        {"fixture_type_id":"nomodel","manufacturer":"Acme"}, {"fixture_type_id":"noman","model":"Spot"},
        {"fixture_type_id":"blank","manufacturer":" ","model":""}, {"fixture_type_id":"bare"})"));
    const FixtureCatalog catalog = build();
    // Manufacturer and model are joined with a dash. If one is missing, the dash stays but the
    // space on its empty side goes. If both are blank, or the id is unknown, the label is the id.
    const std::pair<std::string, std::string> cases[] = {
        {"full", "Acme \u2014 Spot"}, {"nomodel", "Acme \u2014"}, {"noman", "\u2014 Spot"},
        {"blank", "blank"},           {"bare", "bare"},           {"missing", "missing"},
    };
    for (const auto& [id, label] : cases) EXPECT_EQ(fixture_label(catalog, id), label) << id;
}

// The shipped built-in files load, pass the library check and are named after their type.
// A project's embedded types enter the catalog only as records its readers can take; the others
// are named, each once, and left out, the rest kept as written.
TEST(EmbeddedFixtureTypes, ARecordOfAWrongShapeIsNamedAndLeftOut) {
    // Returns a new, readable type at each call, so a changed copy can be compared with an
    // untouched one. Index 1 of its attributes is tilt, the one that the cases alter.
    const auto spot = [](const char* id) {
        return parse_json(std::string(R"({"fixture_type_id": ")") + id + R"(", "modes": [{"name": "Default",
            "channels": 4, "attributes": [{"attr": "pan", "coarse": 1, "fine": 2, "default": 0},
            {"attr": "tilt", "coarse": 3, "fine": null, "default": 128}]}]})");
    };
    // One fault per case, put into the second of three types. The entry text holds the type's
    // index in the list as given, and its id if that can be read: an id of 5 leaves only the
    // index. The repeated "a" is reported for the later type, and the earlier one stays.
    const struct {
        const char* path;  // JSON pointer-like steps: mode, attribute, key ("" for the record itself)
        Json value;
        const char* entry;
        const char* shown;
        const char* why;
    } cases[] = {
        {"modes", Json("x"), "fixture_library[1] \"b\"", "modes: \"x\"", "not a list"},
        {"channels", Json(std::nan("")), "fixture_library[1] \"b\"", "modes[0] channels: NaN",
         "not a finite number"},
        {"name", Json(5), "fixture_library[1] \"b\"", "modes[0] name: 5", "not a text"},
        {"coarse", Json("abc"), "fixture_library[1] \"b\"", "modes[0] attributes[1] coarse: \"abc\"",
         "not a number"},
        {"fine", Json(513), "fixture_library[1] \"b\"", "modes[0] attributes[1] fine: 513",
         "not between 1 and 512"},
        {"default", Json(-1), "fixture_library[1] \"b\"", "modes[0] attributes[1] default: -1",
         "not between 0 and 65535"},
        {"attr", Json(JsonArray{}), "fixture_library[1] \"b\"", "modes[0] attributes[1] attr: []",
         "not a text"},
        {"attribute", Json(7), "fixture_library[1] \"b\"", "modes[0] attributes[1]: 7", "not a record"},
        {"fixture_type_id", Json(5), "fixture_library[1]", "fixture_type_id: 5", "not a fixture type id"},
        {"fixture_type_id", Json("a"), "fixture_library[1] \"a\"", "fixture_type_id: \"a\"",
         "the id of an earlier type"},
        {"record", Json("b"), "fixture_library[1]", "\"b\"", "not a record"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the call below removes entries from the list it is
        // given.
        JsonArray library{spot("a"), spot("b"), spot("c")};
        // These references point into the list. Replacing b as a whole ends the life of mode and
        // attribute, so neither may be used after that branch.
        Json& b = library[1];
        Json& mode = b["modes"].as_array()[0];
        Json& attribute = mode["attributes"].as_array()[1];
        const std::string_view key = c.path;
        if (key == "modes" || key == "fixture_type_id")
            b[key] = c.value;
        else if (key == "channels" || key == "name")
            mode[key] = c.value;
        else if (key == "attribute")
            attribute = c.value;
        else if (key == "record")
            b = c.value;
        else
            attribute[key] = c.value;
        // Changes the list in place and returns one problem for each type taken out. The ASSERT
        // that follows stops the test before problems[0] would be read from an empty list.
        const EntryProblems problems = leave_out_unreadable_fixture_types(library);
        ASSERT_EQ(problems.size(), 1u) << c.shown;
        EXPECT_EQ(problems[0].entry, c.entry) << c.shown;
        EXPECT_EQ(problems[0].value, c.shown);
        EXPECT_EQ(problems[0].why, c.why) << c.shown;
        ASSERT_EQ(library.size(), 2u) << c.shown;
        // The neighbours of the removed type stay unchanged and keep their order.
        EXPECT_EQ(library[0], spot("a"));
        EXPECT_EQ(library[1], spot("c"));
    }
    JsonArray whole{spot("a"), spot("b")};
    // With nothing wrong the list keeps its size and no problem is returned.
    EXPECT_TRUE(leave_out_unreadable_fixture_types(whole).empty());
    EXPECT_EQ(whole.size(), 2u);
}

TEST(BuiltinFixtureFiles, AreValidLibraryFiles) {
    const char* source = std::getenv("SPOTWRIGHT_SOURCE_DIR");
    // Three steps up from tests/core/ and the file name lead to the project root. __FILE__ can be
    // a relative path, depending on how the compiler was called; the environment variable names
    // the root regardless of that.
    const fs::path root =
        source ? fs::path(source) : fs::path(__FILE__).parent_path().parent_path().parent_path();
    const fs::path folder = root / "assets" / "fixtures_builtin";
    const auto files = detail::list_fixture_folder(folder);
    // Without a minimum the loop would pass on an empty folder without checking a thing.
    ASSERT_GE(files.size(), 3u);
    for (const auto& file : files) {
        const auto defs = fixture_builder::load_fixture_defs_from_file(file);
        ASSERT_EQ(defs.size(), 1u) << file;
        // Seeding names the copy after the id, so with equal names a shipped file and its copy in
        // the user folder match.
        EXPECT_EQ(file.filename(), fs::path(defs[0].fixture_type_id + ".json"));
        EXPECT_EQ(defs[0].fixture_type_id,
                  fixture_builder::build_fixture_id(defs[0].manufacturer, defs[0].model));
        EXPECT_EQ(fixture_builder::validate_library(defs[0]), std::nullopt) << file;
        // Stricter than validate_library, which only refuses a count that is too low: a shipped
        // mode may not claim channels beyond its highest one either.
        for (const auto& mode : defs[0].modes)
            EXPECT_EQ(mode.channels, fixture_builder::channels_from_attrs(mode.attrs)) << file;
    }
    EXPECT_EQ(detail::builtin_fixtures_dir().filename(), "fixtures_builtin");
    EXPECT_TRUE(detail::builtin_fixtures_dir().is_absolute());
}

// Without explicit folders everything works on the folder beside the executable and the per-user
// fixture folder.
TEST(FixtureCatalogDefaults, UseTheProgramAndUserFolders) {
    // This test does not use FixtureCatalogTest, so it has to clear the shared overlay itself,
    // here and at its end.
    clear_session_fixtures();
    // Has to exist before the first call that uses the default folders, since the user folder
    // expected below lies inside it.
    test::TempHome home;
    const fs::path user = home.app_data() / "fixtures";
    // Stops here if the folder beside the executable is missing, as the counts below would then
    // mean nothing.
    ASSERT_TRUE(fs::is_directory(detail::builtin_fixtures_dir())) << detail::builtin_fixtures_dir();
    const std::size_t shipped = detail::list_fixture_folder(detail::builtin_fixtures_dir()).size();

    seed_builtin_fixtures();
    EXPECT_EQ(detail::list_fixture_folder(user).size(), shipped);
    EXPECT_TRUE(fs::exists(user / "generic_spot_16_bit.json"));

    fixture_builder::FixtureDef def{"bench_spot", "Bench", "Spot", {}};
    EXPECT_EQ(fixture_builder::save_fixture_file(def), user / "bench_spot.json");
    set_session_fixtures(parse_json(R"([{"fixture_type_id":"session_only","model":"S"}])"));
    EXPECT_EQ(save_session_fixture_to_library("session_only"), user / "session_only.json");
    EXPECT_EQ(save_session_fixture_to_library("absent"), std::nullopt);

    const FixtureCatalog catalog = build_fixture_catalog();
    // The seeded copies carry the same ids as the built-in files and replace them, so they add
    // nothing to the count. The two extra types are bench_spot and session_only; the latter is
    // both in the user folder and in the overlay and still counts once.
    EXPECT_EQ(catalog.size(), shipped + 2);
    EXPECT_EQ(fixture_label(catalog, "generic_spot_16_bit"), "Generic \u2014 Spot 16-bit");
    clear_session_fixtures();
}

}  // namespace
}  // namespace spotwright::core::fixture_catalog
