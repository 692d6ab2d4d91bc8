// The desktop program as built, driven like a user: type a domain, press
// "Deep Scan", wait for the results, choose Export > "Copy All Results", and
// print what landed on the clipboard. Only the boxes are answered by the
// driver (they would wait for a click); servers, clock, clipboard and pacing
// are the program's own. The end-to-end test runs it inside the DNS world.
//
//   gui_copy_driver DOMAIN

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QTest>
#include <iostream>

#include "gui/main_window.h"
#include "gui/quorvane_app.h"
#include "gui/results_view.h"

namespace {

class PrintedBoxes : public quorvane::gui::Dialogs {
public:
    void information(const std::string&, const std::string&) override {}
    void warning(const std::string& title, const std::string& text) override {
        std::cerr << "warning: " << title << ": " << text << "\n";
    }
    void error(const std::string& title, const std::string& text) override {
        std::cerr << "error: " << title << ": " << text << "\n";
    }
    std::optional<std::string> save_file_name(const std::string&, const std::vector<FileType>&,
                                              const SaveOffer&) override {
        return std::nullopt;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: gui_copy_driver DOMAIN\n";
        return 2;
    }
    QApplication application(argc, argv);
    QMainWindow root;
    root.hide();
    quorvane::gui::AppServices services;
    services.dialogs = std::make_shared<PrintedBoxes>();
    quorvane::gui::QuorvaneApp app(services);
    quorvane::gui::MainWindow window(root, app);

    quorvane::gui::ResultsView& view = *window.results_view();
    QTest::keyClicks(view.domain_entry, QString::fromUtf8(argv[1]));
    QTest::mouseClick(view.scan_button, Qt::LeftButton);
    if (!view.busy() || !QTest::qWaitFor([&] { return !view.busy(); }, 60000)) {
        std::cerr << "the scan did not run to its end\n";
        return 1;
    }
    window.copy_all_action()->trigger();
    std::cout << QGuiApplication::clipboard()->text().toStdString();
    return 0;
}
