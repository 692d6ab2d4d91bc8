// quorvane: the desktop program. Creates the application and its hidden main
// window, builds the controller and runs it.

#include <QApplication>
#include <QMainWindow>

#include "gui/quorvane_app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow root;
    root.hide();
    quorvane::gui::QuorvaneApp app(root);
    return app.run();
}
