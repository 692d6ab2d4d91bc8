// The palettes, the named styles built from them, the fonts and the splash's
// placement.

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <string_view>

#include "dns/checks/grade.h"
#include "gui/grade_colors.h"
#include "gui/splash.h"
#include "gui/theme_manager.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

using dns::checks::Grade;
using dns::checks::grade_word;
using gui::ThemeManager;

TEST(ThemeManagerTest, PalettesHoldExactlyTheirColours) {
    struct Row {
        const char* key;
        const char* dark;
        const char* light;
    };
    const std::vector<Row> table = {
        {"bg", "#1e1e1e", "#f3f3f3"},
        {"fg", "#ffffff", "#111111"},
        {"footer_bg", "#1c1c1f", "#e0e0e0"},
        {"footer_fg", "#ffffff", "#111111"},
        {"nav_bg", "#1b1b1f", "#f0f0f0"},
        {"nav_fg", "#ffffff", "#111111"},
        {"nav_active_bg", "#2d3f57", "#d0e3ff"},
        {"nav_active_fg", "#ffffff", "#111111"},
        {"cell_bg_even", "#262626", "#ffffff"},
        {"cell_bg_odd", "#222222", "#f7f7f7"},
        {"hover_bg", "#2d3f57", "#e6f2ff"},
        {"text_bg", "#1b1b1f", "#ffffff"},
        {"text_fg", "#ffffff", "#111111"},
        {"border_color", "#3a3a3a", "#d0d0d0"},
    };
    ASSERT_EQ(gui::Palette::KEYS.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].key);
        EXPECT_EQ(gui::Palette::KEYS[i], table[i].key); // palette order
        EXPECT_EQ(ThemeManager::DARK.get(table[i].key), table[i].dark);
        EXPECT_EQ(ThemeManager::LIGHT.get(table[i].key), table[i].light);
    }
    EXPECT_THROW((void)ThemeManager::DARK.get("accent"), std::out_of_range);
}

double contrast(std::string_view a, std::string_view b) {
    return testing::contrast(gui::qcolor(a), gui::qcolor(b));
}

// Every colour drawn as text reaches 4.5:1 on each background it is drawn
// on, and every mark (the focus ring, the current entry's bar, the progress
// bar's fill) 3:1, in both palettes.
TEST(ThemeManagerTest, EveryTextAndMarkReachesItsContrastInBothPalettes) {
    for (const gui::Palette* palette : {&ThemeManager::DARK, &ThemeManager::LIGHT}) {
        const gui::GradeColors& grades = gui::grade_colors(*palette);
        const gui::MarkColors& marks = gui::mark_colors(*palette);
        const auto key = [palette](const char* name) { return palette->get(name); };
        struct Pair {
            std::string what;
            std::string_view fore;
            std::string_view back;
            double least;
        };
        std::vector<Pair> pairs = {
            {"fg on bg", key("fg"), key("bg"), 4.5},
            {"footer", key("footer_fg"), key("footer_bg"), 4.5},
            {"navigation", key("nav_fg"), key("nav_bg"), 4.5},
            {"current navigation entry", key("nav_active_fg"), key("nav_active_bg"), 4.5},
            {"text field", key("text_fg"), key("text_bg"), 4.5},
            {"hovered row", key("fg"), key("hover_bg"), 4.5},
            {"disabled button", marks.muted, key("bg"), 4.5},
            {"progress fill", gui::PROGRESS_COLOR, key("cell_bg_even"), 3.0},
        };
        for (const char* back : {"bg", "cell_bg_even", "cell_bg_odd"}) {
            pairs.push_back({std::string("fg on ") + back, key("fg"), key(back), 4.5});
            pairs.push_back({std::string("muted on ") + back, marks.muted, key(back), 4.5});
            for (const auto grade :
                 {Grade::Pass, Grade::Warn, Grade::Fail, Grade::Info, Grade::Error}) {
                pairs.push_back({std::string(grade_word(grade)) + " on " + back, grades.get(grade),
                                 key(back), 4.5});
            }
        }
        for (const char* back : {"bg", "nav_bg", "nav_active_bg", "cell_bg_even", "cell_bg_odd",
                                 "hover_bg", "text_bg"}) {
            pairs.push_back({std::string("focus on ") + back, marks.focus, key(back), 3.0});
        }
        for (const Pair& pair : pairs) {
            EXPECT_GE(contrast(pair.fore, pair.back), pair.least)
                << (palette == &ThemeManager::DARK ? "dark: " : "light: ") << pair.what << " ("
                << pair.fore << " on " << pair.back << ")";
        }
    }
}

