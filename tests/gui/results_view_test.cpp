// The results view built alone over a fake controller: the list it draws for
// a record, the filter, folds, zebra rows, hover, copy, the wheel, the busy
// state and the SPF result window.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "gui/exporter.h"
#include "gui/grade_colors.h"
#include "gui/results_filter.h"
#include "gui/results_model.h"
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

// The record's items by role, before and after the filter: what the list is
// built from. Every header stays; a folded key keeps its header alone; a key
// the filter empties keeps its "(none)".
TEST(ResultsFilterTest, ItemsServeTheirRolesAndTheFilterKeepsWhatShows) {
    test_app();
    gui::ResultsModel model;
    gui::ResultsFilter filter(model);
    model.set_record(*sample_record());
    const auto shown = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < filter.rowCount(); ++r) {
            const QModelIndex index = filter.index(r, 0);
            const auto kind = static_cast<Kind>(index.data(gui::ResultsModel::KindRole).toInt());
            const std::string mark = kind == Kind::Header  ? "H"
                                     : kind == Kind::None  ? "N"
                                     : kind == Kind::Error ? "E"
                                                           : "R";
            out.push_back(mark + index.data(gui::ResultsModel::PlaceRole).toString().toStdString() +
                          " " + index.data(gui::ResultsModel::KeyRole).toString().toStdString() +
                          " " + index.data().toString().toStdString());
        }
        return out;
    };
    filter.set_filter("mx", {{"A", true}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"H0 domain domain Records", "N1 domain (none)",
                                                 "H0 A A Records", "H0 SERVICE_A SERVICE_A Records",
                                                 "N1 SERVICE_A (none)", "H0 MX MX Records",
                                                 "R2 MX 10 mail.example.test.",
                                                 "R3 MX 20 MX2.example.test.", "H0 TXT TXT Records",
                                                 "R2 TXT \"v=spf1 mx -all\"", "R4 TXT \"mx here\"",
                                                 "H0 DNSSEC DNSSEC Records", "N1 DNSSEC (none)"}));
    // A row's entry, what "Copy" copies, by its own role.
    const QModelIndex txt = filter.index(9, 0);
    EXPECT_EQ(txt.data(gui::ResultsModel::EntryRole).value<std::string>(), "\"v=spf1 mx -all\"");

    // A failed scan: its messages alone, whatever the filter.
    model.set_record(ResultsRecord{{"ERROR", Value(List{"first", "second"})}});
    filter.set_filter("zzz", {});
    EXPECT_EQ(shown(), (std::vector<std::string>{"E0 ERROR first", "E1 ERROR second"}));
}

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
    EXPECT_EQ(items[index_of("N (none)")].foreground, gui::qcolor(gui::DARK_MARK_COLORS.muted));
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
    EXPECT_EQ(view_->canvas->items()[0].foreground, gui::qcolor(gui::DARK_GRADE_COLORS.fail));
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

// A theme change repaints what is drawn at once: the rows, the section
// bars, the "(none)" lines, the domain field and the SPF window.
TEST_F(ResultsViewTest, ThemeChangeRecoloursEverythingDrawnAtOnce) {
    view_->render(sample_record());
    view_->show_spf_result(true, {"fine"});
    const std::size_t row = index_of("R1 192.0.2.11");
    const std::size_t header = index_of("H \u25BC MX Records");
    const std::size_t none = index_of("N (none)");
    const gui::Palette& light = gui::ThemeManager::LIGHT;
    app_.current = &light;
    view_->apply_palette(light);
    const auto& items = view_->canvas->items();
    EXPECT_EQ(items[row].background, gui::qcolor(light.cell_bg_odd));
    EXPECT_EQ(items[row].foreground, gui::qcolor(light.fg));
    EXPECT_EQ(items[header].foreground, gui::qcolor(light.fg));
    EXPECT_EQ(items[header].background, gui::qcolor(light.bg));
    EXPECT_EQ(items[none].foreground, gui::qcolor(gui::LIGHT_MARK_COLORS.muted));
    EXPECT_EQ(view_->canvas->row_color(row), gui::qcolor(light.cell_bg_odd));
    // The field follows the application's sheet, like every themed widget.
    EXPECT_EQ(gui::style_name(view_->domain_entry), "Domain.TEntry");
    ASSERT_NE(view_->spf_window(), nullptr);
    EXPECT_TRUE(view_->spf_window()->status->styleSheet().contains(
        gui::qstr(gui::LIGHT_GRADE_COLORS.pass)));
    EXPECT_TRUE(view_->spf_window()->text->styleSheet().contains(gui::qstr(light.cell_bg_even)));
}

