// The log archive, read back with libzip: entries, order, compression and the replacement of the
// target only by a complete archive.
#include "core/log/log_export.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>
#include <vector>

namespace spotwright::core {
namespace {

namespace fs = std::filesystem;

// One archive member as read back, with its unpacked bytes and the compression method recorded for
// it.
struct Entry {
    std::string name;
    std::string bytes;
    zip_uint16_t method;
};

// An archive that does not open is recorded as a failure and gives an empty list, so the caller's
// check on the entry count fails as well.
std::vector<Entry> read_archive(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        ADD_FAILURE() << "cannot open " << path << ": " << code;
        return {};
    }
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
        // The size is that of the unpacked data, and zip_fread unpacks while reading, so the
        // buffer fits exactly.
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        entries.push_back({st.name, bytes, st.comp_method});
    }
    // Closes the archive without writing anything back.
    zip_discard(archive);
    return entries;
}

void write_file(const fs::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the bytes can be read
    // back at once. It does not create folders; the parent must exist.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class LogExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_tmp.isValid());
        logs = fs::path(_tmp.path().toStdString()) / "logs";
        out = fs::path(_tmp.path().toStdString()) / "out";
        fs::create_directories(logs);
        fs::create_directories(out);
        // The newer session is written first, so the oldest-first order expected below has to come
        // from the names and not from the time of writing.
        write_file(logs / "spotwright-20240101-090000.log", "new session\n");
        write_file(logs / "spotwright-20231231-235959.log", std::string(20000, 'a') + "old session\n");
        // This and the entries below must stay out of the listing: a wrong prefix, a wrong
        // extension, a folder with a matching name, and a matching file one level down.
        write_file(logs / "other.log", "x");
        write_file(logs / "spotwright-notes.txt", "x");
        fs::create_directories(logs / "spotwright-folder.log");
        fs::create_directories(logs / "sub");
        write_file(logs / "sub" / "spotwright-20230101-000000.log", "nested");
    }

    std::vector<fs::path> files() const { return list_session_logs(logs); }

    fs::path logs;
    fs::path out;

private:
    QTemporaryDir _tmp;
};

TEST_F(LogExport, ListsTheSessionFilesOldestFirst) {
    EXPECT_EQ(files(), (std::vector<fs::path>{logs / "spotwright-20231231-235959.log",
                                              logs / "spotwright-20240101-090000.log"}));
    // A missing folder gives an empty list, just like a folder without logs.
    EXPECT_TRUE(list_session_logs(logs / "missing").empty());
    EXPECT_TRUE(list_session_logs(out).empty());
}

TEST_F(LogExport, ArchiveHoldsBareNamesDeflatedInOrderAndReplacesAnOldOne) {
    const fs::path target = out / "logs export";  // no ".zip": the path is used as given
    // The old content is no archive, so the target has to be replaced and cannot be opened and
    // extended.
    write_file(target, "not an archive at all");
    write_log_archive(target, files());

    const std::vector<Entry> entries = read_archive(target);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "spotwright-20231231-235959.log");
    EXPECT_EQ(entries[0].bytes, std::string(20000, 'a') + "old session\n");
    EXPECT_EQ(entries[1].name, "spotwright-20240101-090000.log");
    EXPECT_EQ(entries[1].bytes, "new session\n");
    for (const Entry& e : entries) EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    // Nothing but the archive is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST_F(LogExport, FailureLeavesTheTargetAsItWas) {
    const fs::path old_archive = out / "old.zip";
    // Holds just the newer log, so a rewrite from other logs would change its bytes.
    write_log_archive(old_archive, {files()[1]});
    const std::string before = read_file(old_archive);

    // A log that cannot be read: nothing is written, the old archive stays whole.
    EXPECT_THROW(write_log_archive(old_archive, {files()[0], logs / "spotwright-gone.log"}), LogExportError);
    EXPECT_EQ(read_file(old_archive), before);

    struct Case {
        const char* what;
        fs::path target;
    };
    // One target lies in a folder that does not exist, the other is itself an existing folder.
    const Case CASES[] = {{"missing folder", out / "missing" / "logs.zip"}, {"folder as path", out}};
    for (const Case& c : CASES) {
        try {
            write_log_archive(c.target, files());
            ADD_FAILURE() << c.what << ": no error";
        } catch (const LogExportError& e) {
            // The message must name the target path, so that the user can see which place failed.
            EXPECT_NE(std::string(e.what()).find(c.target.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_FALSE(fs::exists(out / "missing"));
    // The one entry is old.zip; a failed attempt may leave no partial file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    // An empty list of logs is an error and does not produce an empty archive.
    EXPECT_THROW(write_log_archive(out / "empty.zip", {}), LogExportError);
    EXPECT_FALSE(fs::exists(out / "empty.zip"));
}

}  // namespace
}  // namespace spotwright::core
