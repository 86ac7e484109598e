// The main window on the booth's three screens: the interface sizes offered where the window fits
// at them and the renderer draws them whole, a stored size reduced at start where it does not fit
// and raised where the software renderer would draw it cut off, a first start in proportion to the
// screen, and the window placed whole inside the screen's free area at every size offered.
#include "workspace/window_fit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spotwright::workspace::window_fit {
namespace {

using core::start_preferences::WindowGeometry;

struct Screen {
    const char* name;
    // The free area at 1 (a desktop panel of 30 px at the bottom takes the rest).
    QSize available;
    std::vector<double> offered;
};

const Screen SCREENS[] = {
    {"1280x800", {1280, 770}, {0.75, 1.0}},
    {"1920x1080", {1920, 1050}, {0.75, 1.0, 1.25, 1.5}},
    {"3840x2160", {3840, 2130}, {0.75, 1.0, 1.25, 1.5, 1.75, 2.0}},
};

// The screen's free area in the logical pixels of `scale`, as Qt gives it to the running program.
QRect logical_area(const Screen& screen, double scale) {
    return {0, 0, static_cast<int>(screen.available.width() / scale),
            static_cast<int>(screen.available.height() / scale)};
}

TEST(WindowFit, EachScreenIsOfferedTheSizesItsWindowFitsAt) {
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        EXPECT_EQ(offered_ui_scales(QSizeF(screen.available), QSizeF(LEAST_WINDOW_SIZE)), screen.offered);
        for (const double scale : screen.offered) {
            if (scale <= 1.0) continue;
            EXPECT_LE(LEAST_WINDOW_SIZE.width() * scale, screen.available.width()) << scale;
            EXPECT_LE(LEAST_WINDOW_SIZE.height() * scale + TITLE_BAR_ROOM, screen.available.height())
                << scale;
        }
    }
}

// Drawing in software, nothing below one device pixel per logical pixel is drawn whole: 75 % only on a
// screen of twice the density (3840x2160 at scale 2, 150 % in all), never on one of scale 1 or 1.25.
// A stored size below that is raised at start to the smallest drawn whole, and said to be.
TEST(WindowFit, TheSoftwareRendererIsOfferedAndStartsAtOnlyTheSizesItDrawsWhole) {
    struct Case {
        const char* screen;
        QSize available;
        bool software;
        double ratio;
        std::vector<double> offered;
        double stored_075_starts_at;
    };
    const Case CASES[] = {
        {"1280x800 in software", {1280, 770}, true, 1.0, {1.0}, 1.0},
        {"1920x1080 in software", {1920, 1050}, true, 1.0, {1.0, 1.25, 1.5}, 1.0},
        {"1920x1080 at 125 % in software", {1536, 840}, true, 1.25, {1.0}, 1.0},
        {"3840x2160 at 200 % in software", {1920, 1050}, true, 2.0, {0.75, 1.0, 1.25, 1.5}, 0.75},
        {"1280x800 on a GPU", {1280, 770}, false, 1.0, {0.75, 1.0}, 0.75},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.screen);
        const double least_drawn = least_drawn_ui_scale(c.software, c.ratio);
        EXPECT_EQ(offered_ui_scales(QSizeF(c.available), QSizeF(LEAST_WINDOW_SIZE), least_drawn), c.offered);
        const ScaleAtStart at =
            ui_scale_at_start(0.75, QSizeF(c.available), QSizeF(LEAST_WINDOW_SIZE), least_drawn);
        EXPECT_DOUBLE_EQ(at.scale, c.stored_075_starts_at);
        EXPECT_EQ(at.raised, c.stored_075_starts_at != 0.75);
        EXPECT_FALSE(at.reduced);
        for (const double stored : {1.0, 1.25}) {
            const ScaleAtStart kept =
                ui_scale_at_start(stored, QSizeF(c.available), QSizeF(LEAST_WINDOW_SIZE), least_drawn);
            EXPECT_FALSE(kept.raised) << stored;
        }
    }
}

