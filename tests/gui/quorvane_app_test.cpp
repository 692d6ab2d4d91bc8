// The controller: start-up state, scans through workers against the scripted
// loopback servers, the advanced tools and their warnings, the SPF test, the
// theme and the Export menu's state.

#include <unistd.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <stop_token>
#include <thread>

#include "dns/reports/spf.h"
#include "evidence/evidence.h"
#include "gui/advanced_tools_view.h"
#include "gui/footer_bar.h"
#include "gui/graded_table_model.h"
#include "gui/navigation_panel.h"
#include "gui/results_view.h"
#include "gui/widget_style.h"
#include "gui_test_support.h"
#include "scan/steps.h"
#include "support/dns_test_world.h"
#include "support/fixtures.h"

namespace quorvane::testing {
namespace {

using gui::QuorvaneApp;
using record::ResultsRecord;
using record::Value;

// Reads the four export actions in one fixed order (zone, JSON, CSV, copy), so a single vector
// comparison checks them together and a mismatch shows by its position which action is wrong.
std::vector<bool> export_states(const gui::MainWindow& app) {
    std::vector<bool> states;
    for (QAction* action : {app.export_zone_action(), app.export_json_action(),
                            app.export_csv_action(), app.copy_all_action()}) {
        states.push_back(action->isEnabled());
    }
    return states;
}

// These two must have one entry for each action export_states reads. An action added there makes
// the comparisons against them fail by length, whatever its state.
const std::vector<bool> ALL_ENABLED{true, true, true, true};
const std::vector<bool> ALL_DISABLED{false, false, false, false};

std::string footer_text(const gui::MainWindow& app) {
    return app.footer()->right_label->text().toStdString();
}

// Finds the title wherever the report put it: a graded report has its own title label beside the
// table, a plain one has its title as the first output label. The table's isHidden is asked
// instead of isVisible, since isVisible is also false when the whole tools view is behind the
// results view. With no labels yet the answer is an empty string, so a polling wait can call this
// before any report has shown.
std::string report_title(const gui::MainWindow& app) {
    if (!app.advanced_view()->report_table->isHidden()) {
        return app.advanced_view()->report_title->text().toStdString();
    }
    const auto labels = app.advanced_view()->output_labels();
    return labels.empty() ? "" : labels.front()->text().toStdString();
}

// Takes the record by value and moves it into a shared pointer to const, the form set_results is
// given in these tests, so a test can write the record as a literal in the call.
std::shared_ptr<const ResultsRecord> record_of(ResultsRecord r) {
    return std::make_shared<const ResultsRecord>(std::move(r));
}

// A window stand-in: records what the controller asks it to show.
class FakeView final : public gui::AppView {
public:
    void show_view(const std::string& name) override { calls.push_back("view " + name); }
    // The footer is kept as its latest text and left out of the call log. It holds changing parts
    // such as the scan time, which would spoil the exact comparison of call sequences.
    void set_footer_text(const std::string& text) override { footer = text; }
    void set_export_enabled(bool on) override { calls.push_back(on ? "export on" : "export off"); }
    void set_save_report_enabled(bool on) override {
        calls.push_back(on ? "save report on" : "save report off");
    }
    void set_scan_busy(bool busy) override { calls.push_back(busy ? "busy" : "idle"); }
    void set_scan_progress(int done, int total) override {
        calls.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
    }
    void show_results(std::shared_ptr<const ResultsRecord> results) override {
        calls.push_back("results " + std::to_string(results->size()));
    }
    void show_scan_note(const std::string& note) override { calls.push_back("note " + note); }
    // Logs the verdict and drops the messages, so a test with this view can check pass or fail but
    // not the wording.
    void show_spf_result(bool pass, const std::vector<std::string>&) override {
        calls.push_back(pass ? "spf pass" : "spf fail");
    }
    void show_report(const gui::GradedReport& report) override {
        // Takes the first line as the report's name in the log, so a report shown through this
        // view must have at least one line.
        calls.push_back("report " + report.lines.front());
    }
    std::string dkim_selectors() const override { return selectors; }

    // The calls in the order they came. Tests compare the whole vector, so an extra, lacking or
    // reordered call fails them; clearing it starts a new stretch to check.
    std::vector<std::string> calls;
    std::string footer;
    std::string selectors;
};

// The controller alone, attached to a fake window: its commands show their
// effects through the view, and it makes no widget of its own.
TEST(QuorvaneAppWithoutWidgetsTest, CommandsShowThroughTheViewAndMakeNoWidget) {
    // This test builds no TestApp, so it calls test_app() itself before it touches anything of Qt.
    test_app();
    DnsTestWorld world;
    auto services = test_services(world.options());
    // The test keeps its own pointer to the dialogs, so it can read the boxes shown after the
    // services have gone to the controller.
    auto dialogs = std::make_shared<FakeDialogs>();
    services.dialogs = dialogs;
    services.clipboard = std::make_shared<FakeClipboard>();
    // A scripted scan that asks no server: one progress call and a record with one field. They
    // appear below as "progress 1/2" and "results 1".
    services.scan = [](const std::string& domain, const scan::ProgressCallback& progress,
                       std::stop_token) {
        progress(1, 2);
        return ResultsRecord{{"domain", Value(domain)}};
    };
    // Counted before the controller is made and compared after a scan, a refused check and a
    // report, so a widget that any of these left behind would show as a difference.
    const auto widgets_before = QApplication::allWidgets().size();
    QuorvaneApp app(services);
    FakeView view;
    app.attach(view);

    app.start_scan("  example.test ");
    // The progress of 1/1 is the last call of an installation, so waiting for it means the whole
    // sequence is in the log. The emptiness test comes first because back() on an empty vector is
    // undefined.
    ASSERT_TRUE(
        wait_until([&] { return !view.calls.empty() && view.calls.back() == "progress 1/1"; }));
    // The order is the contract: the old exports go off and the note is cleared before the view
    // turns busy, and the record is shown before export comes on and the view goes idle. Progress
    // runs from 0/1 at the start, through the scan's own 1/2, to 1/1 at the end.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"view dns", "export off", "note ", "busy",
                                                    "progress 0/1", "progress 1/2", "results 1",
                                                    "export on", "idle", "progress 1/1"}));
    EXPECT_NE(view.footer.find("Last scan: "), std::string::npos);
    EXPECT_EQ(app.latest_domain, "example.test");

    // DKIM Scan reads the view's selectors and refuses a bad one up front.
    view.calls.clear();
    // The underscore makes this selector invalid. The check is refused before it reaches the view,
    // which is why the call log must still be empty after the box.
    view.selectors = "my_key";
    app.run_check("dkim");
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    EXPECT_EQ(dialogs->boxes[0].title, "Invalid Selector");
    EXPECT_TRUE(view.calls.empty());

    app.run_report("Quick Tool",
                   [](const dns::DNSCore&) { return std::vector<std::string>{"=== Quick ==="}; });
    ASSERT_TRUE(wait_until([&] { return !app.report_running(); }));
    // The report is handed over first, then saving is enabled, and the tools view comes forward
    // last, so it appears with its content already in place.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"report === Quick ===", "save report on",
                                                    "view advanced"}));
    EXPECT_EQ(QApplication::allWidgets().size(), widgets_before);

    // Detached, the commands still run and show nowhere.
    app.detach(view);
    view.calls.clear();
    app.show_view("dns");
    EXPECT_TRUE(view.calls.empty());
}

