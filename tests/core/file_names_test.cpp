#include "core/file_names.h"

#include <gtest/gtest.h>

#include <QFile>

#include "support/temp_home.h"

namespace spotwright::core::file_names {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::write_file;

// What Qt's file dialog answers for a file: its bytes decoded as Qt decodes every file name.
QString as_a_dialog_gives_it(const fs::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

TEST(FileNames, AFileUrlCarriesEveryByteOnOneLineOfAscii) {
    for (const char* path : {"/shows/Hamlet.spw", "/shows/two words/act 1.spw", "/shows/line\nbreak.spw",
                             "/shows/caf\xc3\xa9 100%.spw", "/shows/#hash?.spw", "/shows/caf\xe9.spw",
                             "/d\xe9"
                             "cors/\xff\xfe\x80.spw"}) {
        const std::string url = file_url(path);
        EXPECT_EQ(
            url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~/:%"),
            std::string::npos)
            << url;
        EXPECT_EQ(path_of_file_url(url), std::optional<fs::path>(path)) << url;
    }
    EXPECT_EQ(file_url("/shows/caf\xe9 1.spw"), "file:///shows/caf%E9%201.spw");
    EXPECT_EQ(path_of_file_url("file://localhost/shows/a%2Fb.spw?x#y"),
              std::optional<fs::path>("/shows/a/b.spw"));
    EXPECT_EQ(path_of_file_url("FILE:/shows/a.spw"), std::optional<fs::path>("/shows/a.spw"));
    for (const char* url :
         {"", "file:", "file:show.spw", "file://", "file://host/shows/a.spw", "https://host/show.spw",
          "/shows/a.spw", "file:///a%2", "file:///a%G0.spw", "file:///a%00b.spw"})
        EXPECT_EQ(path_of_file_url(url), std::nullopt) << url;
}

// A dialog hands a name that is no UTF-8 over with U+FFFD in it: the file it showed is found, in a
// folder of such a name too; a name that stands on disk as written (U+FFFD itself, a new file) is
// taken as written; two files shown by one name cannot be told apart.
TEST(FileNames, ANameFromADialogFindsTheFileItShowed) {
    TempHome home;
    const fs::path latin1 = home.root() / "caf\xe9.spw";
    const fs::path folder = home.root() /
                            "d\xe9"
                            "cors";
    const fs::path inside = folder / "Lear \xe8.spw";
    const fs::path replacement = home.root() / "re\xef\xbf\xbd.spw";  // named with U+FFFD itself
    for (const fs::path& file : {latin1, inside, replacement}) write_file(file, "x");
    EXPECT_EQ(shown_name(latin1),
              QString::fromStdString(home.root().string()) + QStringLiteral("/caf\uFFFD.spw"));

    struct Case {
        fs::path given;  // the file the dialog showed
        fs::path found;
    };
    for (const Case& c : {Case{latin1, latin1}, Case{inside, inside}, Case{replacement, replacement},
                          Case{folder / "new \xe9.spw", folder / "new \xef\xbf\xbd.spw"},
                          Case{home.root() / "plain.spw", home.root() / "plain.spw"}}) {
        const ChosenPath chosen = path_of_chosen(as_a_dialog_gives_it(c.given));
        EXPECT_EQ(chosen.path, c.found) << c.given;
        EXPECT_FALSE(chosen.ambiguous) << c.given;
    }

    write_file(home.root() / "caf\xe8.spw", "y");
    const ChosenPath chosen = path_of_chosen(as_a_dialog_gives_it(latin1));
    EXPECT_TRUE(chosen.ambiguous);
    EXPECT_EQ(chosen.path, home.root() / "caf\xef\xbf\xbd.spw");
}

}  // namespace
}  // namespace spotwright::core::file_names
