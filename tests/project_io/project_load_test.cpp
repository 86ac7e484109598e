// Loading: every refusal with its fixed message, the errors that keep their own text, hostile files,
// the schema migration and the completion of zones, home canvas and tracking.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/log/log.h"
#include "core/loose_values.h"
#include "project_files.h"
#include "project_io/container.h"
#include "project_io/project.h"
#include "support/log_capture.h"

namespace spotwright::project_io {
namespace {

namespace fs = std::filesystem;
using core::Json;
using core::JsonArray;
using core::JsonObject;
using testing::container_of;
using testing::HEADER;
using testing::TempFolder;
using testing::zeros_stream;

// A document that passes every check, with `members` spliced in after app and schema_version.
std::string doc(std::string_view members = "", std::string_view schema = "2") {
    // The text stays open after schema_version so that members can follow it. schema is pasted in
    // as raw JSON, so a text value has to bring its own quotes: doc("", "false") gives {"app":
    // "spotwright", "schema_version": false}.
    std::string text = R"({"app": "spotwright", "schema_version": )" + std::string(schema);
    // The comma goes in only together with a member. With an empty argument the object closes
    // straight after schema_version and still parses, which lets the tables below use "" to mean
    // that the section is absent.
    if (!members.empty()) text += ", " + std::string(members);
    return text + "}";
}

// GoogleTest builds a new fixture object for each test, so tests do not share a folder. Within one
// test, each load through these helpers overwrites the same show.spw, so a project loaded earlier
// must be checked by what it holds in memory, not by reading the file again.
class ProjectLoadTest : public ::testing::Test {
protected:
    // Goes through a real file, because Project::load takes a path. write_bytes truncates, so a
    // short case leaves no tail of the longer one before it.
    Project load_bytes(std::string_view bytes) {
        testing::write_bytes(path, bytes);
        return Project::load(path);
    }
    // Wraps the text in a correct header and a complete zlib stream, so whatever goes wrong comes
    // from parsing the text or from the checks on the document, not from the container.
    Project load_text(std::string_view json_text) { return load_bytes(container_of(json_text)); }