// Checks the window before any command has run. Later tests rest on this state: the 900 by 700
// size, exports off, an empty record and the dark theme.
TEST(QuorvaneAppTest, StartsWithItsWindowMenuAndEmptyState) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;

    EXPECT_EQ(win.root()->windowTitle(), "Quorvane Analysis Tool");
    EXPECT_EQ(win.root()->size(), QSize(900, 700));
    EXPECT_TRUE(win.root()->isVisible());

    // Menus with their mnemonics, in order; Export's entries at 0, 1, 2 and 4,
    // then Save Report… at 6 and Save Report with Evidence… at 7, disabled
    // until a report is shown.
    QStringList menus;
    for (QAction* menu : win.root()->menuBar()->actions()) {
        menus << menu->text();
    }
    EXPECT_EQ(menus, QStringList({"&File", "&View", "&Export", "&Help"}));
    const auto entries = win.export_menu()->actions();
    ASSERT_EQ(entries.size(), 8);
    EXPECT_TRUE(entries[3]->isSeparator());
    EXPECT_TRUE(entries[5]->isSeparator());
    EXPECT_EQ(entries[6], win.save_report_action());
    EXPECT_FALSE(win.save_report_action()->isEnabled());
    EXPECT_EQ(entries[7], win.save_evidence_action());
    EXPECT_FALSE(win.save_evidence_action()->isEnabled());
    // Compares pointers, not texts: the accessors must return the very actions that sit in the
    // menu, or a test that reads or triggers them would not exercise what the user clicks.
    // Positions 3 and 5 are the separators.
    EXPECT_EQ((std::vector<QAction*>{win.export_zone_action(), win.export_json_action(),
                                     win.export_csv_action(), win.copy_all_action()}),
              (std::vector<QAction*>{entries[0], entries[1], entries[2], entries[4]}));
    QStringList texts;
    for (int i : {0, 1, 2, 4}) {
        // The ampersand marks the mnemonic letter. Removing it lets the wording be checked without
        // fixing which letter is chosen.
        texts << entries[i]->text().remove('&');
    }
    EXPECT_EQ(texts,
              QStringList({"Export Zone File", "Export JSON", "Export CSV", "Copy All Results"}));
    EXPECT_EQ(export_states(win), ALL_DISABLED);
    EXPECT_EQ(win.exit_action()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    EXPECT_EQ(footer_text(win), "");
    EXPECT_EQ(win.footer()->left_label->text(), "Quorvane Analysis Tool");
    EXPECT_EQ(app.theme.current(), "dark");
    // Compares addresses, so palette() has to return a reference to the shared palette object; an
    // equal copy would fail here.
    EXPECT_EQ(&app.palette(), &gui::ThemeManager::DARK);
    EXPECT_TRUE(win.results_view()->isVisible());
    EXPECT_FALSE(win.advanced_view()->isVisible());
    // Before any scan the record is empty but not null, so it can be dereferenced without a check.
    // The scan time, by contrast, has no value at all until a scan ends.
    EXPECT_TRUE(app.latest_results->empty());
    EXPECT_FALSE(app.last_scan_time.has_value());

    // Screen readers and accessibility-based tools find every control.
    EXPECT_EQ(win.results_view()->domain_entry->accessibleName(), "Domain");
    EXPECT_EQ(win.results_view()->filter_entry->accessibleName(), "Filter");
    // findChildren searches the whole widget tree, so buttons of the hidden tools view are covered
    // too. The button's text is printed to tell which one has no name.
    for (QPushButton* button : win.root()->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
    }
}

// The information box is split at its newlines to check single lines. The count of six also fixes
// the two lines whose wording is not compared, at positions 2 and 4.
TEST(QuorvaneAppTest, AboutBoxNamesTheVersion) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    t.window->about_action()->trigger();
    ASSERT_EQ(t.dialogs->boxes.size(), 1u);
    const ShownBox& box = t.dialogs->boxes[0];
    EXPECT_EQ(box.kind, "information");
    EXPECT_EQ(box.title, "About Quorvane Analysis Tool");
    std::vector<std::string> lines;
    std::istringstream text(box.text);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Quorvane Analysis Tool");
    EXPECT_EQ(lines[1], "Version 1.0.0");
    EXPECT_EQ(lines[3], "");
    // The escape is a non-breaking hyphen, which keeps the word from being split at a line end. A
    // plain hyphen in the text would fail this comparison.
    EXPECT_EQ(lines[5], "A high\u2011performance DNS analysis engine.");
}

// Runs the start-up once for each icon file: a good one sets the icon, an absent one is passed
// over without a word, and one that exists but can't be read as an icon prints a line to the
// console while the window still opens.
TEST(QuorvaneAppTest, IconFromFileWhenUsableSilentWhenMissing) {
    const auto dir = std::filesystem::temp_directory_path() / "quorvane-icon-test";
    std::filesystem::create_directories(dir);
    // Overwriting is allowed because the directory has a fixed name: a copy left by a run that
    // ended early would otherwise make copy_file throw.
    std::filesystem::copy_file(QUORVANE_ICON_FILE, dir / "app.ico",
                               std::filesystem::copy_options::overwrite_existing);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the application reads it.
    std::ofstream(dir / "broken.ico") << "not an icon";

    struct Case {
        std::string file;
        bool icon;
        // Empty means that nothing at all may be printed, not that any text will do.
        std::string printed_prefix;
    };
    const std::vector<Case> cases = {
        {"app.ico", true, ""},
        {"missing.ico", false, ""},
        {"broken.ico", false, "Icon load failed: "},
    };
    DnsTestWorld world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::ostringstream console;
        auto services = test_services(world.options());
        services.icon_path = dir / c.file;
        services.console = &console;
        TestApp t(services);
        EXPECT_EQ(!t.root->windowIcon().isNull(), c.icon);
        if (c.printed_prefix.empty()) {
            EXPECT_EQ(console.str(), "");
        } else {
            // rfind with position 0 can match only at the start, so this is a starts-with test
            // that doesn't search the rest of the text.
            EXPECT_EQ(console.str().rfind(c.printed_prefix, 0), 0u) << console.str();
            // The 1 stands for the final newline. The prefix has 18 characters, so the text must
            // have at least 20, which leaves room for a reason of one character or more.
            EXPECT_GT(console.str().size(), c.printed_prefix.size() + 1);
            EXPECT_EQ(console.str().back(), '\n');
        }
    }
    std::filesystem::remove_all(dir);
}

// Follows one real scan against the scripted servers from the call to the installed record. The
// state is checked twice: straight after start_scan, before the worker's results are in, and again
// once the view is no longer busy.
TEST(QuorvaneAppTest, ScanRunsOnAWorkerAndInstallsItsRecordWithoutSwitchingViews) {
    DnsTestWorld world;
    world.primary1.on("example.test", "A", {.answer = {"example.test. 300 IN A 192.0.2.10"}});
    auto services = test_services(world.options());
    // The two readings are the start and the end of the scan: 12.5 - 10.0 gives 2.5, which the
    // footer below shows as "2.50s".
    services.clock = scripted_clock({10.0, 12.5});
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    const std::string servers = world.primary1.endpoint() + ", " + world.primary2.endpoint();

    std::vector<std::pair<int, int>> progress;
    QProgressBar* bar = win.results_view()->progress;
    // The maximum is stored with each value because 1 of 15 and 1 of 1 have the same value. Qt
    // sends valueChanged only when the value really changes, so setting the bar to the value it
    // already has adds no entry.
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { progress.emplace_back(value, bar->maximum()); });

    app.start_scan("  Example.Test ");
    // No wait comes before these checks: start_scan must have locked the controls, turned export
    // off and emptied the old record by the time it returns. Otherwise a second scan or an export
    // of old data could slip in.
    EXPECT_TRUE(win.results_view()->busy());
    EXPECT_FALSE(win.results_view()->scan_button->isEnabled());
    EXPECT_FALSE(win.results_view()->domain_entry->isEnabled());
    EXPECT_EQ(export_states(win), ALL_DISABLED);
    // The spaces are stripped but the typed capitals are kept here. The lower-case form appears in
    // the record's own "domain" field, checked below.
    EXPECT_EQ(app.latest_domain, "Example.Test");
    EXPECT_TRUE(app.latest_results->empty());
    EXPECT_EQ(footer_text(win), "v1.0.0 | DNS: " + servers);
    EXPECT_EQ(bar->maximum(), 1);
    EXPECT_EQ(bar->value(), 0);

    // A tool's report brings the tools view forward during the scan; the
    // installation leaves it there.
    app.show_view("advanced");
    ASSERT_TRUE(wait_until([&] { return !win.results_view()->busy(); }));

    EXPECT_EQ(footer_text(win), "v1.0.0 | Last scan: 2.50s | DNS: " + servers);
    EXPECT_EQ(export_states(win), ALL_ENABLED);
    EXPECT_TRUE(win.results_view()->scan_button->isEnabled());
    EXPECT_TRUE(win.advanced_view()->isVisible());
    EXPECT_FALSE(win.results_view()->isVisible());
    // The domain comes first and fifteen more fields follow, as many as the steps the progress bar
    // counts below.
    ASSERT_EQ(app.latest_results->size(), 16u);
    EXPECT_EQ(app.latest_results->front().value, Value("example.test"));
    EXPECT_EQ(*record::map_find(*app.latest_results, "A"), Value(record::List{"192.0.2.10"}));
    // The addresses must match: the view and the controller share one record, so what is exported
    // can't differ from what is shown.
    EXPECT_EQ(&win.results_view()->current_results(), app.latest_results.get());
    EXPECT_EQ(app.last_scan_time, 2.5);

    std::vector<std::pair<int, int>> expected;
    for (int step = 1; step <= 15; ++step) {
        expected.emplace_back(step, 15);
    }
    // After step 15 of 15 the installation sets the bar to 1 of 1, its finished state, which gives
    // sixteen entries in all.
    expected.emplace_back(1, 1);
    EXPECT_EQ(progress, expected);
    EXPECT_TRUE(t.dialogs->boxes.empty());
}

