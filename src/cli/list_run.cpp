#include "cli/list_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "dns/dns_core.h"
#include "portfolio/domain_list.h"
#include "portfolio/line_output.h"
#include "portfolio/portfolio_run.h"
#include "util/text.h"

namespace quorvane::cli {

namespace {

using Clock = std::chrono::steady_clock;

// "1h02m", "4m05s", "12s".
std::string duration_text(double seconds) {
    const long s = std::max(0L, static_cast<long>(seconds + 0.5));
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, (s / 60) % 60);
    } else if (s >= 60) {
        std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lds", s);
    }
    return text;
}

// The run's progress on standard error: on a terminal one line redrawn in
// place, at most every 250 ms; elsewhere a plain line every 10 seconds.
class ListProgress {
public:
    ListProgress(std::ostream& err, bool terminal) : err_(err), terminal_(terminal) {}

    void report(const portfolio::RunProgress& p) {
        const auto now = Clock::now();
        if (!terminal_ && now - last_ < std::chrono::seconds(10)) {
            return;
        }
        last_ = now;
        const double seconds = std::chrono::duration<double>(p.elapsed).count();
        const double rate = seconds > 0 ? static_cast<double>(p.done) / seconds : 0.0;
        std::ostringstream text;
        text << p.done << '/' << (p.total_known ? std::to_string(p.total) : "?");
        if (terminal_ && p.total_known && p.total > 0) {
            constexpr std::size_t WIDTH = 24;
            const std::size_t filled = std::min(WIDTH, p.done * WIDTH / p.total);
            text << " [" << std::string(filled, '#') << std::string(WIDTH - filled, '-') << ']';
        }
        char rate_text[32];
        std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
        text << ", " << p.failed << " failed, " << rate_text << " domains/s";
        if (p.total_known && rate > 0 && p.done <= p.total) {
            text << ", " << duration_text(static_cast<double>(p.total - p.done) / rate) << " left";
        }
        if (terminal_) {
            // Pads over what a longer previous line left on screen.
            const std::string line = text.str();
            err_ << '\r' << line
                 << std::string(width_ > line.size() ? width_ - line.size() : 0, ' ') << std::flush;
            width_ = line.size();
        } else {
            err_ << text.str() << '\n' << std::flush;
        }
    }

    void finish() {
        if (terminal_ && width_ > 0) {
            err_ << '\n' << std::flush;
            width_ = 0;
        }
    }

private:
    std::ostream& err_;
    const bool terminal_;
    Clock::time_point last_ = Clock::now();
    std::size_t width_ = 0;
};

// "20000", "20,000".
std::string grouped(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

// What --progress says at the start of a run: how long its pacing makes it.
// The first resolver takes most of a scan's questions, so its pace bounds
// the domains a second; the figure of questions a domain is a typical one,
// not this list's, and slow or failing servers only add to it.
std::string estimate_line(std::optional<std::size_t> total, double qps) {
    std::ostringstream text;
    text << "quorvane-cli: estimate: ";
    if (qps <= 0) {
        text << "none, as --qps 0 leaves the resolvers unpaced: the run takes as long as the "
                "servers do";
        return text.str();
    }
    const double per_domain = portfolio::RESOLVER_QUESTIONS_PER_DOMAIN;
    const double domains_per_second = qps / per_domain;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", domains_per_second);
    text << "about " << static_cast<long>(per_domain) << " questions a domain to the first "
         << "resolver at " << static_cast<long>(qps) << " a second (--qps) make about " << rate
         << " domains a second";
    if (total) {
        const double seconds = static_cast<double>(*total) / domains_per_second;
        text << ", so " << grouped(*total) << (*total == 1 ? " domain" : " domains") << " take "
             << (seconds < 1 ? "under a second" : "at least " + duration_text(seconds));
    }
    text << " (a rough figure: slow or failing servers make it longer)";
    return text.str();
}

// Why path can't be read as a list, or empty.
std::string unreadable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return util::errno_text(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return util::errno_text(EISDIR);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return util::errno_text(errno);
    }
    ::close(fd);
    return {};
}

// An input stream over text held in memory, without a copy of it.
class TextBuf : public std::streambuf {
public:
    explicit TextBuf(const std::string& text) {
        char* begin = const_cast<char*>(text.data()); // only ever read
        setg(begin, begin, begin + text.size());
    }
};