// A row's context menu (here by the keyboard's Menu key on the current
// row): Copy, Copy as JSON, Copy All, and the tool that reads the section
// further, each doing what it says.
TEST_F(ResultsViewTest, RowContextMenuCopiesAndOpensTheToolForTheSection) {
    view_->render(sample_record());
    const std::size_t row = index_of("R1 192.0.2.11");
    std::vector<QString> offered;
    QString choose;
    view_->show_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
        offered.clear();
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            offered.push_back(action->text());
            if (action->text() == choose) {
                chosen = action;
            }
        }
        return chosen;
    };
    const auto open_menu = [&](const char* action) {
        choose = QString::fromUtf8(action);
        view_->canvas->set_current_item(row);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QApplication::sendEvent(view_->canvas, &event);
    };
    struct Case {
        const char* action;
        std::string clipboard; // empty: unchanged
    };
    for (const Case& c : std::vector<Case>{
             {"&Copy", "192.0.2.11"},
             {"Copy as &JSON", "{\"type\": \"A\", \"entry\": \"192.0.2.11\"}"},
             {"Copy &All", gui::Exporter::build_all_results_text(*sample_record())}}) {
        SCOPED_TRACE(c.action);
        open_menu(c.action);
        EXPECT_EQ(app_.clip.content, c.clipboard);
    }
    EXPECT_EQ(offered, (std::vector<QString>{"&Copy", "Copy as &JSON", "Copy &All",
                                             "&Open the tool for A"}));
    open_menu("&Open the tool for A");
    EXPECT_EQ(app_.calls, std::vector<std::string>{"run_check reverse"});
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