// A lookup failure is data, not an exception: the scan returns a record whose single field is
// "ERROR". It takes the normal path, so exports come on, the footer gets its time and no box
// opens. A scan that throws is a different path, with its own test.
TEST(QuorvaneAppTest, ErrorRecordOfAFailedLookupIsInstalledLikeAnyOther) {
    DnsTestWorld world;
    // The failure is scripted on both primaries and on the fallback, so trying another of these
    // servers after the first failure gives no better answer.
    for (auto* server : {&world.primary1, &world.primary2, &world.fallback}) {
        server->on("broken.test", "A", {.action = Action::ServFail});
    }
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    app.start_scan("broken.test");
    ASSERT_TRUE(wait_until([&] { return !win.results_view()->busy(); }));

    ASSERT_EQ(app.latest_results->size(), 1u);
    EXPECT_EQ(app.latest_results->front().key, "ERROR");
    EXPECT_EQ(export_states(win), ALL_ENABLED);
    EXPECT_NE(footer_text(win).find("Last scan: "), std::string::npos);
    const auto& items = win.results_view()->canvas->items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, gui::ResultsList::Item::Kind::Error);
    EXPECT_TRUE(t.dialogs->boxes.empty());

    // The SPF test finds nothing; the reverse report runs on the record.
    app.run_check("spf-test");
    ASSERT_TRUE(wait_until([&] { return !app.window_running(); }));
    ASSERT_NE(win.results_view()->spf_window(), nullptr);
    EXPECT_EQ(win.results_view()->spf_window()->text->toPlainText(), "- No SPF record found.\n");
    app.run_check("reverse");
    EXPECT_TRUE(wait_until([&] { return report_title(win) == "=== Reverse DNS Report ==="; }));
}

// The domain field takes what the command line takes: a name the check
// refuses is never asked about, its reason (the text made printable) shown
// inline where a failed scan's error shows, with no box; a URL or a mail
// address is scanned by its host or its domain, said on the line under the
// field.
TEST(QuorvaneAppTest, TheDomainFieldRefusesInlineAndSaysWhatAUrlScans) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    gui::ResultsView& results = *win.results_view();
    struct Case {
        std::string typed;
        std::string error;
    };
    // The second name holds the escape character, hexadecimal 1b, which is 27 in decimal and is
    // therefore shown as \027, so the message can't send a control sequence on. The last one has a
    // label of 64 letters, one more than the 63 allowed.
    for (const Case& c : std::vector<Case>{
             {"exa mple.test", "'exa mple.test' is not a domain to scan: it holds a space"},
             {"exa\x1b[2Jmple.test",
              "'exa\\027[2Jmple.test' is not a domain to scan: it holds a control character"},
             {"192.0.2.1",
              "'192.0.2.1' is not a domain to scan: it is an IP address, not a domain name"},
             {std::string(64, 'a') + ".test", "'" + std::string(64, 'a') +
                                                  ".test' is not a domain to scan: a label is "
                                                  "longer than 63 octets"},
         }) {
        SCOPED_TRACE(c.error);
        app.start_scan(c.typed);
        EXPECT_FALSE(results.busy());
        const auto& items = results.canvas->items();
        // Each refusal replaces the one before, so there is one item on every turn of the loop
        // instead of a growing list.
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].kind, gui::ResultsList::Item::Kind::Error);
        EXPECT_EQ(items[0].text.toStdString(), c.error);
        EXPECT_TRUE(results.domain_note->isHidden());
        // A refused name leaves no trace in the controller's state, so the domain tools still have
        // no domain to run on.
        EXPECT_EQ(app.latest_domain, "");
        EXPECT_TRUE(app.latest_results->empty());
        EXPECT_EQ(export_states(win), ALL_DISABLED);
    }
    EXPECT_TRUE(t.dialogs->boxes.empty());
    // A question sent by mistake would arrive from a worker a little later. The pause gives it
    // time to reach a server before the logs are checked for being empty.
    QTest::qWait(50);
    for (const auto* server : {&world.primary1, &world.primary2, &world.fallback, &world.root}) {
        EXPECT_TRUE(server->queries().empty());
    }

    app.start_scan("https://Web.Test/login");
    EXPECT_EQ(app.latest_domain, "Web.Test");
    EXPECT_FALSE(results.domain_note->isHidden());
    EXPECT_EQ(results.domain_note->text().toStdString(),
              "Scanning Web.Test, the host of the URL 'https://Web.Test/login'");
    ASSERT_TRUE(wait_until([&] { return !results.busy(); }));
    // The host keeps its capitals in latest_domain and in the note, while the record and the
    // question sent to the server use the lower-case form.
    EXPECT_EQ(app.latest_results->front().value, Value("web.test"));
    EXPECT_EQ(world.primary1.count("web.test", "A"), 1u);

    // A plain name says nothing more.
    app.start_scan("bücher.test");
    // The name is stored in its ASCII form, the one DNS is asked with. This conversion is not
    // announced: the note is for input where only a part of the text was scanned.
    EXPECT_EQ(app.latest_domain, "xn--bcher-kva.test");
    EXPECT_TRUE(results.domain_note->isHidden());
    ASSERT_TRUE(wait_until([&] { return !results.busy(); }));
}

// A first scan succeeds so that there are rows, a footer time and a record to lose; the second
// throws. The record and the time go, while the rows stay on screen, so the test tells apart what
// is displayed and what can be exported.
TEST(QuorvaneAppTest, ScanThatThrowsShowsTheErrorEndsBusyAndKeepsTheRows) {
    DnsTestWorld world;
    // The test thread sets the flag and the worker reads it, hence the atomic. The closure shares
    // ownership, so the flag lives as long as the scan function does.
    auto fail = std::make_shared<std::atomic<bool>>(false);
    auto services = test_services(world.options());
    services.scan = [fail](const std::string& domain, const scan::ProgressCallback& progress,
                           std::stop_token) {
        if (*fail) {
            // One step is reported before the throw, so the bar has a known place to stop at: it
            // must still be at 1 after the failure.
            progress(1, 15);
            throw std::runtime_error("resolver configuration vanished");
        }
        return ResultsRecord{{"domain", Value(domain)}, {"A", Value(record::List{"192.0.2.1"})}};
    };
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    app.start_scan("first.test");
    ASSERT_TRUE(wait_until([&] { return !win.results_view()->busy(); }));
    const std::string footer_before = footer_text(win);
    const auto rows_before = win.results_view()->canvas->items().size();
    ASSERT_GT(rows_before, 0u);

    *fail = true;
    app.start_scan("second.test");
    // Taken while the second scan runs. After the failure the footer must equal this text and not
    // footer_before, so the first scan's time can't be read as belonging to the second domain.
    const std::string footer_scanning = footer_text(win);
    ASSERT_TRUE(wait_until([&] { return !win.results_view()->busy(); }));

    EXPECT_EQ(t.dialogs->boxes,
              (std::vector<ShownBox>{
                  {"error", "Error", "Scan failed: resolver configuration vanished"}}));
    // The rows on screen still belong to first.test, but the record was emptied when the second
    // scan started. That keeps export off and stops the old data from being saved under the new
    // domain.
    EXPECT_TRUE(app.latest_results->empty());
    EXPECT_FALSE(app.last_scan_time.has_value());
    EXPECT_EQ(app.latest_domain, "second.test");
    EXPECT_EQ(footer_text(win), footer_scanning);
    EXPECT_NE(footer_text(win), footer_before);
    EXPECT_EQ(export_states(win), ALL_DISABLED);
    EXPECT_EQ(win.results_view()->canvas->items().size(), rows_before);
    EXPECT_EQ(win.results_view()->progress->value(), 1);

    // The domain is kept: the domain tools run, the record tools warn.
    t.dialogs->boxes.clear();
    app.run_check("spf-test");
    app.run_check("reverse");
    // The DNSSEC report needs just a domain, and the failed scan left second.test as the latest
    // one. The exact list of two boxes shows that it gave no warning, while the two checks before
    // it did.
    app.run_check("dnssec");
    EXPECT_EQ(t.dialogs->boxes,
              (std::vector<ShownBox>{{"warning", "No Data", "Run a scan first."},
                                     {"warning", "No Data", "Run a scan first."}}));
    EXPECT_TRUE(
        wait_until([&] { return report_title(win) == "=== DNSSEC Report for second.test ==="; }));
    app.run_check("dnssec-chain");
    EXPECT_TRUE(wait_until(
        [&] { return report_title(win) == "=== DNSSEC Validation for second.test ==="; }));
}