bool holds_lines(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

int run_list(const Invocation& invocation, const dns::Runtime& runtime, std::ostream& out,
             std::ostream& err, const Environment& environment) {
    const bool from_stdin = invocation.from == "-";
    std::ifstream file;
    if (!from_stdin) {
        if (const std::string why = unreadable(invocation.from); !why.empty()) {
            err << "quorvane-cli: cannot read the list " << invocation.from << ": " << why << '\n';
            return EXIT_USAGE;
        }
        file.open(invocation.from, std::ios::binary);
        if (!file) {
            err << "quorvane-cli: cannot read the list " << invocation.from << '\n';
            return EXIT_USAGE;
        }
    }
    // A list in a file is read once, into memory: counted there first, so the
    // progress can show the total, then scanned from there. A named pipe
    // (--from <(command)) can be read only once, and reading it twice would
    // leave nothing to scan.
    std::string text;
    if (!from_stdin) {
        std::ostringstream whole;
        whole << file.rdbuf();
        if (file.bad()) {
            err << "quorvane-cli: reading the list " << invocation.from << " failed\n";
            return EXIT_USAGE;
        }
        text = std::move(whole).str();
    }
    TextBuf text_buf(text);
    std::istream text_in(&text_buf);
    std::istream& list_in = !from_stdin ? text_in : environment.in ? *environment.in : std::cin;

    if (!invocation.output.empty() && !invocation.resume && holds_lines(invocation.output)) {
        err << "quorvane-cli: " << invocation.output
            << " already holds lines; --resume continues it, or name another file\n";
        return EXIT_USAGE;
    }
    portfolio::ResumedFile resumed;
    std::string error;
    portfolio::LineOutput output = invocation.output.empty()
                                       ? portfolio::LineOutput::to_stream(out)
                                       : portfolio::LineOutput::append_to(
                                             invocation.output, invocation.resume, resumed, error);
    if (!output.is_open()) {
        err << "quorvane-cli: cannot write " << error << '\n';
        return EXIT_WRITE_FAILED;
    }
    if (resumed.cut_bytes > 0) {
        err << "quorvane-cli: " << invocation.output << ": cut off a torn last line ("
            << resumed.cut_bytes << " bytes)\n";
    }

    std::optional<std::size_t> total;
    if (!from_stdin) {
        TextBuf count_buf(text);
        std::istream count_in(&count_buf);
        total = portfolio::count_to_scan(count_in, invocation.shard, resumed.done);
    }

    if (invocation.progress) {
        err << estimate_line(total, invocation.qps) << '\n';
    }

    portfolio::DomainList list(list_in);
    std::mutex err_mutex;
    ListProgress progress(err, environment.err_is_terminal);
    list.on_malformed = [&](const portfolio::MalformedLine& line) {
        const std::lock_guard lock(err_mutex);
        progress.finish();
        err << "quorvane-cli: " << (from_stdin ? "-" : invocation.from) << ':' << line.line
            << ": skipped '" << line.text << "': " << line.reason << '\n';
    };
    list.on_taken_from = [&](const portfolio::TakenFromLine& line) {
        const std::lock_guard lock(err_mutex);
        progress.finish();
        err << "quorvane-cli: " << (from_stdin ? "-" : invocation.from) << ':' << line.line
            << ": scanning " << line.name << ", " << line.taken_from << '\n';
    };

    portfolio::RunOptions options;
    options.scan = invocation.scan;
    options.max_in_flight = invocation.scan.max_in_flight;
    options.domains_in_flight = invocation.domains_in_flight;
    options.qps = invocation.qps;
    options.auth_qps = invocation.auth_qps;
    options.shard = invocation.shard;
    options.reports = invocation.with_reports;
    options.fail_on = invocation.fail_on;
    options.runtime = &runtime;

    portfolio::RunHooks hooks;
    if (environment.scan) {
        hooks.scan = [&environment](const std::string& domain, const scan::ScanOptions& o) {
            return environment.scan(domain, {}, o);
        };
    }
    hooks.progress = [&](const portfolio::RunProgress& p) {
        const std::lock_guard lock(err_mutex);
        progress.report(p);
    };

    const std::stop_token stop =
        environment.take_interrupts ? environment.take_interrupts() : std::stop_token{};
    const portfolio::RunSummary summary =
        portfolio::run_portfolio(list, output, resumed.done, options, hooks, stop, total);
    progress.finish();

    // "1 domain", "2 domains".
    const auto counted = [](std::size_t n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    err << "quorvane-cli: " << counted(summary.written(), "domain") << " written (" << summary.ok
        << " ok, " << summary.errors << " error, " << summary.failed << " failed)";
    if (summary.already_done > 0) {
        err << ", " << summary.already_done << " already in " << invocation.output;
    }
    if (summary.other_shard > 0) {
        err << ", " << summary.other_shard << " in other shards";
    }
    if (summary.repeated > 0) {
        err << ", " << summary.repeated << " listed again";
    }
    err << ", " << counted(summary.malformed, "malformed line") << " skipped\n";

    if (!summary.write_error.empty()) {
        err << "quorvane-cli: cannot write "
            << (invocation.output.empty() ? std::string("the output") : invocation.output) << ": "
            << summary.write_error << '\n';
        return EXIT_WRITE_FAILED;
    }
    if (summary.list_read_failed) {
        err << "quorvane-cli: reading the list " << invocation.from << " failed\n";
        return EXIT_USAGE;
    }
    if (summary.interrupted) {
        err << "quorvane-cli: interrupted; every line written is whole"
            << (invocation.output.empty() ? "" : "; --resume continues the run") << '\n';
        return EXIT_INTERRUPTED;
    }
    if (summary.errors + summary.failed + summary.malformed > 0) {
        return EXIT_SCAN_ERROR;
    }
    return summary.reached > 0 ? EXIT_FINDINGS : EXIT_OK;
}

} // namespace quorvane::cli
