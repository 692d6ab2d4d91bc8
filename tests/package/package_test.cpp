// The Debian package as a user's machine holds it: built from this tree and
// unpacked into a root of its own (package_build), its control fields, its
// files where the desktop and man look for them, and its two programs run from
// there. The programs run with the network guard preloaded, and point only at
// the scripted loopback servers.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/dns_test_world.h"
#include "version.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using quorvane::testing::DnsTestWorld;

const fs::path PACKAGE_DIR = QUORVANE_PACKAGE_DIR;
const fs::path ROOT = PACKAGE_DIR / "root";
const std::string APP_ID = QUORVANE_APP_ID;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out;
    std::string err;
};

// Runs argv[0] (a path) in cwd with the environment plus `extra` (which wins),
// standard output and error each caught in a file of their own.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {},
            const fs::path& cwd = fs::temp_directory_path()) {
    const fs::path out_file =
        fs::temp_directory_path() / ("quorvane-pkg-out-" + std::to_string(::getpid()));
    const fs::path err_file =
        fs::temp_directory_path() / ("quorvane-pkg-err-" + std::to_string(::getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());

    std::vector<std::string> env = extra;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('=') + 1);
        bool replaced = false;
        for (const auto& x : extra) {
            replaced = replaced || x.rfind(name, 0) == 0;
        }
        if (!replaced) {
            env.push_back(var);
        }
    }
    std::vector<char*> envp;
    for (auto& var : env) {
        envp.push_back(var.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);

    Outcome result;
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = read_file(out_file);
        result.err = read_file(err_file);
    } else {
        result.err = "cannot start " + args[0] + ": " + std::strerror(spawned);
    }
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}

// The unpacked programs see nothing beyond loopback.
std::string guard() {
    return std::string("LD_PRELOAD=") + QUORVANE_NETWORK_GUARD_PRELOAD;
}

fs::path the_deb() {
    for (const auto& entry : fs::directory_iterator(PACKAGE_DIR)) {
        if (entry.path().extension() == ".deb") {
            return entry.path();
        }
    }
    return {};
}

TEST(Package, ControlFieldsAndDependenciesFromTheBinaries) {
    const fs::path deb = the_deb();
    ASSERT_FALSE(deb.empty()) << "no package in " << PACKAGE_DIR;
    auto field = [&](const std::string& name) {
        Outcome r = run({"/usr/bin/dpkg-deb", "--field", deb.string(), name});
        EXPECT_EQ(r.status, 0) << r.err;
        while (!r.out.empty() && r.out.back() == '\n') {
            r.out.pop_back();
        }
        return r.out;
    };
    EXPECT_EQ(field("Package"), "quorvane");
    EXPECT_EQ(field("Version"), quorvane::VERSION);
    EXPECT_EQ(field("Section"), "net");
    EXPECT_EQ(field("Homepage"), "https://quorvane.example.org/");
    EXPECT_EQ(field("Maintainer"),
              "The Quorvane Analysis Tool developers <maintainers@quorvane.example.org>");
    // A summary, then a long description.
    EXPECT_NE(field("Description").find("DNS analysis tool for one domain\n "), std::string::npos);

    // Each library the programs link names its package, whatever its soname
    // suffix on this release.
    std::vector<std::string> depends;
    std::stringstream list(field("Depends"));
    for (std::string item; std::getline(list, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        depends.push_back(item.substr(0, item.find(' ')));
    }
    for (const std::string prefix : {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6",
                                     "libqt6widgets6", "libldns", "libidn2", "libunistring"}) {
        bool found = false;
        for (const auto& d : depends) {
            found = found || d.rfind(prefix, 0) == 0;
        }
        EXPECT_TRUE(found) << prefix << " is not among the dependencies: " << field("Depends");
    }
}

TEST(Package, InstallsEachFileWhereTheSystemLooksForIt) {
    struct Entry {
        std::string path;
        fs::perms mode;
    };
    const auto exe = fs::perms(0755);
    const auto data = fs::perms(0644);
    std::vector<Entry> entries = {
        {"usr/bin/quorvane", exe},
        {"usr/bin/quorvane-cli", exe},
        {"usr/share/quorvane/app.ico", data},
        {"usr/share/applications/" + APP_ID + ".desktop", data},
        {"usr/share/metainfo/" + APP_ID + ".metainfo.xml", data},
        {"usr/share/icons/hicolor/scalable/apps/quorvane.svg", data},
        {"usr/share/man/man1/quorvane.1.gz", data},
        {"usr/share/man/man1/quorvane-cli.1.gz", data},
        {"usr/share/bash-completion/completions/quorvane-cli", data},
        {"usr/share/doc/quorvane/copyright", data},
        {"usr/share/doc/quorvane/changelog.gz", data},
    };
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string dir = std::to_string(size) + "x" + std::to_string(size);
        entries.push_back({"usr/share/icons/hicolor/" + dir + "/apps/quorvane.png", data});
    }
    for (const auto& e : entries) {
        SCOPED_TRACE(e.path);
        const fs::file_status status = fs::symlink_status(ROOT / e.path);
        ASSERT_TRUE(fs::is_regular_file(status));
        EXPECT_EQ(status.permissions(), e.mode);
        if (e.path.ends_with(".gz")) {
            EXPECT_EQ(read_file(ROOT / e.path).substr(0, 2), "\x1f\x8b");
        }
    }
    EXPECT_EQ(read_file(ROOT / "usr/share/quorvane/app.ico"),
              read_file(fs::path(QUORVANE_SOURCE_DIR) / "data/icons/app.ico"));
}