// The warning's title tells which input a command lacks: "No Data" for one that reads the scan
// record, "No Domain" for one that needs only a name. The text is the same for both, as one scan
// supplies both.
TEST(QuorvaneAppTest, CommandsWithoutDataWarnAndStartNothing) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    // Wraps a check's id in a command to be run later, so the loop can clear the boxes before each
    // one. The id is captured by value, since the parameter is gone by the time the command runs.
    const auto check = [&app](const char* id) { return [&app, id] { app.run_check(id); }; };
    const std::vector<std::pair<std::function<void()>, std::string>> commands = {
        {check("spf-test"), "No Data"},
        {check("spf-deep"), "No Domain"},
        {check("dmarc"), "No Domain"},
        {check("dkim"), "No Domain"},
        {check("reverse"), "No Data"},
        {check("dnssec"), "No Domain"},
        {check("dnssec-chain"), "No Domain"},
        {check("summary"), "No Domain"},
        {[&app] { app.export_zone(); }, "No Data"},
        {[&app] { app.export_json(); }, "No Data"},
        {[&app] { app.export_csv(); }, "No Data"},
        {[&app] { app.copy_all(); }, "No Data"},
    };
    for (const auto& [command, title] : commands) {
        // Clearing on each turn makes the comparison below mean exactly one box for this command,
        // not one somewhere in a growing list.
        t.dialogs->boxes.clear();
        command();
        EXPECT_EQ(t.dialogs->boxes,
                  (std::vector<ShownBox>{{"warning", title, "Run a scan first."}}))
            << title;
    }
    // The exports test for data before they ask where to save, so the user is never sent through a
    // file dialog for nothing.
    EXPECT_TRUE(t.dialogs->save_requests.empty());

    t.dialogs->boxes.clear();
    // Spaces alone are stripped to an empty name, which gets its own warning instead of the inline
    // refusal that a malformed name gets.
    app.start_scan("   ");
    EXPECT_EQ(t.dialogs->boxes, (std::vector<ShownBox>{
                                    {"warning", "Input Required", "Please enter a domain name."}}));
    EXPECT_FALSE(win.results_view()->busy());
    EXPECT_EQ(footer_text(win), "");
    QTest::qWait(50);
    EXPECT_TRUE(world.primary1.queries().empty());
}

// While a scan runs, the old record is gone and the new one is not in yet, but the domain is
// already known. Checks that need the record must therefore warn, and those that need only the
// domain must run beside the scan.
TEST(QuorvaneAppTest, DuringAScanRecordToolsWarnAndDomainToolsRun) {
    DnsTestWorld world;
    auto gate = std::make_shared<Gate>();
    auto services = test_services(world.options());
    services.scan = [gate](const std::string& domain, const scan::ProgressCallback&,
                           std::stop_token) {
        gate->wait();
        return ResultsRecord{{"domain", Value(domain)}};
    };
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    // Opens the gate however the test ends. A failed ASSERT returns at once and would leave the
    // worker waiting for good. It is declared after the TestApp, so it is destroyed first and the
    // worker is free before the application is taken down.
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->open(); }
    } open_at_end{gate};

    app.start_scan("example.test");
    app.run_check("spf-test");
    app.run_check("reverse");
    EXPECT_EQ(t.dialogs->boxes,
              (std::vector<ShownBox>{{"warning", "No Data", "Run a scan first."},
                                     {"warning", "No Data", "Run a scan first."}}));
    app.run_check("dmarc");
    EXPECT_TRUE(
        wait_until([&] { return report_title(win) == "=== DMARC Report for example.test ==="; }));
    EXPECT_TRUE(win.advanced_view()->isVisible());
    // The report arrived with the scan still held at the gate, so a tool's end must not clear the
    // scan's busy state.
    EXPECT_TRUE(win.results_view()->busy());

    gate->open();
    ASSERT_TRUE(wait_until([&] { return !win.results_view()->busy(); }));
    // Installed in the hidden results view.
    EXPECT_TRUE(win.advanced_view()->isVisible());
    EXPECT_FALSE(win.results_view()->canvas->items().empty());
}

// ---- the tools view answers the last request ----------------------------------

TEST(QuorvaneAppTest, ToolStartedLastIsShownAndTheOneItReplacedStopsAsking) {
    // The SPF walk is slow: its first answer comes late and names an include
    // it would ask next. DKIM, started meanwhile, answers at once.
    DnsTestWorld world;
    // Both primaries get the same slow answer, so it doesn't matter which of them the walk asks.
    for (auto* server : {&world.primary1, &world.primary2}) {
        server->on(
            "example.test", "TXT",
            {.answer = {"example.test. 300 IN TXT \"v=spf1 include:_spf.example.test -all\""},
             .delay = std::chrono::milliseconds(400)});
    }
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    app.set_results("example.test", record_of({{"domain", Value("example.test")}}), 1.0);

    app.run_check("spf-deep");
    // Waits until the question has reached the server, so the walk is truly in flight when DKIM
    // replaces it. Without this the walk might be stopped before it had asked anything, and the
    // test would prove little.
    ASSERT_TRUE(wait_until([&] { return world.primary1.count("example.test", "TXT") > 0; }));
    EXPECT_TRUE(app.report_running());
    app.run_check("dkim");
    ASSERT_TRUE(wait_until(
        [&] { return report_title(win) == "=== DKIM Scan Results for example.test ==="; }));
    EXPECT_FALSE(app.report_running());
    EXPECT_TRUE(win.advanced_view()->isVisible());

    // Long past the late answer: the walk asked nothing more and showed nothing.
    QTest::qWait(800);
    EXPECT_EQ(world.primary1.count("_spf.example.test"), 0u);
    EXPECT_EQ(world.primary2.count("_spf.example.test"), 0u);
    EXPECT_EQ(report_title(win), "=== DKIM Scan Results for example.test ===");
    EXPECT_TRUE(t.dialogs->boxes.empty());
}

// With every group open, every tool button fits the 900 by 700 window at its
// full height.
TEST(QuorvaneAppTest, EveryToolFitsTheWindowWithEveryGroupOpen) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    gui::MainWindow& win = *t.window;
    // Lets pending layout and resize events run, since the heights and positions below are read
    // from the laid-out widgets.
    QApplication::processEvents();
    ASSERT_EQ(win.root()->size(), QSize(900, 700));
    for (const auto& [id, button] : win.nav_panel()->tool_buttons) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(button->isVisible());
        // A crowded layout can squeeze a button below the height its text needs. The first check
        // catches that; the second maps the button's bottom edge into the panel's coordinates to
        // catch one that runs past the panel's end.
        EXPECT_GE(button->height(), button->sizeHint().height());
        EXPECT_LE(button->mapTo(win.nav_panel(), QPoint(0, button->height())).y(),
                  win.nav_panel()->height());
    }
}