TEST_F(ResultsViewTest, KeyboardAloneReachesFoldsAndCopiesEveryEntry) {
    view_->render(sample_record());
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    view_->domain_entry->setFocus();
    ASSERT_TRUE(wait_until([&] { return view_->domain_entry->hasFocus(); }));
    // Domain, "Deep Scan", the filter, then the list.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_TRUE(view_->canvas->hasFocus());
    auto current = [&] {
        const auto at = view_->canvas->current_item();
        return at ? lines(*view_)[*at] : std::string("no current item");
    };
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view_->canvas, k, modifiers);
    };
    EXPECT_EQ(current(), "H ▼ domain Records");

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::string current;
        std::string clipboard; // after the key
    };
    const std::vector<Step> steps = {
        {Qt::Key_Down, Qt::NoModifier, "R0 example.test", ""},
        {Qt::Key_Down, Qt::NoModifier, "H ▼ A Records", ""},
        {Qt::Key_Space, Qt::NoModifier, "H ▶ A Records", ""}, // folds
        {Qt::Key_Down, Qt::NoModifier, "H ▼ SERVICE_A Records", ""},
        {Qt::Key_Down, Qt::NoModifier, "N (none)", ""},
        {Qt::Key_Up, Qt::NoModifier, "H ▼ SERVICE_A Records", ""},
        {Qt::Key_Up, Qt::NoModifier, "H ▶ A Records", ""},
        {Qt::Key_Return, Qt::NoModifier, "H ▼ A Records", ""}, // unfolds
        {Qt::Key_Left, Qt::NoModifier, "H ▶ A Records", ""},
        {Qt::Key_Right, Qt::NoModifier, "H ▼ A Records", ""},
        {Qt::Key_Down, Qt::NoModifier, "R0 192.0.2.10", ""},
        {Qt::Key_C, Qt::ControlModifier, "R0 192.0.2.10", "192.0.2.10"},
        {Qt::Key_Down, Qt::NoModifier, "R1 192.0.2.11", "192.0.2.10"},
        {Qt::Key_Enter, Qt::KeypadModifier, "R1 192.0.2.11", "192.0.2.11"},
        {Qt::Key_End, Qt::NoModifier, "R0 False", "192.0.2.11"},
        {Qt::Key_Space, Qt::NoModifier, "R0 False", "False"},
        {Qt::Key_Home, Qt::NoModifier, "H ▼ domain Records", "False"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "False"}, // somewhere further down
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        key(step.key, step.modifiers);
        if (!step.current.empty()) {
            EXPECT_EQ(current(), step.current);
        }
        EXPECT_EQ(app_.clip.content, step.clipboard);
    }
    EXPECT_GT(*view_->canvas->current_item(), 0u);

    // Re-filtering keeps the current item while it is shown, else moves it to
    // the nearest item that is.
    key(Qt::Key_Home);
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Down); // "R1 192.0.2.11"
    }
    ASSERT_EQ(current(), "R1 192.0.2.11");
    struct Refilter {
        QString filter;
        std::string current;
    };
    const std::vector<Refilter> refilters = {
        {"11", "R0 192.0.2.11"}, // still shown, now the first row
        {"10", "R0 192.0.2.10"}, // gone, and nothing after it: the row before
        {"zz", "N (none)"},      // gone, and its section has nothing left
        {"", "R0 192.0.2.10"},   // "(none)" gone: the first row after it
    };
    for (const auto& r : refilters) {
        SCOPED_TRACE(r.filter.toStdString());
        type_filter(r.filter);
        EXPECT_EQ(current(), r.current);
        const auto at = view_->canvas->current_item();
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(view_->canvas->items()[*at].key, "A");
    }
}

TEST_F(ResultsViewTest, CurrentItemStaysInViewWithAVisibleFocusFrame) {
    record::List many;
    for (int i = 0; i < 300; ++i) {
        many.push_back("192.0.2." + std::to_string(i));
    }
    view_->render(std::make_shared<const ResultsRecord>(ResultsRecord{{"A", Value(many)}}));
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    view_->canvas->setFocus();
    QTest::keyClick(view_->canvas, Qt::Key_End);
    const auto last = view_->canvas->item_rect(view_->canvas->items().size() - 1);
    const int top = view_->canvas->scroll_position();
    EXPECT_GE(last.top(), top);
    EXPECT_LE(last.bottom(), top + view_->canvas->viewport()->height());

    // The frame shows on the current row in both palettes: the row's pixels
    // differ from an unfocused row's drawn in the same colour.
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        app_.current = palette;
        view_->render(std::make_shared<const ResultsRecord>(ResultsRecord{{"A", Value(many)}}));
        view_->canvas->setFocus();
        QTest::keyClick(view_->canvas, Qt::Key_Home);
        QTest::keyClick(view_->canvas, Qt::Key_Down);
        QTest::keyClick(view_->canvas, Qt::Key_Down); // row 1 (odd)
        const int scroll = view_->canvas->scroll_position();
        const QImage shot = view_->canvas->viewport()->grab().toImage();
        const QRect focused = view_->canvas->item_rect(2).translated(0, -scroll);
        const QRect plain = view_->canvas->item_rect(4).translated(0, -scroll); // row 3 (odd)
        const QPoint corner(1, 1);
        EXPECT_NE(shot.pixelColor(focused.topLeft() + corner),
                  shot.pixelColor(plain.topLeft() + corner));
        EXPECT_EQ(shot.pixelColor(focused.topLeft() + corner), gui::qcolor(palette->fg));
    }
}

