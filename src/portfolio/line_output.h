#pragma once
// Where a portfolio run's lines go: standard output or a file that is only
// ever appended to.
//
// Each line goes out whole, in one write (repeated only if the system takes
// part of it), before the next is started, so a reader never sees two lines
// mixed and at most the last line of a file can be torn (by a crash or a full
// disk). Resuming a file cuts such a torn last line off, and nothing else:
// the file is never truncated or rewritten otherwise.
//
// Thread safety: write_line may be called from several threads at once; each
// call writes its line whole before another starts.

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quorvane::portfolio {

// What a file resumed held: the "domain" literals of its complete lines
// (line_domain_literal), and the bytes of a torn last line cut off.
struct ResumedFile {
    std::unordered_set<std::string> done;
    std::size_t lines = 0;
    std::size_t cut_bytes = 0;
};

class LineOutput {
public:
    // Writes to a stream the caller owns (standard output), flushing it
    // after each line.
    static LineOutput to_stream(std::ostream& out);

    LineOutput(LineOutput&& other) noexcept;
    LineOutput& operator=(LineOutput&&) = delete;
    LineOutput(const LineOutput&) = delete;
    ~LineOutput();

    // Opens path for appending, creating it (mode 0666 less the umask) when
    // missing. With resume, first reads the file's complete lines into
    // resumed and cuts off a torn last line; without, a file that already
    // holds anything is refused (its lines would mix with this run's).
    // Returns the output, or sets error ("{path}: {reason}") and returns an
    // output that is not open.
    static LineOutput append_to(const std::string& path, bool resume, ResumedFile& resumed,
                                std::string& error);

    bool is_open() const { return stream_ != nullptr || fd_ >= 0; }

    // Writes line (which ends with its line feed) whole. False, with the
    // reason in error, when the system refused it; the line may then be torn.
    bool write_line(std::string_view line, std::string& error);

private:
    LineOutput(int fd, bool owned) : fd_(fd), owned_(owned) {}

    std::ostream* stream_ = nullptr;
    int fd_ = -1;
    bool owned_ = false;
    std::mutex mutex_;
};

} // namespace quorvane::portfolio
