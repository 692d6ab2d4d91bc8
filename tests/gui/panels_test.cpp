// The navigation panel, the advanced tools view and the footer, built alone
// over a fake controller.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLayout>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <optional>
#include <set>

#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/grade_colors.h"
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

    std::vector<std::pair<QPushButton*, std::string>> buttons = {
        {panel->btn_dns, "show_view dns"},
        {panel->btn_adv, "show_view advanced"},
    };
    for (const auto& entry : quorvane::catalogue::Catalogue::builtin().entries()) {
        buttons.emplace_back(panel->tool_button(entry.id), "run_check " + std::string(entry.id));
    }
    std::vector<std::string> expected;
    for (const auto& [button, call] : buttons) {
        QTest::mouseClick(button, Qt::LeftButton);
        expected.push_back(call);
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_EQ(app.calls, expected);
    EXPECT_EQ(gui::style_name(panel->btn_dns), "Nav.TButton");
    EXPECT_EQ(gui::style_name(panel->tool_button("dnssec")), "W11.TButton");
    EXPECT_EQ(panel->title->text(), "Navigation");

    // The tool buttons top to bottom, by group, each reached by Tab and named
    // for a screen reader like the others.
    std::vector<std::pair<int, QString>> placed;
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        if (gui::style_name(button) == "W11.TButton") {
            placed.emplace_back(button->mapTo(panel, QPoint(0, 0)).y(), button->text());
            EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
            EXPECT_EQ(button->accessibleName(), button->text());
        }
    }
    std::sort(placed.begin(), placed.end());
    QStringList order;
    for (const auto& [index, text] : placed) {
        order << text;
    }
    EXPECT_EQ(order,
              QStringList({"Reverse DNS", "CAA", "Zone Health", "Test SPF", "SPF Deep Analysis",
                           "DMARC Analysis", "DKIM Scan", "MTA-STS", "TLS-RPT", "BIMI",
                           "Email Security Summary", "DNSSEC Detection", "DNSSEC Validation"}));

    for (const QSize size : {QSize(300, 300), QSize(1400, 900)}) {
        window.resize(size);
        panel->resize(size.width(), size.height()); // no layout can widen it
        EXPECT_EQ(panel->width(), 180);
    }
}

// A check added to the catalogue is one more tool: its button, named by its
// title, runs it.
TEST(NavigationPanelTest, AnEntryAddedToTheCatalogueGetsAToolButton) {
    test_app();
    FakeCommands app;
    const auto catalogue = quorvane::catalogue::Catalogue::builtin().with(
        {"dummy", "Dummy Check", "a check of the test's own", quorvane::catalogue::Group::Dns,
         quorvane::catalogue::Input::Domain, false,
         [](const quorvane::catalogue::Request&) { return quorvane::catalogue::CheckResult{}; }});
    QWidget window;
    auto* panel = new NavigationPanel(&window, app, catalogue);
    window.show();
    QPushButton* button = panel->tool_button("dummy");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Dummy Check");
    EXPECT_EQ(button->accessibleName(), "Dummy Check");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(app.calls, std::vector<std::string>{"run_check dummy"});
}

