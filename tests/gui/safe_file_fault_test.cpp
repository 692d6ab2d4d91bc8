// Exporting onto a disk whose flush fails: fsync() and fdatasync() are wrapped
// in this binary so a test can make them fail on the calling thread, for the
// new file's data or for its folder.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "export/formats.h"
#include "gui/exporter.h"
#include "gui_test_support.h"

namespace {

// Which descriptors the next flushes fail for on this thread, with which
// errno; and how many flushes each kind got.
enum class Target { Nothing, File, Folder };
thread_local Target flush_fails_for = Target::Nothing;
thread_local int flush_fails_with = 0;
thread_local int file_flushes = 0;
thread_local int folder_flushes = 0;

int fake_flush(const char* name, int fd) {
    using Real = int (*)(int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
    struct stat st {};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ++(folder ? folder_flushes : file_flushes);
    if (flush_fails_for == (folder ? Target::Folder : Target::File)) {
        errno = flush_fails_with;
        return -1;
    }
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd) {
    return fake_flush("fsync", fd);
}

extern "C" int fdatasync(int fd) {
    return fake_flush("fdatasync", fd);
}

namespace quorvane::testing {
namespace {

namespace fs = std::filesystem;

const record::ResultsRecord RECORD = {
    {"domain", record::Value("x.test")},
    {"A", record::Value(record::List{"192.0.2.10"})},
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A flush that fails for the new file's data is a failed export: nothing is
// replaced, no temporary file stays. The folder's flush comes once the new
// file has taken the old one's place: its failure costs at most the rename
// after a crash (the old file back, whole), and some file systems refuse to
// flush a folder at all, so the export stands.
TEST(SafeFileFaults, FailingFlushOfTheNewFileKeepsTheOldOneAndAFailingFolderFlushDoesNot) {
    struct Case {
        const char* label;
        Target fails_for;
        int error;
        bool old_file; // whether a file is there to replace
        ShownBox box;  // text: the start of the box's text
        bool replaced; // whether the new content is in place afterwards
    };
    const std::vector<Case> cases = {
        {"EIO replacing",
         Target::File,
         EIO,
         true,
         {"error", "Error", "Failed to export CSV:\nInput/output error: '"},
         false},
        {"ENOSPC on a new file",
         Target::File,
         ENOSPC,
         false,
         {"error", "Error", "Failed to export CSV:\nNo space left on device: '"},
         false},
        {"EIO for the folder",
         Target::Folder,
         EIO,
         true,
         {"information", "Export Complete", "CSV exported successfully."},
         true},
        {"EINVAL for the folder",
         Target::Folder,
         EINVAL,
         false,
         {"information", "Export Complete", "CSV exported successfully."},
         true},
    };
    const fs::path dir =
        fs::temp_directory_path() / ("quorvane-flush-faults-" + std::to_string(::getpid()));
    const fs::path target = dir / "results.csv";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.old_file) {
            std::ofstream(target) << "old content\n";
        }
        FakeDialogs dialogs;
        FakeClipboard clipboard;
        gui::Exporter exporter(dialogs, clipboard);
        dialogs.save_answers = {target.string()};

        file_flushes = folder_flushes = 0;
        flush_fails_for = c.fails_for;
        flush_fails_with = c.error;
        exporter.export_csv(RECORD, "x.test");
        flush_fails_for = Target::Nothing;

        EXPECT_EQ(file_flushes, 1);
        EXPECT_EQ(folder_flushes, c.replaced ? 1 : 0);
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, c.box.kind);
        EXPECT_EQ(dialogs.boxes[0].title, c.box.title);
        EXPECT_EQ(dialogs.boxes[0].text.rfind(c.box.text, 0), 0u) << dialogs.boxes[0].text;

        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            files.push_back(entry.path().filename());
        }
        if (c.replaced) {
            EXPECT_EQ(read_file(target), exporting::csv_text(RECORD));
        } else if (c.old_file) {
            EXPECT_EQ(read_file(target), "old content\n");
        }
        const bool kept = c.replaced || c.old_file;
        EXPECT_EQ(files, kept ? std::vector<fs::path>{"results.csv"} : std::vector<fs::path>{});
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace quorvane::testing