    // Must stay declared before path: members are initialised in order of declaration, and the
    // initialiser of path calls folder.file().
    TempFolder folder;
    fs::path path = folder.file("show.spw");
};

// Each case names the exact message, so the table also pins the order of the checks where a file
// has two faults: with app "other" and zones 1, the message has to be the one about app.
TEST_F(ProjectLoadTest, RefusesEachFaultWithItsFixedMessage) {
    const std::string stream = testing::zlib_compress(doc());
    std::string bad_checksum = stream;
    // The last four bytes of a zlib stream are the Adler-32 checksum of the text. Flipping one bit
    // of the final byte leaves the compressed data intact, so the whole text inflates and the
    // fault shows only when the sums are compared.
    bad_checksum.back() = static_cast<char>(bad_checksum.back() ^ 0x01);
    // One zone that has both required keys. It is placed twice before the faulty zone, so the
    // message has to say zones[2], which shows that the index counts from zero and that the good
    // zones were passed over.
    const std::string zones = R"({"canvas_rect": {}, "canvas_z": 0})";

    struct Case {
        const char* name;
        // A std::string carries its own length, so a compressed stream with zero bytes in it
        // arrives whole where a plain C string would end at the first of them.
        std::string bytes;
        std::string message;
    };
    // A version that is too low is quoted as the file has it, so the text " -0 " keeps its quotes
    // and spaces. One that is too high is shown as the number it was read as: " +3 " gives 3,
    // "1_0" gives 10, and "0099999999999999999999" loses its zeros but none of its other digits,
    // although it is past the range of int64. The stream cut by 6 bytes loses the 4-byte checksum
    // and the last 2 bytes of compressed data.
    const Case cases[] = {
        // Container.
        {"empty file", "", "This file does not look like a Spotwright project."},
        {"three bytes", "SPW", "This file does not look like a Spotwright project."},
        {"plain JSON text", doc(), "This file does not look like a Spotwright project."},
        {"other magic", std::string("SPW\x02\x01", 5) + stream,
         "This file does not look like a Spotwright project."},
        {"format version 2", std::string("SPW\x01\x02", 5) + stream,
         "Unsupported project file format version: 2."},
        {"format version 255", std::string("SPW\x01\xff", 5) + stream,
         "Unsupported project file format version: 255."},
        {"magic only", std::string("SPW\x01", 4), "Project file is corrupted or truncated."},
        {"header only", HEADER, "Project file is corrupted or truncated."},
        {"stream cut short", HEADER + stream.substr(0, stream.size() - 6),
         "Project file is corrupted or truncated."},
        {"checksum wrong", HEADER + bad_checksum, "Project file is corrupted or truncated."},
        {"gzip stream", HEADER + testing::deflate_with(doc(), 6, 31),
         "Project file is corrupted or truncated."},
        {"raw deflate", HEADER + testing::deflate_with(doc(), 6, -15),
         "Project file is corrupted or truncated."},
        // Document identity and schema.
        {"no app", container_of(R"({"schema_version": 2})"),
         "This file does not look like a Spotwright project (unexpected 'app' field)."},
        {"app in capitals", container_of(R"({"app": "Spotwright", "schema_version": 2})"),
         "This file does not look like a Spotwright project (unexpected 'app' field)."},
        {"app not a text", container_of(R"({"app": ["spotwright"], "schema_version": 2})"),
         "This file does not look like a Spotwright project (unexpected 'app' field)."},
        {"wrong app before bad zones", container_of(R"({"app": "other", "schema_version": 2, "zones": 1})"),
         "This file does not look like a Spotwright project (unexpected 'app' field)."},
        {"schema absent", container_of(R"({"app": "spotwright"})"),
         "Project file is missing a valid schema_version."},
        {"schema 0", container_of(doc("", "0")),
         "schema_version: 0 is not a valid schema version; the file was not opened."},
        {"schema -1", container_of(doc("", "-1")),
         "schema_version: -1 is not a valid schema version; the file was not opened."},
        {"schema false", container_of(doc("", "false")),
         "schema_version: false is not a valid schema version; the file was not opened."},
        {"schema 0.9", container_of(doc("", "0.9")),
         "schema_version: 0.9 is not a valid schema version; the file was not opened."},
        {"schema huge negative text", container_of(doc("", R"("-99999999999999999999")")),
         R"(schema_version: "-99999999999999999999" is not a valid schema version; the file was not opened.)"},
        {"schema 3", container_of(doc("", "3")),
         "Project was saved by a newer version of Spotwright (schema 3). Please update the app."},
        {"schema text 3", container_of(doc("", R"(" +3 ")")),
         "Project was saved by a newer version of Spotwright (schema 3). Please update the app."},
        {"schema text 1_0", container_of(doc("", R"("1_0")")),
         "Project was saved by a newer version of Spotwright (schema 10). Please update the app."},
        {"schema text -0", container_of(doc("", R"(" -0 ")")),
         R"(schema_version: " -0 " is not a valid schema version; the file was not opened.)"},
        {"schema 2.5e19 text", container_of(doc("", R"("25_000000000000000000")")),
         "Project was saved by a newer version of Spotwright (schema 25000000000000000000). Please update "
         "the app."},
        {"schema past int64", container_of(doc("", R"("0099999999999999999999")")),
         "Project was saved by a newer version of Spotwright (schema 99999999999999999999). Please update "
         "the app."},
        {"schema 1e20", container_of(doc("", "1e20")),
         "Project was saved by a newer version of Spotwright (schema 100000000000000000000). Please update "
         "the app."},
        // Zones and tracking.
        {"zones an object", container_of(doc(R"("zones": {})")),
         "zones: {} is not a list; the file was not opened."},
        {"zones a text", container_of(doc(R"("zones": "z")")),
         R"(zones: "z" is not a list; the file was not opened.)"},
        {"zone not an object", container_of(doc(R"("zones": [1])")),
         "zones, zones[0], 1 is not a record; the file was not opened."},
        {"zone lacks both", container_of(doc(R"("zones": [{"name": "Wing"}])")),
         R"(zones, zones[0] "Wing", {"name": "Wing"} is a zone without canvas_rect or canvas_z; the file )"
         "was not opened."},
        {"zone lacks canvas_z", container_of(doc(R"("zones": [{"canvas_rect": null}])")),
         R"(zones, zones[0], {"canvas_rect": null} is a zone without canvas_z; the file was not opened.)"},
        {"zone lacks canvas_rect", container_of(doc(R"("zones": [{"canvas_z": 1}])")),
         R"(zones, zones[0], {"canvas_z": 1} is a zone without canvas_rect; the file was not opened.)"},
        {"third zone crop null",
         container_of(doc(R"("zones": [)" + zones + "," + zones +
                          R"(, {"canvas_rect": 1, "canvas_z": 1, "crop": null}])")),
         "zones, zones[2], crop: null is not a record; the file was not opened."},
        {"zone crop a list", container_of(doc(R"("zones": [{"canvas_rect": 1, "canvas_z": 1, "crop": []}])")),
         "zones, zones[0], crop: [] is not a record; the file was not opened."},
        {"tracking a list", container_of(doc(R"("tracking": [])")),
         "tracking: [] is not a record; the file was not opened."},
        {"tracking a number", container_of(doc(R"("tracking": 0)")),
         "tracking: 0 is not a record; the file was not opened."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load_bytes(c.bytes);
            // ADD_FAILURE notes the failure and lets the loop go on, so one bad case does not hide
            // those after it; FAIL would leave the test at once.
            ADD_FAILURE() << "loaded";
        } catch (const ProjectLoadError& e) {
            // The message is a std::string, so this compares the characters. Two C strings would
            // compare by address here, which is why the tests with a literal message use
            // EXPECT_STREQ.
            EXPECT_EQ(e.what(), c.message);
        } catch (const std::exception& e) {
            // An error of another type is noted with its text and the table goes on; uncaught, it
            // would end the test at this case.
            ADD_FAILURE() << "other error: " << e.what();
        }
    }
}

TEST_F(ProjectLoadTest, ACorruptedStreamCarriesTheInflaterError) {
    try {
        // The project header is correct, so the bytes after it do reach the inflater. zlib wants
        // the first two bytes, read as one big-endian number, to be a multiple of 31; "no" is
        // 28271, which leaves 30, hence the header check error below.
        load_bytes(HEADER + "not zlib");
        FAIL() << "loaded";
    } catch (const ProjectLoadError& e) {
        EXPECT_STREQ(e.what(), "Project file is corrupted or truncated.");
        try {
            // Throws the nested cause if there is one and simply returns if there is none, so
            // reaching the next line means that the load error was thrown without its cause.
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause attached";
        } catch (const container::ZlibError& cause) {
            // The outer message is the same for every damaged stream in the table above, so zlib's
            // own code and text are what tell one kind of damage from another.
            EXPECT_EQ(cause.code(), Z_DATA_ERROR);
            EXPECT_NE(std::string(cause.what()).find("incorrect header check"), std::string::npos)
                << cause.what();
        }
    }
}

// Faults without a fixed message keep the error of the step that met them.
TEST_F(ProjectLoadTest, OtherFaultsKeepTheirOwnError) {
    EXPECT_THROW(Project::load(folder.file("missing.spw")), fs::filesystem_error);
    // The folder itself exists but cannot be read as a file, so a check for existence alone would
    // not be enough to give this error.
    EXPECT_THROW(Project::load(folder.path()), fs::filesystem_error);

    struct Case {
        const char* name;
        std::string text;
    };
    // These texts sit in an intact container, so the error has to come from the JSON parser. In
    // the last case the rest of the text is a document that loads by itself, which leaves the
    // three leading bytes as the one cause.
    const Case parse_errors[] = {
        {"not JSON", "spotwright"},
        {"invalid UTF-8", std::string(R"({"app": "spotwright", "schema_version": 2, "name": "\xc3\x28"})")},
        {"truncated UTF-8", std::string(R"({"app": "spotwright", "schema_version": 2, "name": "\xe2\x82"})")},
        {"byte-order mark", "\xef\xbb\xbf" + doc()},
    };
    for (const Case& c : parse_errors) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(load_text(c.text), core::JsonParseError);
    }
    // All four are valid JSON whose root is not an object. They must give the type error, not the
    // parse error and not the message about the app field.
    for (const char* text : {"[]", "null", "\"spotwright\"", "2"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(load_text(text), core::JsonTypeError);
    }
}

// A schema_version that is no whole number is refused naming it, not in a conversion's words.
TEST_F(ProjectLoadTest, ASchemaVersionThatIsNoWholeNumberIsNamed) {
    // schema serves twice: pasted into the file and again into the expected message, so the
    // message must quote the value just as it was written. "2.0" in quotes is refused as not
    // whole, although the bare number 2.9 is accepted in a later test.
    const struct {
        const char* schema;
        const char* why;
    } cases[] = {{"null", "not a number"},
                 {R"("abc")", "not a number"},
                 {R"("2.0")", "not a whole number"},
                 {R"("")", "not a number"},
                 {"[2]", "not a number"},
                 {"{}", "not a number"},
                 {"NaN", "not a finite number"},
                 {"-Infinity", "not a finite number"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schema);
        try {
            load_text(doc("", c.schema));
            ADD_FAILURE() << "loaded";
        } catch (const ProjectLoadError& e) {
            // For the quoted text 2.0 this builds: schema_version: "2.0" is not a whole number;
            // the file was not opened.
            EXPECT_EQ(e.what(), std::string("schema_version: ") + c.schema + " is " + c.why +
                                    "; the file was not opened.");
        }
    }
}

TEST_F(ProjectLoadTest, AStreamThatInflatesPastTheLimitIsRefusedNamingTheLimit) {
    // The construction makes a stream zlib itself accepts whole.
    ASSERT_EQ(testing::zlib_uncompress(zeros_stream(2)), std::string(std::size_t{2} << 20, '\0'));
    // 300 MiB is 314572800 bytes, well past the limit of 268435456, so the refusal does not hang
    // on an exact boundary.
    const std::string bomb = zeros_stream(300);
    // Keeps the input small on disk, so that the refusal can be put down to the inflated size and
    // not to the size of the file.
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    try {
        load_bytes(HEADER + bomb);
        FAIL() << "loaded";
    } catch (const ProjectLoadError& e) {
        EXPECT_STREQ(e.what(),
                     "Project file is too large: its content inflates past 256 MiB, the most a project may "
                     "hold.");
        try {
            std::rethrow_if_nested(e);
            ADD_FAILURE() << "no cause attached";
        } catch (const container::ZlibError& cause) {
            // The user's message gives the limit in MiB and the cause gives it in bytes: 256 *
            // 1048576 = 268435456. If the limit changes, both texts have to change with it.
            EXPECT_NE(std::string(cause.what()).find("inflates past 268435456 bytes"), std::string::npos)
                << cause.what();
        }
    }
}

TEST_F(ProjectLoadTest, AcceptsWhatTheSchemaConversionReadsAsOneOrTwo) {
    struct Case {
        const char* schema;
        bool migrated;
    };
    // Bare numbers are cut towards zero, so 2.9 counts as 2 and 1.5 as 1; true counts as 1; a text
    // may have spaces around it and a plus sign. Cutting, not rounding, is what keeps 2.9 from
    // being refused as schema 3.
    const Case cases[] = {{"2", false},  {"2.9", false}, {R"(" 2 ")", false}, {"1", true},
                          {"1.5", true}, {"true", true}, {R"("+1")", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schema);
        const Project project = load_text(doc("", c.schema));
        // Only a migration rewrites the stored value.
        EXPECT_EQ(project.get_section("schema_version"), c.migrated ? Json(2) : core::parse_json(c.schema));
        // None of these documents has a fixture_library of its own, so finding one after the load
        // shows that the migration ran.
        EXPECT_EQ(project.data().contains("fixture_library"), c.migrated);
    }
}

class ProjectMigrationTest : public ProjectLoadTest {
protected:
    // Whole lines, so a wrong level or logger name counts as no line at all.
    int migration_lines() const {
        const std::vector<std::string> lines = captured.lines();
        // Counts over all the lines captured since the fixture was built, so a later check in the
        // same test sees the earlier lines too.
        return static_cast<int>(
            std::count(lines.begin(), lines.end(),
                       "INFO project_io: Migrated project from schema v1 → v2 (fixture_library added)."));
    }