// The tools stand in their catalogue groups, each under a heading that folds
// it away and back by mouse, keyboard or assistive technology, which reads
// the heading's state.
TEST(NavigationPanelTest, GroupsFoldByMouseKeyboardAndScreenReader) {
    using quorvane::catalogue::Group;
    test_app();
    FakeCommands app;
    QWidget window;
    auto* panel = new NavigationPanel(&window, app);
    window.resize(600, 700);
    window.show();
    QApplication::setActiveWindow(&window);

    std::vector<QString> headings;
    for (const auto& section : panel->groups) {
        headings.push_back(section.heading->text());
        EXPECT_TRUE(section.tools->isVisible());
    }
    EXPECT_EQ(headings, (std::vector<QString>{"\u25BC DNS", "\u25BC Mail", "\u25BC DNSSEC"}));
    for (const auto& entry : quorvane::catalogue::Catalogue::builtin().entries()) {
        QPushButton* button = panel->tool_button(entry.id);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->parentWidget(),
                  panel->groups[static_cast<std::size_t>(entry.group)].tools)
            << entry.id;
    }

    gui::NavigationGroupButton* dns = panel->group_button(Group::Dns);
    gui::NavigationGroupButton* mail = panel->group_button(Group::Mail);
    ASSERT_NE(dns, nullptr);
    ASSERT_NE(mail, nullptr);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dns);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "DNS");
    const auto state = [&] {
        const QAccessible::State st = accessible->state();
        EXPECT_TRUE(st.expandable);
        EXPECT_NE(st.expanded, st.collapsed);
        return st.expanded ? "expanded" : "collapsed";
    };
    EXPECT_STREQ(state(), "expanded");

    // By mouse. Each fold tells a screen reader that the heading's expanded
    // and collapsed states changed, not only what they are when asked.
    AccessibleStateChanges changes;
    const std::vector<AccessibleStateChanges::Change> told = {{"DNS", true, true}};
    QWidget* dns_tools = panel->groups[0].tools;
    QTest::mouseClick(dns, Qt::LeftButton);
    EXPECT_FALSE(dns_tools->isVisible());
    EXPECT_EQ(dns->text(), "\u25B6 DNS");
    EXPECT_STREQ(state(), "collapsed");
    EXPECT_EQ(changes.take(), told);
    QTest::mouseClick(dns, Qt::LeftButton);
    EXPECT_TRUE(dns_tools->isVisible());
    EXPECT_STREQ(state(), "expanded");
    EXPECT_EQ(changes.take(), told);

    // By assistive technology.
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_STREQ(state(), "collapsed");
    EXPECT_EQ(changes.take(), told);
    EXPECT_FALSE(dns_tools->isVisible());
    EXPECT_TRUE(app.calls.empty()); // a heading runs no command

    // By keyboard: the arrows step over a folded group's tools; Right opens a
    // heading, Left closes it, Left on a tool goes to its heading; Space
    // presses what has the focus.
    panel->btn_adv->setFocus();
    QTest::keyClick(panel->btn_adv, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dns);
    QTest::keyClick(dns, Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), mail);
    QTest::keyClick(mail, Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dns);
    changes.take();
    QTest::keyClick(dns, Qt::Key_Right);
    EXPECT_STREQ(state(), "expanded");
    EXPECT_EQ(changes.take(), told);
    QTest::keyClick(dns, Qt::Key_Down);
    QPushButton* reverse = panel->tool_button("reverse");
    EXPECT_EQ(QApplication::focusWidget(), reverse);
    QTest::keyClick(reverse, Qt::Key_Space);
    EXPECT_EQ(app.calls, std::vector<std::string>{"run_check reverse"});
    QTest::keyClick(reverse, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), dns);
    QTest::keyClick(dns, Qt::Key_Space);
    EXPECT_STREQ(state(), "collapsed");
    QTest::keyClick(dns, Qt::Key_Space);
    QTest::keyClick(dns, Qt::Key_Left);
    EXPECT_STREQ(state(), "collapsed");
    EXPECT_TRUE(dns->focusPolicy() & Qt::TabFocus);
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

// A graded line keeps its word and takes its grade's colour of the palette
// current when it is written; a line without a grade stays in "fg".
TEST(AdvancedToolsViewTest, GradedLinesShowTheirWordInTheirGradesColourInBothPalettes) {
    using dns::checks::Grade;
    test_app();
    FakeCommands app;
    AdvancedToolsView view(nullptr, app);
    view.resize(600, 300);
    view.show();
    const std::vector<Grade> grades = {Grade::Pass, Grade::Warn, Grade::Fail, Grade::Info,
                                       Grade::Error};
    std::vector<std::string> lines = {"=== Email Security Summary for mail.test ==="};
    std::vector<std::optional<Grade>> line_grades = {std::nullopt};
    for (Grade grade : grades) {
        lines.push_back("CHECK: " + std::string(dns::checks::grade_word(grade)) +
                        " \u2014 a reason");
        line_grades.emplace_back(grade);
    }

    std::set<QString> every_colour;
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        SCOPED_TRACE(std::string(palette->bg));
        app.current = palette;
        view.write_output(lines, line_grades);
        QApplication::processEvents();
        const auto labels = view.output_labels();
        ASSERT_EQ(labels.size(), lines.size());
        const auto shown_colour = [](QLabel* label) {
            label->ensurePolished();
            return label->palette().color(label->foregroundRole());
        };
        EXPECT_EQ(shown_colour(labels[0]), gui::qcolor(palette->fg));

        std::set<QString> colours;
        for (std::size_t i = 0; i < grades.size(); ++i) {
            QLabel* label = labels[i + 1];
            const QString word = gui::qstr(dns::checks::grade_word(grades[i]));
            SCOPED_TRACE(word.toStdString());
            const QColor colour = shown_colour(label);
            EXPECT_EQ(colour, pinned_grade_colour(*palette, grades[i]));
            EXPECT_NE(colour, gui::qcolor(palette->fg));
            EXPECT_GE(contrast(colour, gui::qcolor(palette->bg)), 4.5);
            colours.insert(colour.name());
            every_colour.insert(colour.name());
            // Never by colour alone: the word is in the text a screen reader reads.
            EXPECT_TRUE(label->text().contains(QStringLiteral(": ") + word + QStringLiteral(" ")));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            ASSERT_NE(accessible, nullptr);
            EXPECT_TRUE(accessible->text(QAccessible::Name).contains(word));
        }
        EXPECT_EQ(colours.size(), grades.size()); // one colour a grade
    }
    EXPECT_EQ(every_colour.size(), 2 * grades.size()); // each palette its own

    // A report without grades shows every line in "fg" again.
    view.write_output({"=== Plain ===", "PASS: not graded"});
    for (QLabel* label : view.output_labels()) {
        EXPECT_TRUE(label->styleSheet().contains(gui::qstr(gui::ThemeManager::LIGHT.fg)));
    }
}

