#include "gui/safe_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "util/text.h"

namespace quorvane::gui {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& path) {
    throw std::runtime_error(util::errno_text(error) + ": '" + path + "'");
}

// Closes and removes the temporary file unless released.
class TempFile {
public:
    TempFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~TempFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Closes the descriptor; a failing close means data may not have reached
    // the disk.
    int close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void release() { path_.clear(); }

private:
    int fd_;
    std::string path_;
};

mode_t default_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

} // namespace

void write_file_replacing(const std::string& path, std::string_view content) {
    fs::path target(path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) {
            target = resolved;
        }
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    const std::string target_text = target.string();

    mode_t mode = default_mode();
    struct stat existing {};
    if (::stat(target_text.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            fail(EISDIR, path);
        }
        mode = existing.st_mode & 07777;
    }

    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(errno, path);
    }
    TempFile temp(fd, name.data());

    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(temp.fd(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(errno, path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fchmod(temp.fd(), mode) != 0 || ::fsync(temp.fd()) != 0 || temp.close() != 0) {
        fail(errno, path);
    }
    if (::rename(temp.path().c_str(), target_text.c_str()) != 0) {
        fail(errno, path);
    }
    temp.release();
    // Make the rename itself durable. A failure here is not the export's: the
    // new file is complete and in place, a crash before the folder reaches the
    // disk can at worst bring back the old file whole, and some file systems
    // cannot flush a folder at all (EINVAL). Reporting it would call a
    // written file a failed export.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

} // namespace quorvane::gui