    // Built along with the fixture, before the test body runs, so it is in place for the first
    // load. Info is the level at which the migration line is written.
    test::LogCapture captured{core::log::Level::Info};
};

TEST_F(ProjectMigrationTest, SchemaOneGainsAnEmptyFixtureLibraryAtTheEnd) {
    // Leaves out home_canvas and tracking, so the load has to both migrate and complete the
    // document, and the key order below shows which came first.
    const std::string file = container_of(doc(R"("zones": [], "patch": {"k": 1})", "1"));
    const Project project = load_bytes(file);
    EXPECT_EQ(migration_lines(), 1);
    // The document in memory now differs from the file, yet the project must not count as changed
    // by the user.
    EXPECT_FALSE(project.dirty());
    EXPECT_EQ(project.path(), path);
    EXPECT_EQ(project.get_section("schema_version"), Json(2));
    // Checked apart from the value, so that a stored 2.0 would fail here whatever the comparison
    // above makes of 2 and 2.0.
    EXPECT_TRUE(project.get_section("schema_version").is_int());
    // The file's own keys keep their places, then comes the key added by the migration, then the
    // sections added by the completion. Swapping those two steps in the loader would break this
    // list.
    EXPECT_EQ(project.data().keys(),
              (std::vector<std::string>{"app", "schema_version", "zones", "patch", "fixture_library",
                                        "home_canvas", "tracking"}));
    EXPECT_EQ(project.get_section("fixture_library"), Json::array());
    // A load never writes: the file keeps its old form until the next save.
    EXPECT_EQ(testing::read_bytes(path), file);
}

TEST_F(ProjectMigrationTest, AnExistingFixtureLibraryIsKeptAndSchemaTwoIsNotMigrated) {
    const Project old = load_text(doc(R"("fixture_library": [{"fixture_type_id": "x"}])", "1"));
    EXPECT_EQ(old.get_section("fixture_library"), Json(JsonArray{JsonObject{{"fixture_type_id", "x"}}}));
    // The line is logged even though the library was already there: the version still went from 1
    // to 2.
    EXPECT_EQ(migration_lines(), 1);

    const Project current = load_text(doc());
    EXPECT_FALSE(current.data().contains("fixture_library"));
    // Still 1, from the first load, so loading the schema 2 document logged nothing more.
    EXPECT_EQ(migration_lines(), 1);
}

TEST_F(ProjectLoadTest, CompletesZonesWithoutTouchingWhatIsThere) {
    // In the first zone the required keys are present with null values, which is enough, since a
    // zone is refused for a missing key and not for what the key holds. The second zone has every
    // key the completion looks for, so nothing in it may change.
    const Project project = load_text(doc(R"("zones": [
        {"id": "a", "canvas_rect": null, "canvas_z": null, "video_feed": {"kind": "ndi"}},
        {"canvas_rect": {"x": 0.5}, "canvas_z": 2, "crop": {"left": "odd"}, "rotation_deg": null, "extra": 1}
    ])"));
    const Json zones = project.get_section("zones");
    // An ASSERT, because the lines below index both zones and would make no sense with fewer.
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(
        zones.at(0).as_object().keys(),
        (std::vector<std::string>{"id", "canvas_rect", "canvas_z", "video_feed", "crop", "rotation_deg"}));
    EXPECT_EQ(zones.at(0).at("crop"),
              Json(JsonObject{{"left", 0.0}, {"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}}));
    // The defaults must be floating-point zeros, which the comparison alone might not tell from
    // integer ones.
    EXPECT_TRUE(zones.at(0).at("crop").at("left").is_double());
    EXPECT_TRUE(zones.at(0).at("rotation_deg").is_double());
    // Only an absent key gets a default: the crop with just an odd left gains no top, right or
    // bottom, and a null rotation_deg stays null.
    EXPECT_EQ(zones.at(1), core::parse_json(
                               R"({"canvas_rect": {"x": 0.5}, "canvas_z": 2, "crop": {"left": "odd"},
                                   "rotation_deg": null, "extra": 1})"));

    // An absent section and a null one both become an empty list, whereas {} or a text in the same
    // place is refused in the table of fixed messages.
    for (const char* zones_value : {"", R"("zones": null)"}) {
        SCOPED_TRACE(zones_value);
        EXPECT_EQ(load_text(doc(zones_value)).get_section("zones"), Json::array());
    }
}

TEST_F(ProjectLoadTest, RepairsTheHomeCanvasSection) {
    struct Case {
        const char* member;  // the home_canvas member of the file, empty for none
        const char* expected;
    };
    // Letter case is repaired but spaces are not: "CUSTOM" becomes "custom", while " custom" stays
    // as it is. A missing or null layout_mode becomes "auto", and the other members, such as zoom,
    // are kept. An empty list gives the default section, but a text is left alone.
    const Case cases[] = {
        {"", R"({"layout_mode": "auto"})"},
        {R"("home_canvas": null)", R"({"layout_mode": "auto"})"},
        {R"("home_canvas": [])", R"({"layout_mode": "auto"})"},
        {R"("home_canvas": {})", R"({"layout_mode": "auto"})"},
        {R"("home_canvas": {"zoom": 2, "layout_mode": "CUSTOM"})", R"({"zoom": 2, "layout_mode": "custom"})"},
        {R"("home_canvas": {"layout_mode": "Custom"})", R"({"layout_mode": "custom"})"},
        {R"("home_canvas": {"layout_mode": "AUTO"})", R"({"layout_mode": "auto"})"},
        {R"("home_canvas": {"layout_mode": null})", R"({"layout_mode": "auto"})"},
        // No layout: kept as the file has it, for the entry check to name.
        {R"("home_canvas": "custom")", R"("custom")"},
        {R"("home_canvas": {"layout_mode": " custom"})", R"({"layout_mode": " custom"})"},
        {R"("home_canvas": {"layout_mode": "manual"})", R"({"layout_mode": "manual"})"},
        {R"("home_canvas": {"layout_mode": 5})", R"({"layout_mode": 5})"},
        {R"("home_canvas": {"layout_mode": ["custom"]})", R"({"layout_mode": ["custom"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const Json section = load_text(doc(c.member)).get_section("home_canvas");
        EXPECT_EQ(section, core::parse_json(c.expected));
        // The order of the keys is compared on its own. The guard is needed because one case
        // leaves the section a plain text, which has no keys to ask for.
        if (section.is_object()) {
            EXPECT_EQ(section.as_object().keys(), core::parse_json(c.expected).as_object().keys());
        }
    }
}

TEST_F(ProjectLoadTest, TakesTheTrackingSectionOrItsDefault) {
    // Taken from the code under test, so these lines pin when the default is used and not what it
    // contains.
    const Json defaults = Json(default_tracking_section());
    EXPECT_EQ(load_text(doc()).get_section("tracking"), defaults);
    EXPECT_EQ(load_text(doc(R"("tracking": null)")).get_section("tracking"), defaults);
    // An empty record is a value of its own: it is neither replaced by the default nor filled up
    // from it.
    EXPECT_EQ(load_text(doc(R"("tracking": {})")).get_section("tracking"), Json::object());
    EXPECT_EQ(load_text(doc(R"("tracking": {"trackers": ["A"]})")).get_section("tracking"),
              core::parse_json(R"({"trackers": ["A"]})"));
}

TEST_F(ProjectLoadTest, LeavesOtherSectionsAsTheFileHasThem) {
    // No merge with the defaults of a new project; bytes after the stream's end are ignored.
    const Project project = load_bytes(
        container_of(doc(R"("remote": {"password": "x"}, "created_at": 5, "intensity_masks": [NaN])")) +
        "tail");
    for (const char* absent : {"show_mode", "network", "external_mappings", "updated_at", "patch"}) {
        EXPECT_FALSE(project.data().contains(absent)) << absent;
    }
    EXPECT_EQ(project.get_section("remote"), core::parse_json(R"({"password": "x"})"));
    // A number is no sensible time, but the load leaves it as it is and raises no error.
    EXPECT_EQ(project.get_section("created_at"), Json(5));
    // NaN is not equal even to itself, so the value is tested with isnan and not by comparing it.
    EXPECT_TRUE(std::isnan(project.get_section("intensity_masks").at(0).as_double()));
}

}  // namespace
}  // namespace spotwright::project_io
