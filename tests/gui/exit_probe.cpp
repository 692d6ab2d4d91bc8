// A desktop program whose DNS servers never answer: it starts a scan, then
// chooses "Exit" while the scan waits. The exit test runs it as a child
// process and expects it to end at once, quietly, with status 0.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "gui/main_window.h"
#include "gui/quorvane_app.h"

int main(int argc, char** argv) {
    // A bound socket nobody reads: every query to it times out.
    const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (silent < 0 || ::bind(silent, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 90;
    }
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    QApplication application(argc, argv);
    QMainWindow root;
    root.hide();
    quorvane::gui::AppServices services;
    services.dns.primary = {server};
    services.dns.fallback = {server};
    services.dns.root_servers = {server};
    services.dns.resolv_conf = QUORVANE_FIXTURE_RESOLV_CONF;
    services.dns.discovered_port = ntohs(address.sin_port);
    services.dns.system_port = ntohs(address.sin_port);
    services.splash_duration = std::chrono::milliseconds(0);
    services.icon_path = "/nonexistent/app.ico";
    quorvane::gui::QuorvaneApp app(services);
    quorvane::gui::MainWindow window(root, app);
    app.start_scan("silent.test");
    app.run_check("dkim");         // a tool waiting on the same silent server,
    app.run_check("dnssec-chain"); // then another in its place, the first still ending
    QTimer::singleShot(300, &root, [&window] { window.exit_action()->trigger(); });
    return app.run();
}
