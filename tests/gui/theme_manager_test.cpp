// The palettes, the named styles built from them, the fonts and the splash's
// placement.

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include "gui/splash.h"
#include "gui/theme_manager.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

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
