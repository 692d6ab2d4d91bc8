#pragma once
// DMARC as receiving mail servers read it (RFC 7489): which policy record
// applies to a domain, what its tags say, whether outside report addresses
// have agreed to take reports, and the policy receivers will apply.
//
// Every call asks the default profile of the DNSCore it is given (never the
// lookup chain), keeps its state to itself and may run on any thread at once.
// Nothing throws: a lookup that got no answer is a value (Indeterminate),
// never read as an absence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::dns {

class DNSCore;

enum class DmarcPolicy { None, Quarantine, Reject };

// "none", "quarantine" or "reject".
std::string_view policy_word(DmarcPolicy policy);

// A DMARC record's tags as receivers read them (RFC 7489 6.3), with one
// message per tag that breaks its rule and one note per tag receivers ignore.
struct DmarcRecord {
    // Published and valid; absent when missing or broken.
    std::optional<DmarcPolicy> p, sp, np;
    int pct = 100;
    // The rua and ruf URIs that are syntactically valid, size suffix removed.
    std::vector<std::string> rua, ruf;
    // "Invalid tag 'pct=150': pct is an integer from 0 to 100", ...: every
    // broken tag, repeated tag and part that is no tag, in record order.
    std::vector<std::string> errors;
    // The names of the tags whose values break their rule (a tag once per
    // broken rua or ruf URI).
    std::vector<std::string> invalid_tags;
    // "Note: unknown tag 'foo' is ignored by receivers", ...
    std::vector<std::string> notes;
};

// Whether a TXT record's bytes (strings joined) are a DMARC record: a first
// tag v=DMARC1.
bool is_dmarc_record(std::string_view bytes);

// Reads a DMARC record's bytes (strings joined). Pure; safe from any thread.
DmarcRecord parse_dmarc_record(std::string_view bytes);

// Policy discovery and the verdict for one domain.
struct DmarcAnalysis {
    enum class Status {
        Applies,       // one record governs the domain: policy, pct hold what receivers do
        NoPolicy,      // receivers apply no DMARC: no record, several, or no usable p
        Indeterminate, // a lookup the discovery needed got no answer: see failure
    };
    Status status = Status::NoPolicy;
    std::string domain;        // as given
    std::string record_domain; // where the record(s) discovery settled on sit (no "_dmarc.")
    // The DMARC records found there, strings joined, in answer order.
    std::vector<std::string> records;
    // record_domain is the domain's organizational domain, reached because the
    // domain itself has no DMARC record; sp (or p without sp) then governs.
    bool from_organizational_domain = false;
    // The governing record's tags (Applies, and NoPolicy for a record without
    // a usable p).
    DmarcRecord record;
    // Applies: the policy that governs the domain and the tag it comes from
    // ("p" or "sp"); none also when a broken p is read as none.
    DmarcPolicy policy = DmarcPolicy::None;
    std::string governing_tag;
    // Indeterminate: the name whose lookup failed and the failure's text.
    std::string failure;
    // The analysis lines, the verdict last; shown after the report's record lines.
    std::vector<std::string> lines;
    // The conclusion in words, "reject applies to acme.test", "no policy —
    // ...", "could not be determined — ...", and its report line, "Verdict: "
    // and the conclusion.
    std::string conclusion;
    std::string verdict;

    // quarantine or reject on every failing message (pct=100).
    bool enforced() const {
        return status == Status::Applies && policy != DmarcPolicy::None && record.pct == 100;
    }
};

// Discovers the record that applies to domain (RFC 7489 6.6.3: _dmarc.{domain},
// then the organizational domain's), reads its tags, and asks each outside
// report destination for its authorization (RFC 7489 7.1).
DmarcAnalysis analyse_dmarc(const DNSCore& core, const std::string& domain);

// The DMARC report's lines (as build_dmarc_report gives them) followed by
// "\n=== ANALYSIS ===" and the analysis lines; the TXT records at
// _dmarc.{domain} are asked once for both.
std::vector<std::string> build_dmarc_analysis_report(const DNSCore& core,
                                                     const std::string& domain);
// The same report with the analysis it ends with, as a value.
struct DmarcReport {
    std::vector<std::string> lines;
    DmarcAnalysis analysis;
};
DmarcReport dmarc_analysis_report(const DNSCore& core, const std::string& domain);

} // namespace quorvane::dns