// The Email Security Summary in the tools view: a table row per check, its
// grade's word on a badge; a check whose lookups go unanswered is an ERROR
// row, not an absence. At the window's 900 by 700 nothing scrolls sideways.
TEST(QuorvaneAppTest, EmailSecuritySummaryShowsATableOfGradedChecks) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    const std::string d = "mail.test";
    world.primary1.on(d, "TXT", {.answer = {d + ". 300 IN TXT \"v=spf1 -all\""}});
    world.primary1.on("mta-sts." + d, "*", {.action = Action::NxDomain});
    // Silence from both primaries leaves the CAA check without any answer. That has to be graded
    // ERROR, since an unanswered lookup doesn't show that the record is absent.
    for (auto* server : {&world.primary1, &world.primary2}) {
        server->on(d, "CAA", {.action = Action::NoReply});
    }
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    // Installs a record directly, so the summary has its domain without a scan and the servers get
    // the questions of the summary alone.
    app.set_results(d, record_of({{"domain", Value(d)}}), 1.0);
    app.theme.toggle_theme(); // the light palette
    app.run_check("summary");
    ASSERT_TRUE(wait_until(
        [&] { return report_title(win) == "=== Email Security Summary for mail.test ==="; },
        20000));
    EXPECT_TRUE(win.advanced_view()->isVisible());
    EXPECT_EQ(win.root()->size(), QSize(900, 700));
    QApplication::processEvents();

    const gui::GradedTableView& table = *win.advanced_view()->report_table;
    const gui::GradedTableModel& model = *table.table();
    ASSERT_EQ(model.rowCount(), 8);
    std::map<std::string, std::string> grade_of_check;
    for (int r = 0; r < model.rowCount(); ++r) {
        const std::string check = model.index(r, 0).data().toString().toStdString();
        const std::string word = model.index(r, 1).data().toString().toStdString();
        grade_of_check[check] = word;
        // The row copies as the command line prints it.
        EXPECT_EQ(model.index(r, 0).data(gui::GradedTableModel::CopyTextRole).toString(),
                  QString::fromStdString(check + ": " + word + " \u2014 ") +
                      model.index(r, 2).data().toString());
    }
    EXPECT_EQ(grade_of_check["SPF"], "PASS");
    EXPECT_EQ(grade_of_check["CAA"], "ERROR");
    // The map would merge two rows with the same check name, so eight keys out of eight rows also
    // shows that no check is listed twice.
    EXPECT_EQ(grade_of_check.size(), 8u);
    EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    // A hidden scroll bar alone could hide cut-off columns, so the summed width of the columns is
    // also compared with the width available.
    EXPECT_LE(table.header()->length(), table.viewport()->width());
    EXPECT_TRUE(t.dialogs->boxes.empty());
}

// The user's profile grades the desktop's table: a level it lowers shows in
// the summary's row; a profile that can't be used is named once in a warning
// box and the default grades.
TEST(QuorvaneAppTest, TheUsersProfileGradesTheTableAndABadOneIsNamedOnce) {
    DnsTestWorld world;
    world.time_scale = DnsTestWorld::SHORT;
    const std::string d = "mail.test";
    world.primary1.on(d, "TXT", {.answer = {d + ". 300 IN TXT \"v=spf1 -all\""}});
    world.primary1.on("mta-sts." + d, "*", {.action = Action::NxDomain});
    // Runs one whole application per profile text and returns the grade word of the SPF row, or a
    // text that no grade equals when there is no such row. The boxes are copied out through the
    // reference because the dialogs belong to the application, which ends with the call.
    const auto spf_grade = [&](const std::string& profile_text, std::vector<ShownBox>& boxes) {
        // Declared before the application and so destroyed after it: the file exists for as long
        // as the profile might be read.
        const TempFile profile = TempFile::with(profile_text);
        auto services = test_services(world.options());
        services.profile_path = profile.path();
        TestApp t(std::move(services));
        t.app->set_results(d, record_of({{"domain", Value(d)}}), 1.0);
        t.app->run_check("summary");
        EXPECT_TRUE(wait_until(
            [&] {
                return report_title(*t.window) == "=== Email Security Summary for mail.test ===";
            },
            20000));
        QApplication::processEvents();
        const gui::GradedTableModel& model = *t.window->advanced_view()->report_table->table();
        boxes = t.dialogs->boxes;
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.index(r, 0).data().toString() == "SPF") {
                return model.index(r, 1).data().toString().toStdString();
            }
        }
        return std::string("(no SPF row)");
    };
    std::vector<ShownBox> boxes;
    // The domain publishes "v=spf1 -all", which the default profile grades PASS, as the second
    // call shows. Lowering this one level turns the same answer into WARN, so the difference comes
    // from the profile alone.
    EXPECT_EQ(spf_grade(R"({"levels": {"SPF_REFUSES_UNLISTED": "WARN"}})", boxes), "WARN");
    EXPECT_TRUE(boxes.empty());
    // "LOUD" is no level word. The profile is dropped and the default grades, so the row goes back
    // to PASS and the one box says why.
    EXPECT_EQ(spf_grade(R"({"levels": {"SPF_REFUSES_UNLISTED": "LOUD"}})", boxes), "PASS");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, "warning");
    EXPECT_EQ(boxes[0].title, "Profile Not Used");
    EXPECT_NE(boxes[0].text.find(": levels.SPF_REFUSES_UNLISTED: bad level word \"LOUD\""),
              std::string::npos)
        << boxes[0].text;
}

