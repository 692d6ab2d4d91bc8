// A graded report as a table: the model's rows and the lines under them, and
// the view in the tools view: badges, wrapping, keyboard, clipboard and what
// a screen reader reads.

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "dns/health/checks.h"
#include "gui/advanced_tools_view.h"
#include "gui/check_titles.h"
#include "gui/grade_badge_delegate.h"
#include "gui/grade_colors.h"
#include "gui/graded_table_model.h"
#include "gui/graded_table_view.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

using catalogue::Finding;
using catalogue::Grade;
using gui::GradedTableModel;

struct ShownRow {
    std::string label;
    std::string grade;
    std::string message;
    std::string copy;
    std::vector<std::string> lines;
    bool operator==(const ShownRow&) const = default;
};

std::vector<ShownRow> rows_of(const GradedTableModel& model) {
    std::vector<ShownRow> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const auto text = [&](int column, int role = Qt::DisplayRole) {
            return model.index(r, column).data(role).toString().toStdString();
        };
        ShownRow row{text(GradedTableModel::CHECK),
                     text(GradedTableModel::GRADE),
                     text(GradedTableModel::FINDING),
                     text(0, GradedTableModel::CopyTextRole),
                     {}};
        const QModelIndex parent = model.index(r, 0);
        for (int l = 0; l < model.rowCount(parent); ++l) {
            row.lines.push_back(model.index(l, 0, parent).data().toString().toStdString());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

const std::string DASH = " \u2014 ";

// A finding that names its check apart from its id, as a summary's does.
Finding labelled(std::string label, Finding finding) {
    finding.label = std::move(label);
    return finding;
}

TEST(GradedTableModelTest, EachFindingOwnsItsLineAndTheLinesUpToTheNext) {
    struct Case {
        std::string name;
        std::vector<std::string> lines;
        std::vector<Finding> findings;
        std::vector<ShownRow> rows;
    };
    const std::vector<Case> cases = {
        {"summary: one line a check, labelled as the finding names its check",
         {"=== Email Security Summary for mail.test ===", "SPF: FAIL" + DASH + "permerror",
          "MTA-STS: PASS" + DASH + "enforce"},
         {labelled("SPF", {"spf", Grade::Fail, "permerror", {}, {}, 1}),
          labelled("MTA-STS", {"mta-sts", Grade::Pass, "enforce", {}, {}, 2})},
         {{"SPF",
           "FAIL",
           "permerror",
           "SPF: FAIL" + DASH + "permerror",
           {"SPF: FAIL" + DASH + "permerror"}},
          {"MTA-STS",
           "PASS",
           "enforce",
           "MTA-STS: PASS" + DASH + "enforce",
           {"MTA-STS: PASS" + DASH + "enforce"}}}},
        {"health: the server and address after the line; lines below a finding are its own",
         {"=== Zone Health for z.test ===", "serials: WARN" + DASH + "ns2 lags", "  ns1 2026121601",
          "  ns2 2026121501", "tcp: PASS" + DASH + "all answer"},
         {{"tcp", Grade::Pass, "all answer", {}, {}, 4},
          {"serials", Grade::Warn, "ns2 lags", "ns2.z.test", "127.0.0.2", 1}},
         // A check of zone health's own reads by its title, its id beside it.
         {{"Answers over TCP (tcp)",
           "PASS",
           "all answer",
           "tcp: PASS" + DASH + "all answer",
           {"tcp: PASS" + DASH + "all answer"}},
          {"Servers agree on the SOA serial (serials)",
           "WARN",
           "ns2 lags",
           "serials: WARN" + DASH + "ns2 lags",
           {"serials: WARN" + DASH + "ns2 lags", "  ns1 2026121601", "  ns2 2026121501",
            "Server: ns2.z.test (127.0.0.2)"}}}},
        {"no line of its own (or one past the end): the whole report below the title",
         {"=== DMARC ===", "Policy: reject", "\nVerdict: fine"},
         {{"dmarc", Grade::Pass, "reject", {}, {}, std::nullopt},
          {"x", Grade::Error, "lost", {}, "127.0.0.9", 7}},
         {{"dmarc",
           "PASS",
           "reject",
           "dmarc: PASS" + DASH + "reject",
           {"Policy: reject", "\nVerdict: fine"}},
          {"x",
           "ERROR",
           "lost",
           "x: ERROR" + DASH + "lost",
           {"Policy: reject", "\nVerdict: fine", "Server: 127.0.0.9"}}}},
        {"a summary line with its check's own report: that report beneath, a line a row",
         {"=== Email Security Summary for mail.test ===", "SPF: PASS" + DASH + "refused"},
         {labelled(
             "SPF",
             {"spf", Grade::Pass, "refused", {}, {}, 1, {"v=spf1 -all", "\n=== SUMMARY ==="}})},
         {{"SPF",
           "PASS",
           "refused",
           "SPF: PASS" + DASH + "refused",
           {"v=spf1 -all", "", "=== SUMMARY ==="}}}},
        {"a line that does not show the finding's words: labelled by its id",
         {"=== T ===", "something else"},
         {{"odd", Grade::Info, "words", {}, {}, 1}},
         {{"odd", "INFO", "words", "something else", {"something else"}}}},
        {"the label is the finding's, never read back out of its line",
         {"=== T ===", "Shown: INFO" + DASH + "words"},
         {labelled("Odd", {"odd", Grade::Info, "words", {}, {}, 1})},
         {{"Odd",
           "INFO",
           "words",
           "Shown: INFO" + DASH + "words",
           {"Shown: INFO" + DASH + "words"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GradedTableModel model(c.lines, c.findings);
        EXPECT_EQ(rows_of(model), c.rows);
        EXPECT_EQ(model.columnCount(), 3);
        const QModelIndex first_line = model.index(0, 0, model.index(0, 0));
        EXPECT_EQ(model.rowCount(first_line), 0);
        EXPECT_TRUE(model.flags(first_line) & Qt::ItemNeverHasChildren);
        EXPECT_EQ(model.parent(first_line), model.index(0, 0));
        EXPECT_FALSE(model.index(static_cast<int>(c.findings.size()), 0).isValid());
    }
}

std::vector<std::string> summary_lines(const std::string& long_reason) {
    return {"=== Email Security Summary for mail.test ===",
            "SPF: FAIL" + DASH + long_reason,
            "DMARC: PASS" + DASH + "p=reject",
            "DKIM: WARN" + DASH + "s1: rsa 1024 bits",
            "CAA: INFO" + DASH + "no CAA record",
            "DNSSEC: ERROR" + DASH + "no answer"};
}

std::vector<Finding> summary_findings(const std::string& long_reason) {
    return {labelled("SPF", {"spf", Grade::Fail, long_reason, {}, {}, 1}),
            labelled("DMARC", {"dmarc", Grade::Pass, "p=reject", {}, {}, 2}),
            labelled("DKIM", {"dkim", Grade::Warn, "s1: rsa 1024 bits", {}, {}, 3}),
            labelled("CAA", {"caa", Grade::Info, "no CAA record", {}, {}, 4}),
            labelled("DNSSEC", {"dnssec", Grade::Error, "no answer", {}, {}, 5})};
}

const std::string LONG_REASON =
    "permerror \u2014 syntax error in the record at _spf.acme.test: Invalid domain in "
    "'a:mail.acme.test.invalid..example' after following include:_spf.acme.test and "
    "include:_netblocks.acme.test, the receivers conclude nothing and accept the mail";

// The tools view at the size it has in a 900 by 700 window.
struct ToolsView {
    QApplication& qt = test_app();
    FakeCommands app;
    gui::AdvancedToolsView view{nullptr, app};
    ToolsView() {
        view.resize(690, 640);
        view.show();
    }
    gui::GradedTableView& table() { return *view.report_table; }
};

// Every grade as its word on a badge of its colour, the word readable on it
// in both palettes; a long finding wraps within the width and never brings a
// sideways scroll bar, also after the view narrows.
// Every check zone health runs reads by a title in the tables: a check
// added to the engine without one would show as a bare id.
TEST(GradedTableModelTest, EveryZoneHealthCheckHasATitle) {
    for (const auto& check : dns::health::checks()) {
        const std::string id(check.id);
        EXPECT_NE(gui::check_title(id), id) << id;
    }
}

TEST(GradedTableViewTest, BadgesCarryTheGradeInItsColourAndLongFindingsWrap) {
    ToolsView t;
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        SCOPED_TRACE(std::string(palette->bg));
        t.app.current = palette;
        t.view.write_table(summary_lines(LONG_REASON), summary_findings(LONG_REASON));
        QApplication::processEvents();
        EXPECT_TRUE(t.view.output_labels().empty());
        EXPECT_FALSE(t.view.canvas->isVisible());
        EXPECT_EQ(t.view.report_title->text().toStdString(),
                  "=== Email Security Summary for mail.test ===");
        gui::GradedTableView& table = t.table();
        ASSERT_TRUE(table.isVisible());
        const QImage shot = table.viewport()->grab().toImage();
        for (int r = 0; r < table.table()->rowCount(); ++r) {
            const QModelIndex grade_cell = table.table()->index(r, GradedTableModel::GRADE);
            const auto grade =
                static_cast<Grade>(grade_cell.data(GradedTableModel::GradeRole).toInt());
            SCOPED_TRACE(std::string(dns::checks::grade_word(grade)));
            const auto [fill, word] = gui::GradeBadgeDelegate::badge_colors(*palette, grade);
            EXPECT_EQ(fill, pinned_grade_colour(*palette, grade));
            EXPECT_GE(contrast(fill, word), 4.5);
            // The badge is painted in its cell.
            const QRect cell = table.visualRect(grade_cell);
            bool filled = false;
            for (int y = cell.top(); y <= cell.bottom() && !filled; ++y) {
                for (int x = cell.left(); x <= cell.right() && !filled; ++x) {
                    filled = QColor(shot.pixel(x, y)) == fill;
                }
            }
            EXPECT_TRUE(filled);
        }

        const QModelIndex long_cell = table.table()->index(0, GradedTableModel::FINDING);
        const QModelIndex short_cell = table.table()->index(1, GradedTableModel::FINDING);
        const int wide_height = table.visualRect(long_cell).height();
        EXPECT_GE(wide_height, 2 * table.visualRect(short_cell).height() - 8); // wrapped
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
        EXPECT_LE(table.header()->length(), table.viewport()->width());

        t.view.resize(420, 640);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_GT(table.visualRect(long_cell).height(), wide_height); // more lines
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
        EXPECT_LE(table.header()->length(), table.viewport()->width());
        t.view.resize(690, 640);
        QApplication::processEvents();
    }

    // A report of lines afterwards shows its lines again, no table.
    t.view.write_output({"=== Plain ===", "one"});
    EXPECT_FALSE(t.table().isVisible());
    EXPECT_FALSE(t.view.report_title->isVisible());
    EXPECT_EQ(t.view.output_labels().size(), 2u);
}

// Keyboard: arrows move, Space and Enter open and close a row, Ctrl+C copies
// the row as the command line prints it. A screen reader reads every cell and
// the check's cell says whether its row is open.
// A row's context menu, by the keyboard's Menu key on the current row:
// Copy as the command line prints it, the finding as JSON, every row.
TEST(GradedTableViewTest, RowContextMenuCopiesTheRowItsJsonAndEveryRow) {
    ToolsView t;
    t.view.write_table(summary_lines("permerror"), summary_findings("permerror"));
    gui::GradedTableView& table = t.table();
    table.setCurrentIndex(table.table()->index(1, 0));
    QString choose;
    table.show_menu = [&choose](QMenu& menu, const QPoint&) -> QAction* {
        for (QAction* action : menu.actions()) {
            if (action->text() == choose) {
                return action;
            }
        }
        return nullptr;
    };
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"&Copy", "DMARC: PASS" + DASH + "p=reject"},
        {"Copy as &JSON", "{\"id\": \"dmarc\", \"grade\": \"PASS\", \"message\": \"p=reject\"}"},
        {"Copy &All", [] {
             const auto lines = summary_lines("permerror");
             std::string all;
             for (std::size_t i = 1; i < lines.size(); ++i) {
                 all += (i == 1 ? "" : "\n") + lines[i];
             }
             return all;
         }()}};
    for (const auto& [action, copied] : cases) {
        SCOPED_TRACE(action);
        choose = QString::fromUtf8(action);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(table.viewport(), &event);
        EXPECT_EQ(t.app.clip.content, copied);
    }
}

TEST(GradedTableViewTest, RowsOpenAndCopyByKeyboardAndTellAScreenReader) {
    ToolsView t;
    t.view.write_table(summary_lines("permerror"), summary_findings("permerror"));
    gui::GradedTableView& table = t.table();
    table.setFocus();
    QApplication::processEvents();
    const GradedTableModel& model = *table.table();

    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(&table);
    QAccessibleTableInterface* cells = tree != nullptr ? tree->tableInterface() : nullptr;
    ASSERT_NE(cells, nullptr);
    // What the screen reader reads of the cell at (row, column). A cell that
    // is not there (a table with fewer rows or columns than it should have)
    // is a failure of its own and reads as nothing, so the checks after it
    // still run.
    const auto cell_name = [cells](int row, int column) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        if (cell == nullptr) {
            ADD_FAILURE() << "no accessible cell at row " << row << ", column " << column;
            return std::string("(no cell)");
        }
        return cell->text(QAccessible::Name).toStdString();
    };
    const auto cell_state = [cells](int row, int column) {
        QAccessibleInterface* cell = cells->cellAt(row, column);
        if (cell == nullptr) {
            ADD_FAILURE() << "no accessible cell at row " << row << ", column " << column;
            return QAccessible::State();
        }
        return cell->state();
    };
    const auto lines = summary_lines("permerror");
    const auto findings = summary_findings("permerror");
    for (int r = 0; r < 5; ++r) {
        const auto& f = findings[static_cast<std::size_t>(r)];
        const std::string label = lines[static_cast<std::size_t>(r) + 1].substr(
            0, lines[static_cast<std::size_t>(r) + 1].find(':'));
        EXPECT_EQ(cell_name(r, 0), label);
        EXPECT_EQ(cell_name(r, 1), dns::checks::grade_word(f.grade));
        EXPECT_EQ(cell_name(r, 2), f.message);
    }

    EXPECT_EQ(table.currentIndex().row(), 0);
    // The check's cell says whether its row can open and whether it is open.
    EXPECT_TRUE(cell_state(1, 0).expandable);
    EXPECT_FALSE(cell_state(1, 0).expanded);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex(), model.index(1, 0));
    // Each fold tells a screen reader that the row's expanded and collapsed
    // states changed, not only what they are when asked.
    AccessibleStateChanges changes;
    const std::vector<AccessibleStateChanges::Change> told = {{"DMARC", true, true}};
    QTest::keyClick(&table, Qt::Key_Space);
    const QModelIndex dmarc = model.index(1, 0);
    EXPECT_TRUE(table.isExpanded(dmarc));
    EXPECT_TRUE(cell_state(1, 0).expanded);
    EXPECT_EQ(changes.take(), told);
    // The line under the open row is read too.
    EXPECT_EQ(cell_name(2, 0), lines[2]);

    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(t.app.clip.content, "DMARC: PASS" + DASH + "p=reject");

    // Down into the line under it; Enter there closes the row it belongs to.
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex().parent(), dmarc);
    changes.take();
    QTest::keyClick(&table, Qt::Key_Return);
    EXPECT_FALSE(table.isExpanded(dmarc));
    EXPECT_EQ(table.currentIndex(), dmarc);
    EXPECT_FALSE(cell_state(1, 0).expanded);
    EXPECT_EQ(changes.take(), told);

    // Enter opens too, a click closes; the last row copies its own words.
    QTest::keyClick(&table, Qt::Key_Enter);
    EXPECT_TRUE(table.isExpanded(dmarc));
    EXPECT_EQ(changes.take(), told);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {},
                      table.visualRect(model.index(1, GradedTableModel::FINDING)).center());
    EXPECT_FALSE(table.isExpanded(dmarc));
    EXPECT_EQ(changes.take(), told);
    QTest::keyClick(&table, Qt::Key_End);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(t.app.clip.content, "DNSSEC: ERROR" + DASH + "no answer");
    t.app.clip.refuse = true; // a refused clipboard is no failure
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
}

} // namespace
} // namespace quorvane::testing