TEST(ThemeManagerTest, EveryNamedStyleIsDefinedWithItsStates) {
    const QString sheet = ThemeManager::style_sheet(ThemeManager::LIGHT);
    struct Rule {
        const char* selector;
        const char* color; // a colour the rule must carry
    };
    const std::vector<Rule> rules = {
        {"QFrame[qstyle=\"TFrame\"]", "#f3f3f3"},
        {"QLabel[qstyle=\"TLabel\"]", "#111111"},
        {"QLineEdit[qstyle=\"TEntry\"]", "#ffffff"},
        {"QScrollBar[qstyle=\"TScrollbar\"]:vertical", "#f3f3f3"},
        {"QProgressBar[qstyle=\"TProgressbar\"]::chunk", "#4a90e2"},
        {"QPushButton[qstyle=\"W11.TButton\"]", "#ffffff"},
        {"QPushButton[qstyle=\"W11.TButton\"]:hover", "#e6f2ff"},
        {"QPushButton[qstyle=\"W11.TButton\"]:pressed", "#e6f2ff"},
        {"QFrame[qstyle=\"Nav.TFrame\"]", "#f0f0f0"},
        {"QPushButton[qstyle=\"Nav.TButton\"]", "#f0f0f0"},
        {"QPushButton[qstyle=\"Nav.TButton\"]:hover", "#d0e3ff"},
        {"QFrame[qstyle=\"Results.TFrame\"]", "#f3f3f3"},
        {"QFrame[qstyle=\"Advanced.TFrame\"]", "#f3f3f3"},
        {"QFrame[qstyle=\"Footer.TFrame\"]", "#e0e0e0"},
        {"QLabel[qstyle=\"Footer.TLabel\"]", "#e0e0e0"},
    };
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule.selector);
        const auto at = sheet.indexOf(QString::fromUtf8(rule.selector));
        ASSERT_GE(at, 0);
        const auto end = sheet.indexOf('}', at);
        EXPECT_TRUE(sheet.mid(at, end - at).contains(rule.color));
    }
    EXPECT_TRUE(sheet.contains("text-align: left")); // Nav.TButton text anchored west
}

TEST(ThemeManagerTest, FontsAskForTheirFamiliesWithThePlatformsAsFallback) {
    test_app();
    const QFont ui = gui::ui_font(11, true);
    EXPECT_EQ(ui.families().front(), "Segoe UI");
    EXPECT_EQ(ui.families().size(), 2);
    EXPECT_TRUE(ui.bold());
    EXPECT_EQ(ui.pointSizeF(), 11.0);
    const QFont mono = gui::mono_font(9);
    EXPECT_EQ(mono.families().front(), "Consolas");
    // Whichever family it found sets every glyph in the same width, which is
    // what the user sees; fontconfig does not mark every such family fixed-pitch.
    const QFontMetricsF metrics(mono);
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')));
}

TEST(SplashTest, CentredWithHalvesRoundedDown) {
    EXPECT_EQ(gui::splash_origin({800, 600}), QPoint(200, 180));
    EXPECT_EQ(gui::splash_origin({801, 601}), QPoint(200, 180));
    EXPECT_EQ(gui::splash_origin({1920, 1080}), QPoint(760, 420));
}

} // namespace
} // namespace quorvane::testing