// A graded report judged once as a whole (one finding on no line of its
// own) shows as a document whose verdict line is in the grade's colour: the
// last line that says "Verdict:", else the last line.
TEST(QuorvaneAppTest, AWholeReportsVerdictLineTakesItsGradesColour) {
    struct Case {
        std::vector<std::string> lines;
        std::size_t verdict;
    };
    const std::vector<Case> cases = {
        {{"=== Walk ===", "\nVerdict: permerror \u2014 a loop", "(a note after it)"}, 1},
        {{"=== Chain ===", "\n=== Verdict ===", "Bogus: a signature expired"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        DnsTestWorld world;
        auto services = test_services(world.options());
        services.catalogue =
            std::make_shared<const catalogue::Catalogue>(catalogue::Catalogue::builtin().with(
                {"whole", "Whole Check", "judged once", catalogue::Group::Dns,
                 catalogue::Input::Domain, true, [lines = c.lines](const catalogue::Request&) {
                     catalogue::CheckResult result;
                     result.grade = catalogue::Grade::Fail;
                     result.lines = lines;
                     // The empty last field says that the finding belongs to no line. That makes
                     // the report a document judged as a whole; a finding with a line index would
                     // make a table row instead.
                     result.findings.push_back(
                         {"whole", catalogue::Grade::Fail, "broken", {}, {}, std::nullopt});
                     return result;
                 }}));
        TestApp t(services);
        QuorvaneApp& app = *t.app;
        gui::MainWindow& win = *t.window;
        app.set_results("example.test", record_of({{"domain", Value("example.test")}}), 1.0);
        app.run_check("whole");
        ASSERT_TRUE(wait_until([&] { return report_title(win) == c.lines.front(); }));
        const auto labels = win.advanced_view()->output_labels();
        ASSERT_EQ(labels.size(), c.lines.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Qt applies a style sheet's colours to a widget's palette when the widget is
            // polished. Forcing that here makes the colour read next the one that would be
            // painted.
            labels[i]->ensurePolished();
            const QColor shown = labels[i]->palette().color(labels[i]->foregroundRole());
            // Checks the other lines too: they must have the plain foreground colour, so a grade
            // that coloured the whole document would fail.
            EXPECT_EQ(shown, i == c.verdict
                                 ? pinned_grade_colour(app.palette(), catalogue::Grade::Fail)
                                 : gui::qcolor(app.palette().fg))
                << i;
        }
    }
}

// A check added to the catalogue is a tool of the desktop: its button runs it
// on the last scanned domain, its lines show in the tools view and a finding
// shown on a line colours that line by its grade.
TEST(QuorvaneAppTest, AnEntryAddedToTheCatalogueRunsAsATool) {
    DnsTestWorld world;
    auto services = test_services(world.options());
    services.catalogue =
        std::make_shared<const catalogue::Catalogue>(catalogue::Catalogue::builtin().with(
            {"dummy", "Dummy Check", "a check of the test's own", catalogue::Group::Dns,
             catalogue::Input::Domain, true, [](const catalogue::Request& request) {
                 catalogue::CheckResult result;
                 // One question, which the report's evidence keeps.
                 (void)request.core.resolve_default(request.domain, "TXT");
                 result.lines = {"=== Dummy for " + request.domain + " ===", "Dummy: FAIL"};
                 result.findings.push_back(
                     {"dummy", catalogue::Grade::Fail, "broken", {}, {}, std::size_t{1}});
                 return result;
             }}));
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    QPushButton* button = win.nav_panel()->tool_button("dummy");
    ASSERT_NE(button, nullptr);
    // The first click comes before any domain is known, so an added entry has to give the same
    // warning as a built-in one that needs a domain.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(t.dialogs->boxes,
              (std::vector<ShownBox>{{"warning", "No Domain", "Run a scan first."}}));

    app.set_results("example.test", record_of({{"domain", Value("example.test")}}), 1.0);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(
        wait_until([&] { return report_title(win) == "=== Dummy for example.test ==="; }, 5000));
    // A finding on a line of its own makes a table row.
    const gui::GradedTableModel& model = *win.advanced_view()->report_table->table();
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.index(0, 1).data().toString(), "FAIL");
    EXPECT_EQ(model.index(0, 2).data().toString(), "broken");

    // Export > Save Report… writes the report shown: its lines as text, or the
    // command line's JSON object for a name ending in ".json".
    ASSERT_TRUE(win.save_report_action()->isEnabled());
    EXPECT_EQ(win.save_report_action()->text(), QString::fromUtf8("Save &Report\u2026"));
    // The process id keeps test processes that run at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorvane-report-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    t.dialogs->boxes.clear();
    // One answer for each save dialog, used in this order: the first trigger saves text, the
    // second JSON, chosen by the ending of the file name.
    t.dialogs->save_answers = {(dir / "dummy.txt").string(), (dir / "dummy.json").string()};
    win.save_report_action()->trigger();
    win.save_report_action()->trigger();
    EXPECT_EQ(read(dir / "dummy.txt"), "=== Dummy for example.test ===\nDummy: FAIL\n");
    EXPECT_EQ(read(dir / "dummy.json"),
              "{\n    \"domain\": \"example.test\",\n    \"report\": \"dummy\",\n"
              "    \"checks\": [\n"
              "        {\"id\":\"dummy\",\"grade\":\"FAIL\",\"message\":\"broken\"}\n    ],\n"
              "    \"lines\": [\n        \"=== Dummy for example.test ===\",\n"
              "        \"Dummy: FAIL\"\n    ]\n}\n");
    EXPECT_EQ(t.dialogs->boxes.size(), 2u); // "Report Saved", twice
    // Titled, suggesting DOMAIN-KIND.txt, the second time in the folder saved to.
    ASSERT_EQ(t.dialogs->save_requests.size(), 2u);
    EXPECT_EQ(t.dialogs->save_requests[0].title, "Save Report");
    EXPECT_EQ(t.dialogs->save_requests[0].suggested, "example.test-dummy.txt");
    // The second suggestion starts with the folder of the first save, while the file name is again
    // made from the domain and the check's id, not from the name the user typed.
    EXPECT_EQ(t.dialogs->save_requests[1].suggested, (dir / "example.test-dummy.txt").string());
    EXPECT_EQ(win.footer()->status_label->text().toStdString(),
              "Saved " + (dir / "dummy.json").string());

    // Save Report with Evidence… writes the report and, beside it, every
    // exchange it had, as quorvane-cli report --from-evidence reads them.
    ASSERT_TRUE(win.save_evidence_action()->isEnabled());
    t.dialogs->save_answers = {(dir / "kept.txt").string()};
    win.save_evidence_action()->trigger();
    EXPECT_EQ(read(dir / "kept.txt"), read(dir / "dummy.txt"));
    // The evidence file takes the report's name with its extension replaced: kept.txt gives
    // kept.evidence.json in the same folder.
    const auto loaded = quorvane::evidence::load((dir / "kept.evidence.json").string());
    // The error is read out of the variant only when the assertion fails, as the streamed part
    // isn't evaluated otherwise. On success std::get for the error type would throw.
    ASSERT_TRUE(std::holds_alternative<quorvane::evidence::Document>(loaded))
        << std::get<quorvane::evidence::EvidenceError>(loaded).reason;
    const auto& kept = std::get<quorvane::evidence::Document>(loaded);
    EXPECT_EQ(kept.run.kind, "dummy");
    EXPECT_EQ(kept.run.domain, "example.test");
    ASSERT_EQ(kept.exchanges.size(), 1u);
    // The name is stored in its absolute form with the final dot, although the check asked for it
    // without one.
    EXPECT_EQ(kept.exchanges[0].question.name, "example.test.");
    EXPECT_EQ(kept.exchanges[0].question.type, "TXT");
    EXPECT_EQ(kept.exchanges[0].server, world.primary1.address());
    std::filesystem::remove_all(dir);
}

// What sets an entry apart is a field of the entry, not its id: one that
// takes selectors reads the Selectors field first (refusing a bad one), and
// one that opens a window shows its grade and its findings' messages there
// at once, out of the tools view.
TEST(QuorvaneAppTest, SelectorsAndAWindowOfItsOwnAreFieldsOfTheEntry) {
    DnsTestWorld world;
    auto services = test_services(world.options());
    catalogue::Entry own{
        "own",
        "Own Verdict",
        "a verdict of the test's own",
        catalogue::Group::Mail,
        catalogue::Input::ScanRecord,
        false,
        [](const catalogue::Request& request) {
            catalogue::CheckResult result;
            result.grade = catalogue::Grade::Pass;
            // Neither line may appear in the window, whose text is built from the findings. The
            // second line is there to prove it: printing the lines would bring "- ignored line"
            // into the text compared below.
            result.lines = {"Status: PASS", "- ignored line"};
            // One finding per selector makes the window's text show which selectors reached the
            // check and in what order.
            for (const auto& selector : request.selectors) {
                result.findings.push_back(
                    {"own", catalogue::Grade::Pass, "saw " + selector, {}, {}, std::nullopt});
            }
            return result;
        }};
    // Both fields are set before the entry is moved into the catalogue, which is then shared as
    // const and can't be changed.
    own.takes_selectors = true;
    own.opens_window = true;
    services.catalogue = std::make_shared<const catalogue::Catalogue>(
        catalogue::Catalogue::builtin().with(std::move(own)));
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    app.set_results("example.test", record_of({{"domain", Value("example.test")}}), 1.0);

    win.advanced_view()->selectors_field->setText("my_key");
    app.run_check("own");
    ASSERT_EQ(t.dialogs->boxes.size(), 1u);
    EXPECT_EQ(t.dialogs->boxes[0].title, "Invalid Selector");
    // The selectors are checked before the job starts, so a refusal must not leave an empty window
    // behind.
    EXPECT_EQ(win.results_view()->spf_window(), nullptr);

    t.dialogs->boxes.clear();
    // A space separates the names here, where the DKIM test uses a comma; both forms are split
    // into single selectors.
    win.advanced_view()->selectors_field->setText("a1 b2");
    app.run_check("own");
    ASSERT_TRUE(wait_until([&] { return !app.window_running(); }));
    gui::SpfResultWindow* window = win.results_view()->spf_window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->status->text(), "Status: PASS");
    EXPECT_EQ(window->text->toPlainText(), "- saw a1\n- saw b2\n");
    EXPECT_TRUE(t.dialogs->boxes.empty());
    // A check with its own window is tracked by window_running, not report_running, so it doesn't
    // take the place of a report in the tools view.
    EXPECT_FALSE(app.report_running());
}

// The Selectors field of the tools view: read when DKIM Scan starts, its
// names checked after the built-in ones, an invalid one refused up front.
TEST(QuorvaneAppTest, DkimScanChecksTheSelectorsFieldAfterTheBuiltInOnes) {
    DnsTestWorld world;
    world.primary1.on("s2048._domainkey.example.test", "TXT",
                      {.answer = {"s2048._domainkey.example.test. 300 IN TXT \"v=DKIM1; p=\""}});
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    app.set_results("example.test", record_of({{"domain", Value("example.test")}}), 1.0);
    QLineEdit* field = win.advanced_view()->selectors_field;
    // Reachable by keyboard and named for a screen reader.
    EXPECT_EQ(win.advanced_view()->selectors_label->text(), "Selectors:");
    EXPECT_EQ(win.advanced_view()->selectors_label->buddy(), field);
    EXPECT_TRUE(field->focusPolicy() & Qt::TabFocus);
    EXPECT_EQ(field->accessibleName(), "DKIM selectors");

    // One bad name refuses the whole field: the valid s2048 is not looked up either, as the empty
    // query log below shows.
    field->setText("s2048, my_key");
    app.run_check("dkim");
    EXPECT_EQ(t.dialogs->boxes,
              (std::vector<ShownBox>{{"warning", "Invalid Selector",
                                      "Invalid selector 'my_key': a selector holds letters, "
                                      "digits, hyphens and dots only"}}));
    EXPECT_TRUE(world.primary1.queries().empty());

    field->setText(" s2048 ");
    app.run_check("dkim");
    // Searches the labels for an exact text, because the line's position depends on how many
    // selectors are listed before it.
    const auto shown = [&](const std::string& text) {
        for (QLabel* label : win.advanced_view()->output_labels()) {
            if (label->text().toStdString() == text) {
                return true;
            }
        }
        return false;
    };
    // The scripted record has an empty p= tag, the way DKIM marks a key as withdrawn, so the
    // selector is reported as revoked and not as absent.
    EXPECT_TRUE(wait_until([&] { return shown("s2048: revoked \u2014 p= is empty"); }));
    EXPECT_TRUE(shown("\nSelector: s2048"));
    // Still the one box from the refused attempt, as the list was not cleared in between.
    EXPECT_EQ(t.dialogs->boxes.size(), 1u);
}