// A size stored on a larger screen is reduced to the largest that fits, and said to be; one that fits
// stays; a first start takes a size in proportion to the screen, 100 % on the smaller two.
TEST(WindowFit, AStartTakesTheStoredSizeWhereItFitsAndTheLargestThatFitsWhereItDoesNot) {
    struct Case {
        const char* screen;
        QSize available;
        std::optional<double> stored;
        double scale;
        bool reduced;
    };
    const Case CASES[] = {
        {"1280x800", {1280, 770}, 1.5, 1.0, true},
        {"1280x800", {1280, 770}, 2.0, 1.0, true},
        {"1280x800", {1280, 770}, 0.75, 0.75, false},
        {"1280x800", {1280, 770}, 1.0, 1.0, false},
        {"1920x1080", {1920, 1050}, 2.0, 1.5, true},
        {"1920x1080", {1920, 1050}, 1.5, 1.5, false},
        {"3840x2160", {3840, 2130}, 2.0, 2.0, false},
        {"1280x800", {1280, 770}, std::nullopt, 1.0, false},
        {"1920x1080", {1920, 1050}, std::nullopt, 1.0, false},
        {"2560x1440", {2560, 1410}, std::nullopt, 1.25, false},
        {"3840x2160", {3840, 2130}, std::nullopt, 2.0, false},
        // Smaller than even 100 % needs: 100 % all the same, never less by itself.
        {"1024x600", {1024, 570}, 1.5, 1.0, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(std::string(c.screen) + " stored " + (c.stored ? std::to_string(*c.stored) : "none"));
        const ScaleAtStart at = ui_scale_at_start(c.stored, QSizeF(c.available));
        EXPECT_DOUBLE_EQ(at.scale, c.scale);
        EXPECT_EQ(at.reduced, c.reduced);
    }
}

// The first start and a place stored at another size or on a larger screen (hanging off the right
// and bottom edges): at every size offered the window lies whole in the free area, below the title
// bar's room, at least as large as it needs.
TEST(WindowFit, TheWindowOpensWholeOnItsScreenAtEverySizeOffered) {
    const std::optional<WindowGeometry> PLACES[] = {
        std::nullopt,
        WindowGeometry{40, 30, 1600, 900, false, 1.0},
        WindowGeometry{700, 300, 1600, 900, false, 1.25},
        WindowGeometry{2200, 1300, 1800, 1000, true, 2.0},
        WindowGeometry{-300, -200, 1248, 795, false, 1.0},
    };
    for (const Screen& screen : SCREENS) {
        for (const double scale : screen.offered) {
            const QRect area = logical_area(screen, scale);
            for (const auto& saved : PLACES) {
                SCOPED_TRACE(std::string(screen.name) + " at " + std::to_string(scale) + ", stored " +
                             (saved ? std::to_string(saved->x) + "," + std::to_string(saved->y) : "none"));
                const WindowGeometry at = place_main_window(saved, area, LEAST_WINDOW_SIZE, scale);
                const QRect window(at.x, at.y, at.width, at.height);
                EXPECT_TRUE(area.contains(window))
                    << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
                EXPECT_GE(window.top() - area.top(), TITLE_BAR_ROOM / scale - 1) << "the title bar's room";
                EXPECT_GE(window.width(), LEAST_WINDOW_SIZE.width());
                EXPECT_GE(window.height(), LEAST_WINDOW_SIZE.height());
                if (at.maximized) {
                    EXPECT_TRUE(saved && saved->maximized) << "only a window that was";
                }
            }
        }
    }
}

// A place stored at 125 % comes back where it was on the screen at 100 %, not at the same numbers;
// the first window on a large screen is at most FIRST_WINDOW_SIZE, in the middle.
TEST(WindowFit, AStoredPlaceKeepsItsSpotOnTheScreenAcrossSizes) {
    const QRect area(0, 0, 1920, 1050);
    const WindowGeometry at =
        place_main_window(WindowGeometry{200, 120, 1280, 720, false, 1.25}, area, LEAST_WINDOW_SIZE, 1.0);
    EXPECT_EQ(QRect(at.x, at.y, at.width, at.height), QRect(250, 150, 1600, 900));
    const WindowGeometry first = place_main_window(std::nullopt, area, LEAST_WINDOW_SIZE, 1.0);
    EXPECT_EQ(QSize(first.width, first.height), FIRST_WINDOW_SIZE);
    EXPECT_EQ(first.x, (1920 - 1600) / 2);
}

}  // namespace
}  // namespace spotwright::workspace::window_fit
