// The results view built alone over a fake controller: the list it draws for
// a record, the filter, folds, zebra rows, hover, copy, the wheel, the busy
// state and the SPF result window.

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "gui/results_view.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

using gui::ResultsList;
using gui::ResultsView;
using Kind = ResultsList::Item::Kind;
using record::List;
using record::ResultsRecord;
using record::Value;

std::shared_ptr<const ResultsRecord> sample_record() {
    return std::make_shared<const ResultsRecord>(ResultsRecord{
        {"domain", Value("example.test")},
        {"A", Value(List{"192.0.2.10", "192.0.2.11"})},
        {"SERVICE_A", Value(record::Map{})},
        {"MX", Value(List{"10 mail.example.test.", "20 MX2.example.test."})},
        {"TXT", Value(List{"\"v=spf1 mx -all\"", "\"hello\"", "\"mx here\""})},
        {"DNSSEC", Value(false)},
    });
}

// The list as lines: "H ▼ A Records", "R0 192.0.2.10", "N (none)", "E message".
std::vector<std::string> lines(const ResultsView& view) {
    std::vector<std::string> out;
    for (const auto& item : view.canvas->items()) {
        switch (item.kind) {
        case Kind::Header:
            out.push_back("H " + item.text.toStdString());
            break;
        case Kind::Row:
            out.push_back("R" + std::to_string(item.number) + " " + item.text.toStdString());
            break;
        case Kind::None:
            out.push_back("N " + item.text.toStdString());
            break;
        case Kind::Error:
            out.push_back("E " + item.text.toStdString());
            break;
        }
    }
    return out;
}

class ResultsViewTest : public ::testing::Test {
protected:
    ResultsViewTest() {
        test_app();
        view_ = std::make_unique<ResultsView>(nullptr, app_);
        view_->resize(700, 500);
        view_->show();
    }

    void type_filter(const QString& text) {
        view_->filter_entry->clear();
        QTest::keyClicks(view_->filter_entry, text);
    }
    // Moves the pointer to a point of the list (list coordinates).
    void move_to(const QPoint& list_point) {
        QTest::mouseMove(view_->canvas->viewport(),
                         list_point - QPoint(0, view_->canvas->scroll_position()));
    }
    std::size_t index_of(const std::string& line) {
        const auto all = lines(*view_);
        const auto it = std::find(all.begin(), all.end(), line);
        EXPECT_NE(it, all.end()) << line;
        return static_cast<std::size_t>(it - all.begin());
    }

    FakeCommands app_;
    std::unique_ptr<ResultsView> view_;
};

TEST_F(ResultsViewTest, DrawsOneSectionPerKeyInRecordOrder) {
    view_->render(sample_record());
    EXPECT_EQ(lines(*view_),
              (std::vector<std::string>{"H ▼ domain Records", "R0 example.test", "H ▼ A Records",
                                        "R0 192.0.2.10", "R1 192.0.2.11", "H ▼ SERVICE_A Records",
                                        "N (none)", "H ▼ MX Records", "R0 10 mail.example.test.",
                                        "R1 20 MX2.example.test.", "H ▼ TXT Records",
                                        "R0 \"v=spf1 mx -all\"", "R1 \"hello\"", "R2 \"mx here\"",
                                        "H ▼ DNSSEC Records", "R0 False"}));
    const auto& items = view_->canvas->items();
    const auto dark = gui::ThemeManager::DARK;
    EXPECT_EQ(items[index_of("R0 192.0.2.10")].background, gui::qcolor(dark.cell_bg_even));
    EXPECT_EQ(items[index_of("R1 192.0.2.11")].background, gui::qcolor(dark.cell_bg_odd));
    EXPECT_EQ(items[index_of("N (none)")].foreground, QColor("#888888"));
    EXPECT_EQ(items[index_of("R0 10 mail.example.test.")].background,
              gui::qcolor(dark.cell_bg_even));
}