TEST(Package, DesktopEntryAndMetainfoValidateAndNameTheInstalledFiles) {
    const fs::path desktop = ROOT / "usr/share/applications" / (APP_ID + ".desktop");
    const fs::path metainfo = ROOT / "usr/share/metainfo" / (APP_ID + ".metainfo.xml");

    const Outcome entry = run({"/usr/bin/desktop-file-validate", desktop.string()});
    EXPECT_EQ(entry.status, 0) << entry.out << entry.err;
    EXPECT_EQ(entry.out + entry.err, "");
    const Outcome info = run({"/usr/bin/appstreamcli", "validate", "--no-net", metainfo.string()});
    EXPECT_EQ(info.status, 0) << info.out << info.err;

    // The entry starts the installed program with the installed icon.
    std::istringstream lines(read_file(desktop));
    std::string exec;
    std::string icon;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) == 0) {
            exec = line.substr(5);
        } else if (line.rfind("Icon=", 0) == 0) {
            icon = line.substr(5);
        }
    }
    EXPECT_EQ(exec, "quorvane");
    EXPECT_TRUE(fs::exists(ROOT / "usr/bin" / exec));
    EXPECT_TRUE(fs::exists(ROOT / "usr/share/icons/hicolor/scalable/apps" / (icon + ".svg")))
        << "Icon=" << icon;
    EXPECT_NE(read_file(metainfo).find("<launchable type=\"desktop-id\">" + APP_ID +
                                       ".desktop</launchable>"),
              std::string::npos);
}

TEST(Package, CommandLineToolRunsFromTheUnpackedRoot) {
    const std::string cli = (ROOT / "usr/bin/quorvane-cli").string();
    const Outcome version = run({cli, "--version"}, {guard()});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string("quorvane-cli ") + quorvane::VERSION + "\n");

    DnsTestWorld world;
    world.primary1.on("example.test", "A", {.answer = {"example.test. 1 IN A 192.0.2.1"}});
    world.primary1.on("example.test", "MX",
                      {.answer = {"example.test. 1 IN MX 10 mail.example.test."}});
    const Outcome scan = run(
        {cli, "scan", "--format", "csv", "--primary",
         world.primary1.endpoint() + "," + world.primary2.endpoint(), "--fallback",
         world.fallback.endpoint(), "--root", world.root.endpoint(), "--resolv-conf",
         world.resolv_conf(), "--system-port", std::to_string(world.system.port()),
         "--discovered-port", std::to_string(world.auth1.port()), "--no-pacing", "example.test"},
        {guard()});
    const std::string hidden = "Hidden by DNS provider";
    EXPECT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(scan.err, "");
    EXPECT_EQ(scan.out, "Record Type,Value\r\ndomain,example.test\r\nA,192.0.2.1\r\n"
                        "MX,10 mail.example.test.\r\nCNAME," +
                            hidden + "\r\nPTR,192.0.2.1: []\r\nSERVICE_CNAME," + hidden +
                            "\r\nDISCOVERED_CNAME," + hidden +
                            "\r\nDMARC,=== DMARC Report for example.test ===\r\n"
                            "DMARC,No DMARC record found\r\n"
                            "DKIM,=== DKIM Scan Results for example.test ===\r\n"
                            "DKIM,No DKIM selectors found\r\nDNSSEC,False\r\n");
}

// Started from another folder that holds an unusable app.ico, the installed
// desktop program still takes the icon from its own resource folder. It starts
// as always and ends before its event loop: it never scans.
TEST(Package, DesktopProgramFindsItsIconInItsResourceFolder) {
    char work[] = "/tmp/quorvane-pkg-icon-XXXXXX"; // private (0700), as Qt wants it
    ASSERT_NE(::mkdtemp(work), nullptr);
    std::ofstream(fs::path(work) / "app.ico") << "not an icon";

    const Outcome r = run({(ROOT / "usr/bin/quorvane").string()},
                          {guard(), "QUORVANE_REPORT_ICON=1", "QT_QPA_PLATFORM=offscreen",
                           std::string("XDG_RUNTIME_DIR=") + work},
                          work);
    fs::remove_all(work);

    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path expected = fs::weakly_canonical(ROOT / "usr/share/quorvane/app.ico");
    EXPECT_EQ(r.out, expected.string() + "\n") << r.err;
}

} // namespace
