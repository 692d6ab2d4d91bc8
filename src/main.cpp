// quorvane: the desktop program. Creates the application and its hidden main
// window, builds the controller and runs it.

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>
#include <iostream>

#include "gui/main_window.h"
#include "gui/qt_dialogs.h"
#include "gui/quorvane_app.h"
#include "version.h"

namespace {

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the toolkit would abort with a message about its
    // plugins; say what is missing and what runs without one instead. A
    // platform chosen by name (QT_QPA_PLATFORM=offscreen, say) is the user's.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM")) {
        std::cerr << "quorvane: the desktop program needs a display, and neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set.\n"
                     "quorvane-cli runs the same scans and reports without one "
                     "(quorvane-cli --help).\n";
        return 1;
    }
    QApplication application(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(quorvane::APP_ID));
    QMainWindow root;
    root.hide();
    quorvane::gui::AppServices services;
    services.dialogs = std::make_shared<quorvane::gui::QtDialogs>(&root);
    quorvane::gui::QuorvaneApp app(std::move(services));
    quorvane::gui::MainWindow window(root, app);

    // Installation check: with QUORVANE_REPORT_ICON set, the program starts as
    // always, then prints the icon file its window got (nothing when it got
    // none) and ends before its event loop, so before anything could start a
    // scan. The package tests use it to see where an installed program finds
    // its icon.
    if (std::getenv("QUORVANE_REPORT_ICON") != nullptr) {
        if (!root.windowIcon().isNull()) {
            std::cout << quorvane::gui::QuorvaneApp::default_icon_path().string() << '\n';
        }
        return 0;
    }
    return app.run();
}
