// quorvane: the desktop program. Creates the application and its hidden main
// window, builds the controller and runs it.

#include <QApplication>
#include <QMainWindow>
#include <cstdlib>
#include <iostream>

#include "gui/quorvane_app.h"
#include "version.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Lets the desktop match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(quorvane::APP_ID));
    QMainWindow root;
    root.hide();
    quorvane::gui::QuorvaneApp app(root);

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
