// The local video device listing and search over a scripted backend: identifier texts, names and
// their fall-backs, the default first, and the search's id, name and default rules.
#include "video/local_device.h"

#include <gtest/gtest.h>

#include <vector>

#include "fake_video_backend.h"

namespace spotwright::video {
namespace {

using testing::FakeVideoBackend;
using testing::video_input;

// Identifier text is two lower-case hex digits per byte, leading zeros kept. The bytes of
// "/dev/video0" therefore start with 2f for the slash, and an empty identifier gives an empty
// text.
TEST(LocalDevice, IdentifierBytesAsLowerCaseHex) {
    struct Case {
        QByteArray raw;
        QString text;
    };
    // The explicit lengths matter for raw bytes: without one, QByteArray stops at the first zero
    // byte, so the third case would shrink to an empty array.
    const Case cases[] = {
        {QByteArray(), ""},
        {QByteArray(""), ""},
        {QByteArray("\x0a\xff", 2), "0aff"},
        {QByteArray("\x00\xab\x7f", 3), "00ab7f"},
        {QByteArray("/dev/video0"), "2f6465762f766964656f30"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::device_id_text(c.raw), c.text) << c.raw.toHex().constData();
    EXPECT_TRUE(local_video_is_available());
}

TEST(LocalDevice, ListingPutsTheDefaultFirstThenSortsByNameKeepingTies) {
    FakeVideoBackend backend;
    const VideoInput zeta = video_input("\x01", "  Zeta Cam ");
    backend.set_inputs({video_input("\x02", "alpha"), zeta, video_input("\x03", "ALPHA"),
                        video_input(QByteArray("\x0a\xff", 2), "   "), video_input("", QString()),
                        video_input("\x04", "Beta")},
                       zeta);
    // Zeta Cam leads only because it is the default; by name it would come last. The blank name
    // falls back to its identifier text 0aff, and the input with neither name nor identifier gets
    // the fixed text. "alpha" and "ALPHA" compare equal without case, so they keep their input
    // order, 02 before 03.
    const std::vector<LocalVideoDeviceInfo> expected = {
        {"01", "Zeta Cam", true}, {"0aff", "0aff", false}, {"02", "alpha", false},
        {"03", "ALPHA", false},   {"04", "Beta", false},   {"", "Unknown video input", false},
    };
    EXPECT_EQ(list_local_video_devices(backend), expected);
}

TEST(LocalDevice, NoDefaultMarksNothing) {
    FakeVideoBackend backend;
    const std::vector<VideoInput> inputs = {video_input("\x02", "b"), video_input("", "a")};
    // Order is by name alone here, so "a" moves ahead of "b" although it was added second. In the
    // second pass the default is that same "a" input, but its empty identifier must not mark it.
    const std::vector<LocalVideoDeviceInfo> by_name = {{"", "a", false}, {"02", "b", false}};
    // No default at all, and a default without an identifier.
    for (const std::optional<VideoInput>& fallback :
         {std::optional<VideoInput>(), std::optional(inputs[1])}) {
        backend.set_inputs(inputs, fallback);
        EXPECT_EQ(list_local_video_devices(backend), by_name);
    }
}

TEST(LocalDevice, NoInputsListNothingAndFindNothing) {
    FakeVideoBackend backend;
    // The default is not among the inputs, so it must be neither listed nor found, even when the
    // search gives its own identifier and name.
    backend.set_inputs({}, video_input("\x01", "Ghost"));
    EXPECT_TRUE(list_local_video_devices(backend).empty());
    EXPECT_FALSE(find_local_video_device("01", "Ghost", backend));
    EXPECT_FALSE(find_local_video_device({}, {}, backend));
}

TEST(LocalDevice, SearchTriesTheIdThenTheNameThenTheDefault) {
    FakeVideoBackend backend;
    const VideoInput cam_a = video_input(QByteArray("\x0a\xff", 2), "Cam A");
    const VideoInput cam_b = video_input("\x0b", "  Cam B ");
    const VideoInput blank = video_input("\x0c", "  ");
    // The default is deliberately the second input: a search that fell back to the first one would
    // return cam_a and fail the last two cases.
    backend.set_inputs({cam_a, cam_b, blank}, cam_b);
    struct Case {
        const char* what;
        QString device_id;
        QString name;
        VideoInput expected;
    };
    // Both search texts are trimmed and compared without case, so " 0AFF " finds 0aff. The name
    // "0c" finds nothing, because the identifier shown in place of a blank name is not searchable
    // as a name; the search then ends at the default.
    const Case cases[] = {
        {"id in upper case with blanks", " 0AFF ", "", cam_a},
        {"id beats name", "0aff", "cam b", cam_a},
        {"name when no id matches", "dead", " CAM A ", cam_a},
        {"name ignoring case and blanks", "", "cam b", cam_b},
        {"blank description only by id", "0c", "", blank},
        {"blank description not by name", "", "0c", cam_b},
        {"nothing matches: the default", "dead", "nobody", cam_b},
        {"no arguments: the default", "", "", cam_b},
    };
    for (const Case& c : cases) {
        const std::optional<VideoInput> found = find_local_video_device(c.device_id, c.name, backend);
        // ASSERT leaves the test here, since the next line dereferences the optional.
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(*found, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace spotwright::video
