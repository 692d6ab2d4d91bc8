// The Exporter: the save dialog's request, the exact bytes of each format, the
// boxes, cancel, and a failed write that leaves the old file as it was.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

#include "export/formats.h"
#include "gui/exporter.h"
#include "gui/safe_file.h"
#include "gui_test_support.h"

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;
using gui::Exporter;
using record::ResultsRecord;
using record::Value;

const ResultsRecord RECORD = {
    {"domain", Value("bücher.test")},
    {"A", Value(record::List{"192.0.2.10"})},
    {"SERVICE_A", Value(record::Map{})},
    {"TXT", Value(record::List{"\"a, b\"", "\"quote \"\" here\""})},
    {"DKIM", Value(record::List{"=== DKIM ===", "\nselector default"})},
    {"DNSSEC", Value(false)},
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorvane-export-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            found.push_back(entry.path().filename());
        }
        return found;
    }

    fs::path dir_;
    FakeDialogs dialogs_;
    FakeClipboard clipboard_;
    Exporter exporter_{dialogs_, clipboard_};
};

TEST_F(ExporterTest, EachFileExportWritesTheExactBytesAndSaysSo) {
    struct Case {
        const char* name;
        void (Exporter::*run)(const ResultsRecord&, const std::string&);
        std::string extension;
        std::vector<std::pair<std::string, std::string>> types;
        std::string content;
        std::string success;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"out.zone",
         &Exporter::export_zone_file,
         ".zone",
         {{"Zone Files", "*.zone"}, {"All Files", "*.*"}},
         exporting::zone_text(RECORD, "Bücher.Test", "\n"),
         "Zone file exported successfully.",
         "Export Zone File"},
        {"out.json",
         &Exporter::export_json,
         ".json",
         {{"JSON Files", "*.json"}, {"All Files", "*.*"}},
         exporting::json_text(RECORD, "Bücher.Test", "\n"),
         "JSON exported successfully.",
         "Export JSON"},
        {"out.csv",
         &Exporter::export_csv,
         ".csv",
         {{"CSV Files", "*.csv"}, {"All Files", "*.*"}},
         exporting::csv_text(RECORD),
         "CSV exported successfully.",
         "Export CSV"},
    };
    std::vector<std::string> saved;
    exporter_.on_saved = [&saved](const std::string& path) { saved.push_back(path); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.boxes.clear();
        dialogs_.save_requests.clear();
        dialogs_.save_answers = {(dir_ / c.name).string()};
        const bool first = saved.empty();
        (exporter_.*c.run)(RECORD, "Bücher.Test");
        ASSERT_EQ(dialogs_.save_requests.size(), 1u);
        EXPECT_EQ(dialogs_.save_requests[0].default_extension, c.extension);
        EXPECT_EQ(dialogs_.save_requests[0].types, c.types);
        // Titled for what it saves, suggesting DOMAIN.EXT: in the working
        // folder at first, then in the folder saved to last.
        EXPECT_EQ(dialogs_.save_requests[0].title, c.title);
        const std::string name = "Bücher.Test" + c.extension;
        EXPECT_EQ(dialogs_.save_requests[0].suggested, first ? name : (dir_ / name).string());
        EXPECT_EQ(read_file(dir_ / c.name), c.content);
        EXPECT_EQ(dialogs_.boxes,
                  (std::vector<ShownBox>{{"information", "Export Complete", c.success}}));
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back(), (dir_ / c.name).string());
    }
    // A few bytes the formats promise, checked here once through the files.
    EXPECT_NE(read_file(dir_ / "out.zone").find("Bücher.Test IN DKIM \nselector default\n"),
              std::string::npos);
    EXPECT_NE(read_file(dir_ / "out.json").find("\"b\\u00fccher.test\""), std::string::npos);
    EXPECT_NE(read_file(dir_ / "out.csv").find("TXT,\"\"\"a, b\"\"\"\r\n"), std::string::npos);
    EXPECT_EQ(files().size(), 3u); // no temporary file left behind
}

TEST_F(ExporterTest, CancelWritesNothingAndShowsNothing) {
    exporter_.export_csv(RECORD, "x.test");
    dialogs_.save_answers = {std::string()};
    exporter_.export_json(RECORD, "x.test");
    EXPECT_EQ(dialogs_.save_requests.size(), 2u);
    EXPECT_TRUE(dialogs_.boxes.empty());
    EXPECT_TRUE(files().empty());
}

