#pragma once
// Shared pieces of the desktop program's tests: the one QApplication (on the
// offscreen platform), fakes for the boxes, the dialog, the clipboard and the
// panels' controller, and a controller set up against loopback servers.

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "gui/app_commands.h"
#include "gui/clipboard.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/quorvane_app.h"
#include "gui/theme_manager.h"
#include "support/printers.h"

// Readable failure output for the Qt values the tests compare; GoogleTest
// finds these beside the types, in the global namespace. A colour prints as
// "#rrggbb" (with its alpha when not opaque), a text as its UTF-8 in
// quotes, a model index as its row and column and those of its parents.
void PrintTo(const QColor& color, std::ostream* os);
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QModelIndex& index, std::ostream* os);

namespace quorvane::testing {

// The process's QApplication, made on first use.
QApplication& test_app();

// Runs the event loop until pred holds or timeout_ms pass; returns pred().
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 10000);

struct ShownBox {
    std::string kind; // "information", "warning" or "error"
    std::string title;
    std::string text;
    bool operator==(const ShownBox&) const = default;
};

// Records every box; answers save dialogs from a queue (no value: cancel;
// an empty queue cancels too).
class FakeDialogs : public gui::Dialogs {
public:
    void information(const std::string& title, const std::string& text) override;
    void warning(const std::string& title, const std::string& text) override;
    void error(const std::string& title, const std::string& text) override;
    std::optional<std::string> save_file_name(const std::string& default_extension,
                                              const std::vector<FileType>& types,
                                              const SaveOffer& offer) override;

    std::vector<ShownBox> boxes;
    std::deque<std::optional<std::string>> save_answers;
    struct SaveRequest {
        std::string default_extension;
        std::vector<std::pair<std::string, std::string>> types;
        std::string title{};
        std::string suggested{};
    };
    std::vector<SaveRequest> save_requests;
};

class FakeClipboard : public gui::Clipboard {
public:
    void set_text(const std::string& text) override;
    std::string text() const override { return content; }
    std::string content;
    bool refuse = false;
};

// A controller stand-in for panels built alone: records the commands.
class FakeCommands : public gui::AppCommands {
public:
    void start_scan(const std::string& domain) override { calls.push_back("start_scan " + domain); }
    void show_view(const std::string& name) override { calls.push_back("show_view " + name); }
    void run_check(const std::string& id) override { calls.push_back("run_check " + id); }
    const gui::Palette& palette() const override { return *current; }
    gui::Clipboard& clipboard() override { return clip; }

    std::vector<std::string> calls;
    const gui::Palette* current = &gui::ThemeManager::DARK;
    FakeClipboard clip;
};

// A clock that returns the given readings in turn (the last one from then on);
// safe from any thread.
std::function<double()> scripted_clock(std::vector<double> readings);

// The colour of a grade's word and badge in the dark palette, or in any
// other: written out here, not read from the program's table, so that a
// colour changed or two grades swapped there fail the tests that compare.
QColor pinned_grade_colour(const gui::Palette& palette, dns::checks::Grade grade);

// The contrast ratio of two colours by their relative luminance (1 to 21).
double contrast(const QColor& a, const QColor& b);

// The state changes a screen reader is told of while this lives: every
// QAccessibleStateChangeEvent the program sends, as the name of what it
// concerns and whether it says the expanded and collapsed states changed.
// One at a time, on the user-interface thread.
class AccessibleStateChanges {
public:
    struct Change {
        std::string name;
        bool expanded = false;
        bool collapsed = false;
        bool operator==(const Change&) const = default;
    };
    AccessibleStateChanges();
    ~AccessibleStateChanges();
    AccessibleStateChanges(const AccessibleStateChanges&) = delete;
    AccessibleStateChanges& operator=(const AccessibleStateChanges&) = delete;

    // The changes told so far, forgotten once returned.
    std::vector<Change> take();

    // Called with every accessibility event the program sends.
    static void record(QAccessibleEvent* event);

private:
    std::vector<Change> changes_;
};

void PrintTo(const AccessibleStateChanges::Change& change, std::ostream* os);

// A gate a scan function can wait at until the test opens it.
class Gate {
public:
    void open();
    void wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A main window with a controller built for tests: fake boxes and clipboard,
// no splash, no pacing, servers as given.
struct TestApp {
    explicit TestApp(gui::AppServices services);
    ~TestApp();

    std::shared_ptr<FakeDialogs> dialogs;
    std::shared_ptr<FakeClipboard> clipboard;
    std::unique_ptr<QMainWindow> root;
    std::unique_ptr<gui::QuorvaneApp> app;
    std::unique_ptr<gui::MainWindow> window;
};

// Services for TestApp: the given DNS options, the fakes, no splash or pauses.
gui::AppServices test_services(const dns::ResolverConfig& options);

} // namespace quorvane::testing