TEST_F(ResultsViewTest, WheelFractionsAddUpAndPixelDeltasScrollByPixels) {
    record::List many;
    for (int i = 0; i < 200; ++i) {
        many.push_back("192.0.2." + std::to_string(i));
    }
    view_->render(std::make_shared<const ResultsRecord>(ResultsRecord{{"A", Value(many)}}));
    QScrollBar* bar = view_->scrollbar;
    const int unit = view_->canvas->viewport()->height() / 10;
    struct Case {
        const char* name;
        std::vector<std::pair<QPoint, QPoint>> events; // (angle, pixels)
        int scrolled;                                  // pixels, positive downward
    };
    const std::vector<Case> cases = {
        {"half notches add up", {{{0, -60}, {}}, {{0, -60}, {}}}, unit},
        {"a quarter four times",
         {{{0, 30}, {}}, {{0, 30}, {}}, {{0, 30}, {}}, {{0, 30}, {}}},
         -unit},
        {"turning back starts afresh", {{{0, -90}, {}}, {{0, 60}, {}}, {{0, 60}, {}}}, -unit},
        {"a notch is a unit", {{{0, -120}, {}}}, unit},
        {"pixels from a touchpad", {{{0, -24}, {0, -7}}, {{0, -24}, {0, -5}}}, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(50 * unit);
        const int before = bar->value();
        for (const auto& [angle, pixels] : c.events) {
            const QPoint at = view_->canvas->viewport()->rect().center();
            QWheelEvent wheel(at, view_->canvas->viewport()->mapToGlobal(at), pixels, angle,
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view_->canvas->viewport(), &wheel);
        }
        EXPECT_EQ(bar->value() - before, c.scrolled);
        // What is left over goes with the direction: one notch up clears it.
        const QPoint at = view_->canvas->viewport()->rect().center();
        QWheelEvent reset(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_->canvas->viewport(), &reset);
    }
}

// What a screen reader finds in the list: every item a child, named as drawn,
// headers expanded or collapsed, rows with a "Copy" action, and the current
// item announced as it moves.
TEST_F(ResultsViewTest, AccessibilityTreeHoldsEveryItemAsDrawn) {
    view_->render(sample_record());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_->canvas);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), "Results");

    auto children = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < list->childCount(); ++i) {
            QAccessibleInterface* child = list->child(i);
            EXPECT_EQ(child->role(), QAccessible::ListItem);
            EXPECT_EQ(list->indexOfChild(child), i);
            EXPECT_EQ(child->parent(), list);
            names.push_back(child->text(QAccessible::Name).toStdString());
        }
        return names;
    };
    std::vector<std::string> drawn;
    for (const auto& item : view_->canvas->items()) {
        drawn.push_back(item.text.toStdString());
    }
    EXPECT_EQ(children(), drawn);
    EXPECT_EQ(children()[2], "\u25BC A Records");
    EXPECT_EQ(children()[6], "(none)");

    struct Expect {
        std::size_t index;
        bool expandable;
        QStringList actions;
    };
    for (const auto& e :
         std::vector<Expect>{{2, true, {QAccessibleActionInterface::toggleAction()}},
                             {3, false, {"Copy"}},
                             {6, false, {}}}) {
        SCOPED_TRACE(drawn[e.index]);
        QAccessibleInterface* child = list->child(static_cast<int>(e.index));
        EXPECT_EQ(static_cast<bool>(child->state().expandable), e.expandable);
        EXPECT_EQ(static_cast<bool>(child->state().expanded), e.expandable);
        EXPECT_TRUE(child->state().focusable);
        QAccessibleActionInterface* actions = child->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->actionNames(), e.actions);
    }

    // "Copy" copies as the button does; the header's action folds it.
    list->child(4)->actionInterface()->doAction("Copy");
    EXPECT_EQ(app_.clip.content, "192.0.2.11");
    list->child(2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QAccessibleInterface* folded = list->child(2);
    EXPECT_EQ(folded->text(QAccessible::Name), "\u25B6 A Records");
    EXPECT_TRUE(folded->state().collapsed);
    EXPECT_FALSE(folded->state().expanded);
    EXPECT_EQ(list->childCount(), static_cast<int>(view_->canvas->items().size()));

    // A failed scan: its message lines alone.
    view_->render(std::make_shared<const ResultsRecord>(
        ResultsRecord{{"ERROR", Value(List{"The DNS operation timed out."})}}));
    EXPECT_EQ(children(), std::vector<std::string>{"The DNS operation timed out."});
}