TEST_F(ExporterTest, FailedWriteShowsTheErrorAndKeepsTheOldFile) {
    // A disk that fills up half-way: the file size limit stops the write
    // (root ignores permission bits, but not this).
    struct FileSizeLimit {
        rlimit saved{};
        FileSizeLimit() {
            ::getrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 64;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        ~FileSizeLimit() {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, SIG_DFL);
        }
    };
    // An export, and Save Report over a report saved before.
    struct Case {
        std::string name;
        std::function<void(Exporter&)> write;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"results.csv", [](Exporter& e) { e.export_csv(RECORD, "x.test"); },
         "Failed to export CSV:\nFile too large: '"},
        {"report.txt",
         [](Exporter& e) {
             e.save_report("z.test-health.txt",
                           {"=== Zone Health for z.test ===",
                            "ns-count: PASS \u2014 2 name servers, and more words than the "
                            "file may hold"},
                           [] { return std::string("{}"); });
         },
         "Failed to save the report:\nFile too large: '"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dialogs_.boxes.clear();
        const fs::path target = dir_ / c.name;
        std::ofstream(target) << "old content\n";
        {
            const FileSizeLimit limit;
            dialogs_.save_answers = {target.string()};
            c.write(exporter_);
        }
        ASSERT_EQ(dialogs_.boxes.size(), 1u);
        EXPECT_EQ(dialogs_.boxes[0].kind, "error");
        EXPECT_EQ(dialogs_.boxes[0].title, "Error");
        EXPECT_EQ(dialogs_.boxes[0].text.rfind(c.failure, 0), 0u) << dialogs_.boxes[0].text;
        EXPECT_EQ(read_file(target), "old content\n");
        EXPECT_EQ(files(), std::vector<fs::path>{c.name});
    }

    // A folder that does not exist.
    dialogs_.boxes.clear();
    dialogs_.save_answers = {(dir_ / "gone" / "results.zone").string()};
    exporter_.export_zone_file(RECORD, "x.test");
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(
        dialogs_.boxes[0].text.rfind("Failed to export zone file:\nNo such file or directory", 0),
        0u)
        << dialogs_.boxes[0].text;
}

TEST_F(ExporterTest, ReplacingKeepsPermissionsAndWritesThroughALink) {
    const fs::path target = dir_ / "kept.json";
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(target, link);

    gui::write_file_replacing(link.string(), "new content");
    EXPECT_EQ(read_file(target), "new content");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ExporterTest, CopyAllPutsTheTextOnTheClipboardOrSaysWhyNot) {
    exporter_.copy_all_results(RECORD);
    EXPECT_EQ(clipboard_.content, exporting::build_all_results_text(RECORD));
    EXPECT_EQ(clipboard_.content.rfind("domain Records:\n  bücher.test\n\nA Records:\n", 0), 0u);
    EXPECT_EQ(dialogs_.boxes, (std::vector<ShownBox>{
                                  {"information", "Copied", "All results copied to clipboard."}}));

    dialogs_.boxes.clear();
    clipboard_.refuse = true;
    exporter_.copy_all_results(RECORD);
    EXPECT_EQ(
        dialogs_.boxes,
        (std::vector<ShownBox>{
            {"error", "Error", "Failed to copy results:\nclipboard locked by another program"}}));
}

TEST(ExporterThroughMenuTest, MenuEntriesExportTheInstalledRecordWithTheTypedDomain) {
    test_app();
    const fs::path target = fs::temp_directory_path() /
                            ("quorvane-menu-export-" + std::to_string(::getpid()) + ".zone");
    TestApp t(test_services(dns::ResolverConfig{}));
    auto record = std::make_shared<const ResultsRecord>(RECORD);
    t.app->set_results("Bücher.Test", record, 1.0);
    t.dialogs->save_answers = {target.string()};
    t.window->export_zone_action()->trigger();
    EXPECT_EQ(read_file(target), exporting::zone_text(RECORD, "Bücher.Test", "\n"));
    t.window->copy_all_action()->trigger();
    EXPECT_EQ(t.clipboard->content, exporting::build_all_results_text(RECORD));
    EXPECT_EQ(t.app->latest_results, record);
    fs::remove(target);
}

} // namespace
} // namespace quorvane::testing
