#pragma once
// The check catalogue: every report and graded check of the program, one
// entry each. The command line's report kinds, help, completion and manual
// page, the desktop's tool buttons and the reports of a run over many
// domains all iterate this list, so adding a check is adding an entry.
//
// An entry runs against a DNSCore the caller made (its servers, its stop
// token, its question memory); running it never throws for a DNS failure,
// which comes back in the result, but may throw for a broken invariant or a
// missing resource (the caller shows the message). Entries keep no state:
// the same entry may run on several threads at once.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/check_result.h"
#include "record/value.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::catalogue {

// What an entry runs on.
struct Request {
    const dns::DNSCore& core;
    std::string domain;
    // DKIM: the user's own selectors, checked after the built-in ones.
    std::vector<std::string> selectors;
    // The domain's scan record, for entries that read one (Input::ScanRecord);
    // called at most once, when the entry needs it.
    std::function<record::ResultsRecord()> scan;
};

enum class Input {
    Domain,     // asks its own questions about the domain
    ScanRecord, // reads the domain's scan record (and may ask more)
};

// The desktop groups its tools by these.
enum class Group { Dns, Mail, Dnssec };
std::string_view group_title(Group group); // "DNS", "Mail", "DNSSEC"

// How a graded entry takes part in the Email Security Summary
// (entries/summary.h). The summary's lines are those of the entries with a
// label: the Mail entries, then the DNS ones, then the DNSSEC ones, each
// group in catalogue order; every line's check runs beside the others on
// the summary's DNSCore.
struct SummaryRole {
    // "SPF": how the summary's line names the check; empty: no line.
    std::string_view label{};
    // For a line that rests on another entry's result as well (BIMI on the
    // DMARC policy): that entry's id. The summary then runs `begin` beside
    // the others and, once every check has run, `finish` with what `begin`
    // gave and that entry's result (nullptr when the summary has no line of
    // it). Without them the line is the entry's own `run`.
    std::string_view reads{};
    std::function<CheckResult(const Request&)> begin{};
    std::function<CheckResult(const Request&, CheckResult begun, const CheckResult* read)> finish{};
};

struct Entry {
    std::string_view id;    // "spf-deep": the command line's report kind
    std::string_view title; // "SPF Deep Analysis": the desktop's tool
    std::string_view help;  // one line for --help and the manual
    Group group = Group::Dns;
    Input input = Input::Domain;
    bool graded = false; // its result carries a grade and findings
    std::function<CheckResult(const Request&)> run;
    // It checks the user's own selectors (Request::selectors) after its
    // built-in ones: the desktop reads them from its "Selectors:" field, the
    // command line from --selector.
    bool takes_selectors = false;
    // Its verdict opens a window of its own rather than a report: the result's
    // grade (PASS or not) and its findings' messages. Such an entry reads the
    // scan record and asks nothing, so a front end may run it at once, on the
    // thread that shows it.
    bool opens_window = false;
    // Its line in the Email Security Summary, for a graded entry that has one.
    SummaryRole summary{};
};

class Catalogue {
public:
    explicit Catalogue(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The program's own entries, made once on first use.
    static const Catalogue& builtin();

    const std::vector<Entry>& entries() const { return entries_; }
    // The entry with this id, or nullptr.
    const Entry* find(std::string_view id) const;
    // A copy with one more entry at the end.
    Catalogue with(Entry entry) const;

private:
    std::vector<Entry> entries_;
};

} // namespace quorvane::catalogue
