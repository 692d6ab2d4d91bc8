#include "gui_test_support.h"

#include <dlfcn.h>

#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

// LeakSanitizer (asan preset) reads this from every desktop test binary: Qt's
// font database keeps fontconfig's configuration for the life of the process,
// which LeakSanitizer reports at exit. That library alone is suppressed.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

void PrintTo(const QColor& color, std::ostream* os) {
    if (!color.isValid()) {
        *os << "QColor(invalid)";
        return;
    }
    *os << color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb).toStdString();
}

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

void PrintTo(const QModelIndex& index, std::ostream* os) {
    if (!index.isValid()) {
        *os << "QModelIndex(invalid)";
        return;
    }
    *os << "QModelIndex(row " << index.row() << ", column " << index.column();
    // Recurses up the parents, so the first line under row 1 prints as "QModelIndex(row 0, column
    // 0, under QModelIndex(row 1, column 0))".
    if (index.parent().isValid()) {
        *os << ", under ";
        PrintTo(index.parent(), os);
    }
    *os << ")";
}

// Every event the program tells assistive technology of passes here first:
// this definition stands in for Qt's in the test binaries, hands the event to
// the recorder, and then to Qt's own. (Qt hands events to an update handler
// only while a platform accessibility bridge is active, which the offscreen
// platform never has.)
void QAccessible::updateAccessibility(QAccessibleEvent* event) {
    quorvane::testing::AccessibleStateChanges::record(event);
    using Real = void (*)(QAccessibleEvent*);
    // RTLD_NEXT finds the next definition after this one in the library search order; calling the
    // function by name would only re-enter this one. The string is the function's mangled name, so
    // it must match the signature exactly. The lookup runs once.
    static const auto real = reinterpret_cast<Real>(
        dlsym(RTLD_NEXT, "_ZN11QAccessible19updateAccessibilityEP16QAccessibleEvent"));
    if (real != nullptr) {
        real(event);
    }
}

