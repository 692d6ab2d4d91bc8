// The navigation panel, the advanced tools view and the footer, built alone
// over a fake controller.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/navigation_panel.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

using gui::AdvancedToolsView;
using gui::NavigationPanel;

std::vector<std::string> shown_lines(const AdvancedToolsView& view) {
    std::vector<std::string> out;
    for (QLabel* label : view.output_labels()) {
        out.push_back(label->text().toStdString());
    }
    return out;
}

TEST(NavigationPanelTest, ButtonsRunTheirCommandsAndTheWidthStaysFixed) {
    test_app();
    FakeCommands app;
    QWidget window;
    auto* panel = new NavigationPanel(&window, app);
    window.resize(600, 500);
    window.show();

    const std::vector<std::pair<QPushButton*, std::string>> buttons = {
        {panel->btn_dns, "show_view dns"},       {panel->btn_adv, "show_view advanced"},
        {panel->btn_spf, "run_spf_test"},        {panel->btn_spf_deep, "run_spf_deep"},
        {panel->btn_dmarc, "run_dmarc"},         {panel->btn_dkim, "run_dkim"},
        {panel->btn_reverse, "run_reverse_dns"}, {panel->btn_dnssec, "run_dnssec"},
    };
    std::vector<std::string> expected;
    for (const auto& [button, call] : buttons) {
        QTest::mouseClick(button, Qt::LeftButton);
        expected.push_back(call);
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_EQ(app.calls, expected);
    EXPECT_EQ(gui::style_name(panel->btn_dns), "Nav.TButton");
    EXPECT_EQ(gui::style_name(panel->btn_dnssec), "W11.TButton");
    EXPECT_EQ(panel->title->text(), "Navigation");

    for (const QSize size : {QSize(300, 300), QSize(1400, 900)}) {
        window.resize(size);
        panel->resize(size.width(), size.height()); // no layout can widen it
        EXPECT_EQ(panel->width(), 180);
    }
}

TEST(AdvancedToolsViewTest, WriteOutputReplacesTheLinesInTheCurrentPalette) {
    test_app();
    FakeCommands app;
    AdvancedToolsView view(nullptr, app);
    view.resize(400, 300);
    view.show();
    EXPECT_TRUE(shown_lines(view).empty()); // before any tool: header and an empty box
    EXPECT_EQ(view.header->text(), "Advanced DNS Tools");

    view.write_output({"=== Report ===", "one", "\nafter an empty line", "three"});
    EXPECT_EQ(shown_lines(view), (std::vector<std::string>{"=== Report ===", "one",
                                                           "\nafter an empty line", "three"}));
    const QString dark_line = view.output_labels()[1]->styleSheet();
    EXPECT_TRUE(dark_line.contains(gui::qstr(gui::ThemeManager::DARK.fg)));

    app.current = &gui::ThemeManager::LIGHT;
    EXPECT_EQ(view.output_labels()[1]->styleSheet(), dark_line); // kept until the next report
    view.write_output({"=== Short ==="});
    EXPECT_EQ(shown_lines(view), std::vector<std::string>{"=== Short ==="});
    EXPECT_TRUE(
        view.output_labels()[0]->styleSheet().contains(gui::qstr(gui::ThemeManager::LIGHT.fg)));
    QApplication::processEvents();
    EXPECT_EQ(view.output_frame->findChildren<QLabel*>().size(), 1);
}

TEST(AdvancedToolsViewTest, LongLinesScrollSidewaysNotWrappedAndTheWheelScrollsByNotches) {
    test_app();
    FakeCommands app;
    AdvancedToolsView view(nullptr, app);
    view.resize(400, 300);
    view.show();
    std::vector<std::string> report = {std::string(300, 'x')};
    for (int i = 0; i < 100; ++i) {
        report.push_back("line " + std::to_string(i));
    }
    view.write_output(report);
    // The scroll area shows or hides a bar in a queued call after the range
    // changes, so two rounds of events.
    QApplication::processEvents();
    QApplication::processEvents();
    QLabel* longest = view.output_labels()[0];
    EXPECT_FALSE(longest->wordWrap());
    EXPECT_GT(longest->width(), view.canvas->viewport()->width());
    EXPECT_EQ(longest->height(), view.output_labels()[1]->height()); // one text line
    // The end of the long line can be scrolled into view, by the bar or a
    // sideways wheel.
    QScrollBar* sideways = view.canvas->horizontalScrollBar();
    EXPECT_TRUE(sideways->isVisible());
    EXPECT_EQ(sideways->maximum(), view.output_frame->width() - view.canvas->viewport()->width());
    {
        QWidget* canvas = view.canvas->viewport();
        const QPoint at(5, 5);
        QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(-120, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        EXPECT_GT(sideways->value(), 0);
        EXPECT_EQ(view.scrollbar->value(), 0);
    }
    view.write_output({"short", "lines"});
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(sideways->isVisible());
    view.write_output(report);
    QApplication::processEvents();
    QApplication::processEvents();

    const int unit = view.canvas->viewport()->height() / 10;
    view.scrollbar->setValue(10 * unit);
    ASSERT_EQ(view.scrollbar->value(), 10 * unit) << view.scrollbar->maximum();
    const std::vector<std::pair<int, int>> cases = {{60, 0}, {240, -2}, {-120, 1}};
    for (const auto& [delta, units] : cases) {
        SCOPED_TRACE(delta);
        const int before = view.scrollbar->value();
        const QPoint at(5, 5);
        // A report line leaves the wheel to its parents, so the window
        // system's wheel events over the lines reach the canvas's handler.
        QLabel* line = view.output_labels()[20];
        QWheelEvent over_line(at, line->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(line, &over_line);
        EXPECT_FALSE(over_line.isAccepted());
        QWidget* canvas = view.canvas->viewport();
        QWheelEvent wheel(at, canvas->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        EXPECT_EQ(view.scrollbar->value() - before, units * unit);
    }
}

TEST(FooterBarTest, RightTextIsReplacedAndTheNameStays) {
    test_app();
    gui::FooterBar footer(nullptr);
    EXPECT_EQ(footer.left_label->text(), "Quorvane Analysis Tool");
    EXPECT_EQ(footer.right_label->text(), "");
    footer.set_right("v1.0.0 | DNS: 8.8.8.8, 1.1.1.1");
    footer.set_right("v1.0.0 | Last scan: 2.50s | DNS: 8.8.8.8, 1.1.1.1");
    EXPECT_EQ(footer.right_label->text(), "v1.0.0 | Last scan: 2.50s | DNS: 8.8.8.8, 1.1.1.1");
}

} // namespace
} // namespace quorvane::testing