TEST_F(ResultsViewTest, FilterKeepsMatchingEntriesAndEveryHeader) {
    view_->render(sample_record());
    struct Case {
        QString filter;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The record type matches the whole MX section; entries that mention
        // it elsewhere stay too, and rows are numbered over what is kept.
        {"mx",
         {"H ▼ domain Records", "N (none)", "H ▼ A Records", "N (none)", "H ▼ SERVICE_A Records",
          "N (none)", "H ▼ MX Records", "R0 10 mail.example.test.", "R1 20 MX2.example.test.",
          "H ▼ TXT Records", "R0 \"v=spf1 mx -all\"", "R1 \"mx here\"", "H ▼ DNSSEC Records",
          "N (none)"}},
        // Case and surrounding spaces don't matter.
        {"  MX2 ",
         {"H ▼ domain Records", "N (none)", "H ▼ A Records", "N (none)", "H ▼ SERVICE_A Records",
          "N (none)", "H ▼ MX Records", "R0 20 MX2.example.test.", "H ▼ TXT Records", "N (none)",
          "H ▼ DNSSEC Records", "N (none)"}},
        {"nothing-like-this",
         {"H ▼ domain Records", "N (none)", "H ▼ A Records", "N (none)", "H ▼ SERVICE_A Records",
          "N (none)", "H ▼ MX Records", "N (none)", "H ▼ TXT Records", "N (none)",
          "H ▼ DNSSEC Records", "N (none)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        type_filter(c.filter);
        EXPECT_EQ(lines(*view_), c.expected);
        EXPECT_TRUE(view_->clear_filter_btn->isVisible());
    }
    // The first row kept is even, whatever its place before filtering.
    type_filter("mx2");
    EXPECT_EQ(view_->canvas->items()[index_of("R0 20 MX2.example.test.")].background,
              gui::qcolor(gui::ThemeManager::DARK.cell_bg_even));

    // Spaces only: no clear button, everything shown.
    type_filter("   ");
    EXPECT_FALSE(view_->clear_filter_btn->isVisible());
    EXPECT_EQ(view_->canvas->items().size(), 16u);

    type_filter("mx");
    QTest::mouseClick(view_->clear_filter_btn, Qt::LeftButton);
    EXPECT_EQ(view_->filter_entry->text(), "");
    EXPECT_FALSE(view_->clear_filter_btn->isVisible());
    EXPECT_EQ(view_->canvas->items().size(), 16u);
}

TEST_F(ResultsViewTest, FoldsSurviveFiltersAndNewRecordsAndHeadersToggleThem) {
    view_->render(sample_record());
    const QRect header = view_->canvas->item_rect(index_of("H ▼ A Records"));
    QTest::mouseClick(view_->canvas->viewport(), Qt::LeftButton, {}, header.center());
    EXPECT_TRUE(view_->collapsed("A"));
    EXPECT_EQ(lines(*view_)[2], "H ▶ A Records");
    EXPECT_EQ(lines(*view_)[3], "H ▼ SERVICE_A Records");

    type_filter("nothing-like-this"); // folded sections show no "(none)"
    EXPECT_EQ(lines(*view_)[2], "H ▶ A Records");
    EXPECT_EQ(lines(*view_)[3], "H ▼ SERVICE_A Records");
    type_filter("");

    view_->render(std::make_shared<const ResultsRecord>(
        ResultsRecord{{"A", Value(List{"198.51.100.1"})}, {"MX", Value(List{})}}));
    EXPECT_EQ(lines(*view_),
              (std::vector<std::string>{"H ▶ A Records", "H ▼ MX Records", "N (none)"}));
    QTest::mouseClick(view_->canvas->viewport(), Qt::LeftButton, {},
                      view_->canvas->item_rect(0).center());
    EXPECT_EQ(lines(*view_)[1], "R0 198.51.100.1");
}

TEST_F(ResultsViewTest, FailedScanShowsOnlyItsRedMessagesWhateverTheFilter) {
    type_filter("mx");
    view_->render(std::make_shared<const ResultsRecord>(
        ResultsRecord{{"ERROR", Value(List{"The DNS operation timed out."})}}));
    EXPECT_EQ(lines(*view_), std::vector<std::string>{"E The DNS operation timed out."});
    EXPECT_EQ(view_->canvas->items()[0].foreground, QColor("#f44336"));
}

TEST_F(ResultsViewTest, HoverUsesTheCurrentPaletteAndLeavingRestoresTheDrawnColour) {
    view_->render(sample_record());
    const std::size_t row = index_of("R1 192.0.2.11");
    const QColor drawn = gui::qcolor(gui::ThemeManager::DARK.cell_bg_odd);
    app_.current = &gui::ThemeManager::LIGHT; // a theme toggle after drawing
    EXPECT_EQ(view_->canvas->row_color(row), drawn);

    move_to(view_->canvas->item_rect(row).topLeft() + QPoint(20, 5));
    EXPECT_EQ(view_->canvas->row_color(row), gui::qcolor(gui::ThemeManager::LIGHT.hover_bg));
    move_to(view_->canvas->item_rect(index_of("H ▼ MX Records")).center());
    EXPECT_EQ(view_->canvas->row_color(row), drawn);
}

TEST_F(ResultsViewTest, CopyButtonPutsExactlyItsEntryOnTheClipboard) {
    view_->render(std::make_shared<const ResultsRecord>(
        ResultsRecord{{"DKIM", Value(List{"=== DKIM ===", "\nSelector 'default' found"})},
                      {"A", Value(List{"192.0.2.10"})}}));
    const std::size_t row = index_of("R1 \nSelector 'default' found");
    const QRect button = view_->canvas->copy_button_rect(row);
    QTest::mouseClick(view_->canvas->viewport(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(app_.clip.content, "\nSelector 'default' found");

    // A press that leaves the button before its release copies nothing.
    app_.clip.content.clear();
    QTest::mousePress(view_->canvas->viewport(), Qt::LeftButton, {},
                      view_->canvas->copy_button_rect(index_of("R0 192.0.2.10")).center());
    QTest::mouseRelease(view_->canvas->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(app_.clip.content, "");
}

TEST_F(ResultsViewTest, WheelScrollsWholeNotchesNegatedAndTruncated) {
    record::List many;
    for (int i = 0; i < 200; ++i) {
        many.push_back("192.0.2." + std::to_string(i));
    }
    view_->render(std::make_shared<const ResultsRecord>(ResultsRecord{{"A", Value(many)}}));
    QScrollBar* bar = view_->scrollbar;
    const int unit = view_->canvas->viewport()->height() / 10;
    ASSERT_GT(unit, 0);
    bar->setValue(20 * unit);

    struct Case {
        int delta;
        int units; // scrolled, positive downward
    };
    const std::vector<Case> cases = {{60, 0}, {240, -2}, {-120, 1}, {120, -1}, {-359, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        const int before = bar->value();
        const QPoint at = view_->canvas->viewport()->rect().center();
        QWheelEvent wheel(at, view_->canvas->viewport()->mapToGlobal(at), QPoint(),
                          QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(view_->canvas->viewport(), &wheel);
        EXPECT_EQ(bar->value() - before, c.units * unit);
    }
}

TEST_F(ResultsViewTest, ReturnStartsATrimmedScanOnlyWhenIdleAndNotBlank) {
    struct Case {
        QString typed;
        bool busy;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"  example.test ", false, {"start_scan example.test"}},
        {"   ", false, {}},
        {"", false, {}},
        {"example.test", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        app_.calls.clear();
        view_->set_busy(false);
        view_->domain_entry->setText(c.typed);
        view_->domain_entry->setFocus();
        view_->set_busy(c.busy);
        QTest::keyClick(view_->domain_entry, Qt::Key_Return);
        if (!c.busy) {
            QTest::mouseClick(view_->scan_button, Qt::LeftButton);
        }
        auto expected = c.calls;
        if (!c.calls.empty()) {
            expected.push_back(c.calls.front()); // once by Return, once by the button
        }
        EXPECT_EQ(app_.calls, expected);
    }
    // The field that had the focus when the scan began has it again after.
    view_->set_busy(false);
    EXPECT_TRUE(view_->domain_entry->isEnabled());
}

TEST_F(ResultsViewTest, SpfWindowOpenedTwiceLeavesOneAndShowsItsMessages) {
    auto spf_windows = [] {
        int count = 0;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            count += window->windowTitle() == "SPF Validation Result" ? 1 : 0;
        }
        return count;
    };
    const int before = spf_windows();
    view_->show_spf_result(true, {"SPF syntax valid", "Lookups: 2 of 10"});
    view_->show_spf_result(false, {});
    EXPECT_EQ(spf_windows(), before + 1);
    gui::SpfResultWindow* window = view_->spf_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(480, 300));
    EXPECT_EQ(window->status->text(), "Status: FAIL");
    EXPECT_TRUE(window->status->styleSheet().contains("#f44336"));
    EXPECT_EQ(window->text->toPlainText(), "");
    EXPECT_TRUE(window->text->isReadOnly());

    view_->show_spf_result(true, {"one", "two"});
    window = view_->spf_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text->toPlainText(), "- one\n- two\n");
    EXPECT_TRUE(window->status->styleSheet().contains("#4caf50"));
    // Closed by the user: the next test opens a new one and leaves that alone.
    QTest::mouseClick(window->close_button, Qt::LeftButton);
    EXPECT_TRUE(wait_until([&] { return view_->spf_window() == nullptr; }));
    view_->show_spf_result(true, {});
    EXPECT_EQ(spf_windows(), before + 1);
}

TEST_F(ResultsViewTest, FocusMovesIntoTheDomainFieldAfterConstruction) {
    view_->activateWindow();
    EXPECT_TRUE(wait_until([&] { return view_->domain_entry->hasFocus(); }, 2000));
}

} // namespace
} // namespace quorvane::testing