// Two rules for plain reports: the one started last owns the view, even if an earlier one ends
// after it, and a report that throws is shown as two lines in the view instead of a message box.
TEST(QuorvaneAppTest, ReportLinesOfASupersededToolAreDroppedAndFailuresShowAsLines) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    auto gate = std::make_shared<Gate>();
    struct OpenAtEnd {
        std::shared_ptr<Gate> gate;
        ~OpenAtEnd() { gate->open(); }
    } open_at_end{gate};
    auto stopped = std::make_shared<std::atomic<bool>>(false);

    // A report that ignores its stop and finishes after the one started next.
    app.run_report("Slow Tool", [gate, stopped](const dns::DNSCore& core) {
        gate->wait();
        *stopped = core.session().stop.stop_requested();
        return std::vector<std::string>{"=== Slow ==="};
    });
    app.run_report("Quick Tool",
                   [](const dns::DNSCore&) { return std::vector<std::string>{"=== Quick ==="}; });
    ASSERT_TRUE(wait_until([&] { return report_title(win) == "=== Quick ==="; }));
    gate->open();
    ASSERT_TRUE(wait_until([&] { return stopped->load(); }));
    // The flag is set just before the report returns. The extra pause gives its lines time to
    // arrive, so the check that follows means they were dropped and not merely late.
    QTest::qWait(100);
    EXPECT_EQ(report_title(win), "=== Quick ===");
    // Save Report writes the report shown, not the one that finished after it.
    const std::filesystem::path saved =
        std::filesystem::temp_directory_path() /
        ("quorvane-shown-report-" + std::to_string(::getpid()) + ".txt");
    t.dialogs->save_answers = {saved.string()};
    win.save_report_action()->trigger();
    std::ifstream in(saved, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "=== Quick ===\n");
    std::filesystem::remove(saved);
    EXPECT_EQ(t.dialogs->boxes, (std::vector<ShownBox>{{"information", "Report Saved",
                                                        "Report saved successfully."}}));
    t.dialogs->boxes.clear();

    // A worker that throws ends with its failure in the tools view, as lines.
    struct Case {
        std::function<std::vector<std::string>(const dns::DNSCore&)> report;
        std::vector<std::string> lines;
    };
    // The second case throws an int, which carries no message because it isn't a std::exception,
    // so the failure is worded "unknown failure".
    const std::vector<Case> cases = {
        {[](const dns::DNSCore&) -> std::vector<std::string> {
             throw std::runtime_error("resolver configuration vanished");
         },
         {"=== Broken Tool ===", "Broken Tool failed: resolver configuration vanished"}},
        {[](const dns::DNSCore&) -> std::vector<std::string> { throw 42; },
         {"=== Broken Tool ===", "Broken Tool failed: unknown failure"}},
    };
    for (const auto& c : cases) {
        // Goes back to the results view before each case, so the visible tools view at the end
        // proves that the failure itself brought it forward.
        app.show_view("dns");
        app.run_report("Broken Tool", c.report);
        ASSERT_TRUE(wait_until([&] { return !app.report_running(); }));
        std::vector<std::string> lines;
        for (QLabel* label : win.advanced_view()->output_labels()) {
            lines.push_back(label->text().toStdString());
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_TRUE(win.advanced_view()->isVisible());
    }
    EXPECT_TRUE(t.dialogs->boxes.empty());
}

