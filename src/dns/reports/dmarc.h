#pragma once
// DMARC as receiving mail servers read it (RFC 9989): which policy record
// applies to a domain (the DNS tree walk), its organizational domain, what
// the record's tags say, whether outside report addresses have agreed to take
// reports, the policy receivers will apply, and where receivers still on
// RFC 7489 would apply another.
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

// A DMARC record's tags as receivers read them (RFC 9989 4.7), with one
// message per tag that breaks its rule and one note per tag receivers ignore.
struct DmarcRecord {
    // Published and valid; absent when missing or broken.
    std::optional<DmarcPolicy> p, sp, np;
    // t=y: the owner is testing its policy; receivers apply one level below it.
    bool testing = false;
    // psd: 'y' (a public suffix), 'n' (an organizational domain) or 'u' (unset).
    char psd = 'u';
    // pct as receivers still on RFC 7489 read it (0 to 100; 100 when absent or
    // broken); RFC 9989 receivers ignore it.
    int pct = 100;
    bool has_pct = false;
    // The rua and ruf URIs that are syntactically valid, size suffix removed.
    std::vector<std::string> rua, ruf;
    // The tag names given more than once: such a tag list is no valid record,
    // and receivers discard it whole.
    std::vector<std::string> repeated;
    // "Invalid tag 'pct=150': pct is an integer from 0 to 100", ...: every
    // broken tag, repeated tag and part that is no tag, in record order.
    std::vector<std::string> errors;
    // The names of the tags whose values break their rule (a tag once per
    // broken rua or ruf URI).
    std::vector<std::string> invalid_tags;
    // "Note: unknown tag 'foo' is ignored by receivers", ...
    std::vector<std::string> notes;

    bool valid() const { return repeated.empty(); }
};

// Whether a TXT record's bytes (strings joined) are a DMARC record: a first
// tag v=DMARC1.
bool is_dmarc_record(std::string_view bytes);

// Reads a DMARC record's bytes (strings joined). Pure; safe from any thread.
DmarcRecord parse_dmarc_record(std::string_view bytes);

// Policy discovery and the verdict for one domain.
struct DmarcAnalysis {
    enum class Status {
        Applies,       // one record governs the domain: policy holds what receivers do
        NoPolicy,      // receivers apply no DMARC: no valid record, or no usable p
        Indeterminate, // a lookup the discovery needed got no answer: see failure
    };
    Status status = Status::NoPolicy;
    std::string domain;        // as given
    std::string record_domain; // where the record(s) discovery settled on sit (no "_dmarc.")
    // The DMARC records found there, strings joined, in answer order.
    std::vector<std::string> records;
    // record_domain is a parent of the domain (its organizational domain, or
    // the public suffix above it), reached because the domain itself has no
    // valid DMARC record; sp or np (or p without them) then governs.
    bool from_organizational_domain = false;
    // The parent is a public suffix domain (psd=y) and not the domain's
    // organizational domain.
    bool from_public_suffix = false;
    // The governing record's tags (Applies, and NoPolicy for a record without
    // a usable p).
    DmarcRecord record;
    // Applies: the policy that governs the domain, t=y applied (reject in
    // testing is quarantine, quarantine none), and the tag it comes from ("p",
    // "sp" or "np"); none also when a broken p is read as none.
    DmarcPolicy policy = DmarcPolicy::None;
    std::string governing_tag;
    // The policy the governing tag asks for, before t=y.
    DmarcPolicy requested = DmarcPolicy::None;
    // Whether the domain exists, asked only when it decides between sp and np.
    std::optional<bool> domain_exists;
    // The domain's organizational domain (lower-case, by the tree walk), and
    // its record when it has one; unknown when a walk lookup got no answer.
    std::optional<std::string> organizational_domain;
    std::optional<DmarcRecord> organizational_record;
    // Indeterminate: the name whose lookup failed and the failure's text.
    std::string failure;
    // What receivers still on RFC 7489 (no tree walk, no np, t or psd, pct
    // sampling) would do, as one report line, when it differs from the
    // verdict; empty when it does not.
    std::string rfc7489;
    // The analysis lines, the verdict last; shown after the report's record lines.
    std::vector<std::string> lines;
    // The conclusion in words, "reject applies to acme.test", "no policy —
    // ...", "could not be determined — ...", and its report line, "Verdict: "
    // and the conclusion.
    std::string conclusion;
    std::string verdict;

    // quarantine or reject on every failing message, not in test mode.
    bool enforced() const {
        return status == Status::Applies && policy != DmarcPolicy::None && !record.testing;
    }
};

// Discovers the record that applies to domain and its organizational domain
// (RFC 9989 4.10: _dmarc.{domain}, then each parent up to the top-level
// domain, at most eight names, stopping at a record with psd=y or psd=n),
// reads its tags, asks whether the domain exists when that decides between sp
// and np (its A records, and after an NXDOMAIN its CNAME: an alias whose
// target is missing exists), asks each outside report destination for its
// authorization, and compares with what receivers on RFC 7489 conclude (the
// organizational domain from the Public Suffix List).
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