// A theme change recolours the lines shown at once, each graded one in its
// grade's colour of the new palette; Ctrl+A selects every line and Ctrl+C
// copies the whole report, one line a line.
TEST(AdvancedToolsViewTest, ThemeChangeRecoloursTheLinesAndCtrlCCopiesTheWholeReport) {
    using dns::checks::Grade;
    test_app();
    FakeCommands app;
    AdvancedToolsView view(nullptr, app);
    view.resize(600, 300);
    view.show();
    EXPECT_FALSE(view.empty_hint->isHidden()); // says what to do before any report
    const std::vector<std::string> lines = {"=== SPF for a.test ===", "SPF: v=spf1 -all",
                                            "Verdict: fail \u2014 -all applies"};
    view.write_output(lines, {std::nullopt, std::nullopt, Grade::Fail});
    EXPECT_TRUE(view.empty_hint->isHidden());
    const gui::Palette& light = gui::ThemeManager::LIGHT;
    app.current = &light;
    view.apply_palette(light);
    const auto labels = view.output_labels();
    ASSERT_EQ(labels.size(), 3u);
    const auto shown_colour = [](QLabel* label) {
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    };
    EXPECT_EQ(shown_colour(labels[0]), gui::qcolor(light.fg));
    EXPECT_EQ(shown_colour(labels[2]), pinned_grade_colour(light, Grade::Fail));

    view.canvas->setFocus();
    QApplication::processEvents();
    QTest::keyClick(labels[1], Qt::Key_A, Qt::ControlModifier);
    for (QLabel* label : labels) {
        EXPECT_EQ(label->selectedText(), label->text());
    }
    QTest::keyClick(labels[1], Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(app.clip.content,
              "=== SPF for a.test ===\nSPF: v=spf1 -all\nVerdict: fail \u2014 -all applies");
}

// A long line wraps at its spaces, so a verdict reads whole; a word longer
// than the area (a DKIM key) scrolls sideways.
TEST(AdvancedToolsViewTest, LongLinesWrapLongWordsScrollSidewaysAndTheWheelScrollsByNotches) {
    test_app();
    FakeCommands app;
    AdvancedToolsView view(nullptr, app);
    view.resize(400, 300);
    view.show();
    std::vector<std::string> report = {std::string(300, 'x')};
    for (int i = 0; i < 100; ++i) {
        report.push_back("line " + std::to_string(i));
    }
    std::string verdict = "Verdict: permerror \u2014";
    for (int i = 0; i < 40; ++i) {
        verdict += " include" + std::to_string(i);
    }
    view.write_output({"line 0", verdict});
    // The scroll area shows or hides a bar in a queued call after the range
    // changes, so two rounds of events.
    QApplication::processEvents();
    QApplication::processEvents();
    {
        const auto labels = view.output_labels();
        ASSERT_EQ(labels.size(), 2u);
        // Within the area's width, on several text lines: it wrapped.
        EXPECT_LE(labels[1]->width(), view.canvas->viewport()->width());
        EXPECT_GT(labels[1]->height(), 3 * labels[0]->height());
        EXPECT_EQ(labels[1]->text().toStdString(), verdict);
        EXPECT_FALSE(view.canvas->horizontalScrollBar()->isVisible());
    }
    view.write_output(report);
    QApplication::processEvents();
    QApplication::processEvents();
    QLabel* longest = view.output_labels()[0];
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