// The scan and the report both loop until their stop is requested and have no other way to end.
// Leaving the event loop must therefore signal both, or their threads would go on running.
TEST(QuorvaneAppTest, LeavingTheEventLoopStopsTheScanAndTheReportInFlight) {
    DnsTestWorld world;
    auto scan_stopped = std::make_shared<std::atomic<bool>>(false);
    auto services = test_services(world.options());
    services.scan = [scan_stopped](const std::string& domain, const scan::ProgressCallback&,
                                   std::stop_token stop) {
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        *scan_stopped = true;
        return ResultsRecord{{"domain", Value(domain)}};
    };
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    auto report_stopped = std::make_shared<std::atomic<bool>>(false);
    app.start_scan("example.test");
    app.run_report("Waiting Tool", [report_stopped](const dns::DNSCore& core) {
        while (!core.session().stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        *report_stopped = true;
        return std::vector<std::string>{"=== Waiting ==="};
    });
    // File > Exit, as the user chooses it; the loop it ends is this one.
    QTimer::singleShot(0, win.exit_action(), &QAction::trigger);
    app.run();
    // The workers see the stop at their next look, up to about 2 ms later, so the flags are polled
    // instead of read once.
    EXPECT_TRUE(wait_until([&] { return scan_stopped->load() && report_stopped->load(); }));
    // The line shown since the report was asked for; none of its own.
    EXPECT_EQ(report_title(win), "Waiting Tool for example.test: working\u2026");
}

// A job says what it does and how it ended, beside the progress bar; Stop
// (and Escape) ends the job in flight, whose results then never show; a
// tool asked for clears the report shown at once.
TEST(QuorvaneAppTest, JobsSayWhatTheyDoAndStopOnRequest) {
    DnsTestWorld world;
    auto services = test_services(world.options());
    auto now = std::make_shared<std::atomic<int>>(0);
    // Gives 10.0 until the scan sets the switch and 10.76 after, a difference of 0.76 s. A switch
    // doesn't depend on how many times the clock is read, as a list of readings would.
    services.clock = [now] { return now->load() == 0 ? 10.0 : 10.76; };
    auto hold = std::make_shared<std::atomic<bool>>(false);
    services.scan = [hold, now](const std::string& domain, const scan::ProgressCallback& progress,
                                std::stop_token stop) {
        progress(7, 15);
        // With hold off the scan returns at once, which the first two cases use. With hold on it
        // stays at step 7 until it is stopped, so the step's text can be read without a race.
        while (*hold && !stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        now->store(1);
        if (domain == "gone.test") {
            return ResultsRecord{
                {"ERROR", Value(record::List{"NXDOMAIN: gone.test does not exist"})}};
        }
        return ResultsRecord{{"domain", Value(domain)}, {"A", Value(record::List{"192.0.2.1"})}};
    };
    TestApp t(services);
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    gui::ResultsView& results = *win.results_view();
    const auto job_text = [&] { return results.job_text->text().toStdString(); };

    struct Case {
        std::string domain;
        std::string ended;
    };
    for (const Case& c :
         std::vector<Case>{{"example.test", "Done in 0.76 s"},
                           {"gone.test", "Failed: NXDOMAIN: gone.test does not exist"}}) {
        SCOPED_TRACE(c.domain);
        // The scan before this one left the clock at its later reading, so it is set back or the
        // elapsed time would come out as zero.
        now->store(0);
        app.start_scan(c.domain);
        EXPECT_TRUE(results.stop_button->isEnabled());
        EXPECT_TRUE(win.stop_action()->isEnabled());
        ASSERT_TRUE(wait_until([&] { return !results.busy(); }));
        EXPECT_EQ(job_text(), c.ended);
        EXPECT_FALSE(results.stop_button->isEnabled());
    }
    // The step's words, seen while the scan is held.
    *hold = true;
    app.start_scan("held.test");
    ASSERT_TRUE(wait_until([&] { return job_text().find("step 7") != std::string::npos; }));
    // Steps are counted from 1 in the text and from 0 in the list, so step 7 is the entry at index
    // 6.
    EXPECT_EQ(job_text(), "Deep Scan for held.test: step 7 of 15 \u2014 " +
                              scan::scan_steps("held.test")[6].key);
    // Escape stops it: not busy at once, and its record never shows.
    QTest::keyClick(win.root(), Qt::Key_Escape);
    EXPECT_FALSE(results.busy());
    EXPECT_EQ(job_text(), "Stopped");
    EXPECT_FALSE(results.stop_button->isEnabled());
    // The scan looks at its stop every 2 ms and then still returns a record. The pause lets that
    // record arrive, so the empty result below shows that it was discarded.
    QTest::qWait(50);
    EXPECT_EQ(app.latest_domain, "held.test");
    EXPECT_TRUE(app.latest_results->empty());

    // A tool asked for: the report shown goes at once, Stop ends it.
    app.run_report("Held Tool", [hold](const dns::DNSCore& core) {
        // What a zone health probe tells its session before it goes out.
        (*core.session().progress)({"ns2.silent.test", "127.0.0.2", "silent.test SOA"});
        // hold is still on from the scan above, so only the Stop button's request can end this
        // loop.
        while (*hold && !core.session().stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::vector<std::string>{"=== Held ==="};
    });
    EXPECT_EQ(report_title(win), "Held Tool for held.test: working\u2026");
    EXPECT_TRUE(wait_until([&] {
        return report_title(win) ==
               "Held Tool for held.test: waiting for ns2.silent.test (127.0.0.2)\u2026";
    }));
    EXPECT_NE(win.footer()->status_label->text().toStdString().find("waiting for ns2.silent.test"),
              std::string::npos);
    results.stop_button->click();
    EXPECT_FALSE(app.report_running());
    EXPECT_EQ(report_title(win), "Stopped before it finished.");
    // The stopped tool still returns its "=== Held ===" line. After this pause the text must be
    // unchanged, so the late report has not replaced the stop message.
    QTest::qWait(50);
    EXPECT_EQ(report_title(win), "Stopped before it finished.");
}

TEST(QuorvaneAppTest, FooterTimeHasADecimalPointUnderADecimalCommaLocale) {
    // The C library formats numbers the locale's way once the program has
    // taken the user's locale, as Qt does at start-up.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale returns null for a locale that isn't installed. The test is then skipped, because
    // without a decimal comma it would pass without proving anything.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup-deps.sh makes it)";
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 0.5);
    EXPECT_EQ(std::string(probe), "0,50"); // the locale is in force
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    // The time 0.814 rounds to "0.81s". If the footer were formatted by the C library under this
    // locale, it would read "0,81s".
    t.app->set_results("example.test", record_of({{"domain", Value("example.test")}}), 0.814);
    const std::string footer = footer_text(*t.window);
    // Restored before the footer is checked, so the locale doesn't stay in force for the tests
    // that run after this one in the same process. The old name was copied into a string, since
    // the pointer setlocale returns may not outlast the next call.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_NE(footer.find("Last scan: 0.81s"), std::string::npos) << footer;
}

// Checks the window against the engine's own verdict for the same record, then adds the line on
// the include walk. The two can disagree: the first judges the record's syntax, the second what a
// receiver reaches by following the includes.
TEST(QuorvaneAppTest, SpfTestShowsTheEngineVerdict) {
    struct Case {
        const char* name;
        record::List txt;
        bool pass;
        std::vector<std::string> messages; // empty: whatever the engine says
        // The line naming the include walk's verdict; empty: none.
        std::string walk{};
    };
    const std::string walk = "Include walk (SPF Deep Analysis): ";
    const std::vector<Case> cases = {
        {"none", {"\"hello\""}, false, {"No SPF record found."}},
        {"two",
         {"\"v=spf1 -all\"", "\"v=spf1 ~all\""},
         false,
         {"Multiple SPF records detected \u2014 this is invalid."}},
        {"one",
         {"\"v=spf1 ip4:192.0.2.0/24 -all\""},
         true,
         {},
         walk + "fail \u2014 no mechanism matches, so -all at spf.test applies"},
        // Valid syntax, yet receivers reach a permerror: the window says both.
        {"loop",
         {"\"v=spf1 include:a.spf.test -all\""},
         true,
         {},
         walk + "permerror \u2014 include loop: spf.test \u2192 a.spf.test \u2192 spf.test"},
    };
    DnsTestWorld world;
    // Closes the loop: spf.test, whose record is in the installed results, includes a.spf.test,
    // and this answer includes spf.test again. The walk has to notice the repeat and end with a
    // permerror instead of going round.
    world.primary1.on("a.spf.test", "TXT",
                      {.answer = {"a.spf.test. 300 IN TXT \"v=spf1 include:spf.test ~all\""}});
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultsRecord results{{"domain", Value("spf.test")}, {"TXT", Value(c.txt)}};
        app.set_results("spf.test", record_of(results), 0.5);
        app.run_check("spf-test");
        ASSERT_TRUE(wait_until([&] { return !app.window_running(); }));
        // The expected messages come from calling the engine directly, so a case with an empty
        // message list still has its window text compared in full.
        const auto verdict = dns::spf_test_verdict(results, "spf.test");
        // For the loop case this is still a pass, as the record itself is well formed; the
        // permerror shows only in the walk's line.
        EXPECT_EQ(verdict.pass, c.pass);
        if (!c.messages.empty()) {
            EXPECT_EQ(verdict.messages, c.messages);
        }
        gui::SpfResultWindow* window = win.results_view()->spf_window();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->status->text(), c.pass ? "Status: PASS" : "Status: FAIL");
        std::string expected_text;
        for (const auto& m : verdict.messages) {
            expected_text += "- " + m + "\n";
        }
        if (!c.walk.empty()) {
            expected_text += "- " + c.walk + "\n";
        }
        EXPECT_EQ(window->text->toPlainText().toStdString(), expected_text);
    }
    // Four tests have run by now and a single window may be left, so a new result must not pile up
    // beside the old ones.
    int spf_windows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        spf_windows += window->windowTitle() == "SPF Validation Result" ? 1 : 0;
    }
    EXPECT_EQ(spf_windows, 1);
    EXPECT_TRUE(t.dialogs->boxes.empty());
}

// Takes every style the theme touches in the listed widgets, toggles twice and expects the same
// values, which would catch a colour that is set for one theme and not set back for the other.
TEST(QuorvaneAppTest, ThemeToggledTwiceReturnsToTheStart) {
    DnsTestWorld world;
    TestApp t(test_services(world.options()));
    QuorvaneApp& app = *t.app;
    gui::MainWindow& win = *t.window;
    // The order matters, as entries are read by position below: 0 is the application's sheet, 1
    // the root window's, 8 the navigation title's and 11 the domain field's. Add new ones at the
    // end.
    auto snapshot = [&] {
        return std::vector<QString>{qApp->styleSheet(),
                                    win.root()->styleSheet(),
                                    gui::style_name(win.nav_panel()),
                                    gui::style_name(win.content_frame()),
                                    gui::style_name(win.results_view()),
                                    gui::style_name(win.advanced_view()),
                                    gui::style_name(win.footer()),
                                    gui::style_name(win.footer()->left_label),
                                    win.nav_panel()->title->styleSheet(),
                                    win.results_view()->results_border->styleSheet(),
                                    win.advanced_view()->header->styleSheet(),
                                    win.results_view()->domain_entry->styleSheet()};
    };
    const auto start = snapshot();
    EXPECT_EQ(gui::style_name(win.content_frame()), "Advanced.TFrame");
    EXPECT_EQ(gui::style_name(win.footer()), "Footer.TFrame");

    win.toggle_theme_action()->trigger();
    EXPECT_EQ(app.theme.current(), "light");
    EXPECT_EQ(&app.palette(), &gui::ThemeManager::LIGHT);
    const auto light = snapshot();
    // These show that the first toggle really changed something. Without them the comparison after
    // the second toggle would also pass for a toggle that does nothing.
    EXPECT_NE(light[0], start[0]);
    EXPECT_TRUE(light[1].contains("#f3f3f3"));
    EXPECT_TRUE(light[8].contains("#f0f0f0"));
    // The domain field keeps the colours it was made with.
    EXPECT_EQ(light[11], start[11]);

    win.toggle_theme_action()->trigger();
    EXPECT_EQ(snapshot(), start);
}

} // namespace
} // namespace quorvane::testing