// The view announces a new current item as child i of the list (Qt's item
// views do so through the platform's bridge, which the offscreen platform has
// not); what a screen reader then asks must name that item and say it has
// the focus.
TEST_F(ResultsViewTest, TheCurrentItemIsTheFocusedChildAScreenReaderFinds) {
    view_->render(sample_record());
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_->canvas);
    view_->canvas->setFocus();
    QTest::keyClick(view_->canvas, Qt::Key_Home);
    QTest::keyClick(view_->canvas, Qt::Key_Down);
    ASSERT_NE(list->focusChild(), nullptr);
    EXPECT_EQ(list->indexOfChild(list->focusChild()), 1);
    EXPECT_EQ(list->focusChild()->text(QAccessible::Name), "example.test");
    EXPECT_TRUE(list->focusChild()->state().focused);
    EXPECT_TRUE(list->focusChild()->state().selected);
    EXPECT_FALSE(list->child(0)->state().focused);

    // Once the list has lost the focus, none of its items has it.
    view_->filter_entry->setFocus();
    EXPECT_EQ(list->focusChild(), nullptr);
    EXPECT_FALSE(list->child(1)->state().focused);
}

// Tab into the list, the first time and again later: the current item is the
// focused child and selected, as moving to it makes it. (That the item is
// announced after the list, so that a screen reader reads the item, needs
// the platform's bridge: the end-to-end run reads it through AT-SPI.)
TEST_F(ResultsViewTest, TabIntoTheListFocusesAndSelectsTheCurrentItem) {
    view_->render(sample_record());
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    // The domain field takes the focus 100 ms after start; let it, so that it
    // does not take it from the list below.
    QTest::qWait(150);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view_->canvas);
    for (const int expected : {0, 1}) {
        SCOPED_TRACE(expected);
        view_->filter_entry->setFocus();
        QTest::keyClick(view_->filter_entry, Qt::Key_Tab);
        ASSERT_TRUE(view_->canvas->hasFocus());
        ASSERT_NE(list->focusChild(), nullptr);
        EXPECT_EQ(list->indexOfChild(list->focusChild()), expected);
        EXPECT_TRUE(list->focusChild()->state().focused);
        EXPECT_TRUE(list->focusChild()->state().selected);
        // Coming back: the current item moved while the list had the focus,
        // and the selection is cleared meanwhile.
        QTest::keyClick(view_->canvas, Qt::Key_Down);
        view_->canvas->selectionModel()->clearSelection();
    }
}

TEST_F(ResultsViewTest, BusyDeepScanIsReportedAndDrawnDisabledInBothPalettes) {
    for (const gui::Palette* palette : {&gui::ThemeManager::DARK, &gui::ThemeManager::LIGHT}) {
        qApp->setStyleSheet(gui::ThemeManager::style_sheet(*palette));
        view_->set_busy(false);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view_->scan_button);
        EXPECT_FALSE(button->state().disabled);
        const QImage idle = view_->scan_button->grab().toImage();
        view_->set_busy(true);
        EXPECT_TRUE(button->state().disabled);
        EXPECT_NE(view_->scan_button->grab().toImage(), idle);
    }
    view_->set_busy(false);
    qApp->setStyleSheet(QString());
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
    EXPECT_TRUE(window->status->styleSheet().contains(gui::qstr(gui::DARK_GRADE_COLORS.fail)));
    EXPECT_EQ(window->text->toPlainText(), "");
    EXPECT_TRUE(window->text->isReadOnly());

    view_->show_spf_result(true, {"one", "two"});
    window = view_->spf_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text->toPlainText(), "- one\n- two\n");
    EXPECT_TRUE(window->status->styleSheet().contains(gui::qstr(gui::DARK_GRADE_COLORS.pass)));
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
