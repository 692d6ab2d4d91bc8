#include "support/fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quorvane::testing {

std::string fixture_path(const std::string& name) {
    return std::string(QUORVANE_FIXTURE_DIR) + "/" + name;
}

TempFile TempFile::with(const std::string& content) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/quorvane-test.XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw std::runtime_error("cannot make a temporary file " + pattern);
    }
    TempFile file(pattern);
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written) {
        throw std::runtime_error("cannot write the temporary file " + pattern);
    }
    return file;
}

TempFile::~TempFile() {
    if (!path_.empty()) {
        std::remove(path_.c_str());
    }
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

} // namespace quorvane::testing
