#include "portfolio/line_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "export/formats.h"
#include "portfolio/result_line.h"
#include "util/text.h"

namespace quorvane::portfolio {

namespace {

std::string failure(const std::string& path, int error_number) {
    return path + ": " + util::errno_text(error_number);
}

// Reads the file from its start, line by line, collecting the domain of every
// complete line, and returns the offset just past the last line feed.
bool read_lines(int fd, off_t size, ResumedFile& resumed, off_t& complete_end, int& error_number) {
    std::vector<char> buffer(1 << 16);
    std::string line;
    off_t offset = 0;
    complete_end = 0;
    while (offset < size) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error_number = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[static_cast<std::size_t>(i)] != '\n') {
                line += buffer[static_cast<std::size_t>(i)];
                continue;
            }
            if (const auto literal = line_domain_literal(line)) {
                resumed.done.emplace(*literal);
            }
            ++resumed.lines;
            line.clear();
            complete_end = offset + i + 1;
        }
        offset += n;
    }
    return true;
}

} // namespace

LineOutput LineOutput::to_stream(std::ostream& out) {
    LineOutput output(-1, false);
    output.stream_ = &out;
    return output;
}

LineOutput::LineOutput(LineOutput&& other) noexcept
    : stream_(other.stream_), fd_(other.fd_), owned_(other.owned_) {
    other.stream_ = nullptr;
    other.fd_ = -1;
    other.owned_ = false;
}

LineOutput::~LineOutput() {
    if (owned_ && fd_ >= 0) {
        ::close(fd_);
    }
}

LineOutput LineOutput::append_to(const std::string& path, bool resume, ResumedFile& resumed,
                                 std::string& error) {
    const int flags = (resume ? O_RDWR : O_WRONLY) | O_APPEND | O_CREAT | O_CLOEXEC;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error = failure(path, errno);
        return LineOutput(-1, false);
    }
    LineOutput out(fd, true);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = failure(path, errno);
        return LineOutput(-1, false);
    }
    if (!resume) {
        if (S_ISREG(st.st_mode) && st.st_size > 0) {
            error = path + ": already holds lines (--resume continues it)";
            return LineOutput(-1, false);
        }
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        return out; // a pipe or a device: nothing to read back
    }
    off_t complete_end = 0;
    int error_number = 0;
    if (!read_lines(fd, st.st_size, resumed, complete_end, error_number)) {
        error = failure(path, error_number);
        return LineOutput(-1, false);
    }
    if (complete_end < st.st_size) {
        // The last line was torn: cut it, so the next line starts a line.
        if (::ftruncate(fd, complete_end) != 0) {
            error = failure(path, errno);
            return LineOutput(-1, false);
        }
        resumed.cut_bytes = static_cast<std::size_t>(st.st_size - complete_end);
    }
    return out;
}

bool LineOutput::write_line(std::string_view line, std::string& error) {
    const std::lock_guard lock(mutex_);
    if (stream_ != nullptr) {
        stream_->write(line.data(), static_cast<std::streamsize>(line.size()));
        stream_->flush();
        if (!*stream_) {
            error = "could not write the output";
            return false;
        }
        return true;
    }
    while (!line.empty()) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = util::errno_text(n < 0 ? errno : ENOSPC);
            return false;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace quorvane::portfolio
