#pragma once
#include <string>
#include <utility>

namespace quorvane::testing {

// Absolute path of a file in tests/fixtures.
std::string fixture_path(const std::string& name);

// A file in the temporary directory that lives as long as this object.
class TempFile {
public:
    // A new file holding content. Throws std::runtime_error when it can't be made.
    static TempFile with(const std::string& content);
    ~TempFile();
    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }

private:
    explicit TempFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

} // namespace quorvane::testing