namespace quorvane::testing {

namespace {

// Not owned: the recorder's constructor sets it and its destructor clears it, so events sent while
// none lives are not recorded.
AccessibleStateChanges* recording = nullptr;

} // namespace

AccessibleStateChanges::AccessibleStateChanges() {
    recording = this;
}

AccessibleStateChanges::~AccessibleStateChanges() {
    recording = nullptr;
}

void AccessibleStateChanges::record(QAccessibleEvent* event) {
    // The type test has to come before the downcast below, which is valid only for state change
    // events.
    if (recording == nullptr || event->type() != QAccessible::StateChanged) {
        return;
    }
    const auto* change = static_cast<QAccessibleStateChangeEvent*>(event);
    QAccessibleInterface* about = event->accessibleInterface();
    // changedStates() holds the flags that changed, not their new values, so opening and closing a
    // row can both be recorded as true, true. An event with no interface gets an empty name.
    recording->changes_.push_back(
        {about != nullptr ? about->text(QAccessible::Name).toStdString() : std::string(),
         static_cast<bool>(change->changedStates().expanded),
         static_cast<bool>(change->changedStates().collapsed)});
}

std::vector<AccessibleStateChanges::Change> AccessibleStateChanges::take() {
    return std::exchange(changes_, {});
}

void PrintTo(const AccessibleStateChanges::Change& change, std::ostream* os) {
    *os << "'" << change.name << "'" << (change.expanded ? " expanded" : "")
        << (change.collapsed ? " collapsed" : "");
}

QApplication& test_app() {
    // Never destroyed: widgets of a failed test may still refer to it at exit.
    static QApplication* app = [] {
        // Must be set before QApplication is constructed, since that is when the platform is
        // chosen. A platform already set in the environment is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps references to argc and argv, so they are static to live as long as it
        // does.
        static int argc = 1;
        static char name[] = "quorvane-gui-tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

bool wait_until(const std::function<bool()>& pred, int timeout_ms) {
    return QTest::qWaitFor(pred, timeout_ms);
}

namespace {

double relative_luminance(const QColor& color) {
    // Undoes the sRGB gamma curve, which is linear near black. The weights below add up to 1, so
    // black gives 0 and white 1.
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

} // namespace

QColor pinned_grade_colour(const gui::Palette& palette, dns::checks::Grade grade) {
    using dns::checks::Grade;
    struct Pinned {
        Grade grade;
        const char* dark;
        const char* light;
    };
    static const Pinned COLOURS[] = {
        {Grade::Pass, "#4caf50", "#17692f"},  {Grade::Warn, "#ffb300", "#8a5300"},
        {Grade::Fail, "#ff6b6b", "#c62828"},  {Grade::Info, "#64b5f6", "#1565c0"},
        {Grade::Error, "#ce93d8", "#8e24aa"},
    };
    for (const Pinned& pinned : COLOURS) {
        if (pinned.grade == grade) {
            return QColor(palette == gui::ThemeManager::DARK ? pinned.dark : pinned.light);
        }
    }
    // A grade outside the table gives an invalid colour.
    return {};
}

double contrast(const QColor& a, const QColor& b) {
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Lighter over darker, so the argument order does not matter: white on black is 1.05 / 0.05 =
    // 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void FakeDialogs::information(const std::string& title, const std::string& text) {
    boxes.push_back({"information", title, text});
}
void FakeDialogs::warning(const std::string& title, const std::string& text) {
    boxes.push_back({"warning", title, text});
}
void FakeDialogs::error(const std::string& title, const std::string& text) {
    boxes.push_back({"error", title, text});
}

std::optional<std::string> FakeDialogs::save_file_name(const std::string& default_extension,
                                                       const std::vector<FileType>& types,
                                                       const SaveOffer& offer) {
    SaveRequest request{default_extension, {}, offer.title, offer.suggested};
    for (const auto& type : types) {
        request.types.emplace_back(type.label, type.pattern);
    }
    // Stored before the answer is looked up, so cancelled requests are recorded too.
    save_requests.push_back(std::move(request));
    if (save_answers.empty()) {
        return std::nullopt;
    }
    auto answer = save_answers.front();
    save_answers.pop_front();
    return answer;
}

void FakeClipboard::set_text(const std::string& text) {
    // Throws before the assignment, so a refused copy leaves the earlier content in place.
    if (refuse) {
        throw std::runtime_error("clipboard locked by another program");
    }
    content = text;
}

std::function<double()> scripted_clock(std::vector<double> readings) {
    // Held by shared pointers so that copies of the returned function advance one common position.
    // Readings {1.0, 2.5} give 1.0, 2.5, 2.5 and so on; at least one reading is required.
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    auto values = std::make_shared<const std::vector<double>>(std::move(readings));
    return [calls, values] {
        const std::size_t i = calls->fetch_add(1);
        return (*values)[std::min(i, values->size() - 1)];
    };
}

void Gate::open() {
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
    }
    // Notified after the lock is released, so woken threads need not wait for this one to let go
    // of the mutex.
    cv_.notify_all();
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a gate opened before the wait began; once open,
    // it lets every later caller straight through.
    cv_.wait(lock, [this] { return open_; });
}

gui::AppServices test_services(const dns::ResolverConfig& options) {
    gui::AppServices services;
    services.dns = options;
    services.scan_pause = std::chrono::milliseconds(0);
    services.splash_duration = std::chrono::milliseconds(0);
    services.icon_path = "/nonexistent/app.ico";
    // Never the user's own profile.
    services.profile_path = std::filesystem::path();
    return services;
}

TestApp::TestApp(gui::AppServices services) {
    // Qt needs the application object before any widget, so this precedes the QMainWindow.
    test_app();
    dialogs = std::make_shared<FakeDialogs>();
    clipboard = std::make_shared<FakeClipboard>();
    services.dialogs = dialogs;
    services.clipboard = clipboard;
    root = std::make_unique<QMainWindow>();
    app = std::make_unique<gui::QuorvaneApp>(std::move(services));
    window = std::make_unique<gui::MainWindow>(*root, *app);
}

TestApp::~TestApp() {
    // The window was given references to both root and app, so it goes first.
    window.reset();
    app.reset();
    root.reset();
}

} // namespace quorvane::testing
