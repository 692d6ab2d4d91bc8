#pragma once
// DKIM keys as verifiers read them (RFC 6376 3.6.1, RFC 8301, RFC 8463): the
// tags of each key record, the key measured, and a verdict per selector; and
// the user's own selectors, checked after the built-in ones.
//
// Every call asks the default profile of the DNSCore it is given (never the
// lookup chain), keeps its state to itself and may run on any thread at once.
// Nothing throws: a lookup that got no answer is a value (Failed), never read
// as an absence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findings/profile.h"

namespace quorvane::dns {

class DNSCore;

// One key record (a TXT record's strings joined) as verifiers read it.
struct DkimKey {
    enum class Verdict {
        Pass,    // rsa of 2048 bits or more, or ed25519
        Warn,    // rsa of 1024 to 2047 bits
        Fail,    // rsa under 1024 bits, or a record verifiers will not use for mail
        Revoked, // p= is empty
        Invalid, // the record or its key can't be read
    };
    Verdict verdict = Verdict::Invalid;
    // "rsa" or "ed25519" (the k= tag; rsa when there is none); the k= value
    // as written when it names neither.
    std::string algorithm;
    // The key's size in bits once it decoded (ed25519: 256); else 0.
    int bits = 0;
    // Why the verdict is not PASS ("p= is not base64"); empty on PASS.
    std::string reason;
    // t=y: the domain is testing DKIM, and verifiers treat failures as if
    // the message were unsigned.
    bool testing = false;
    // "Invalid tag 'k=dsa': ...", "Note: ...": one line per tag finding.
    std::vector<std::string> findings;
};

// The tag a key's verdict stands for (dns/checks/tags.cpp): DKIM_KEYS_STRONG,
// DKIM_KEY_WEAK, DKIM_KEY_REFUSED or DKIM_KEY_INVALID; "" for a revoked key.
std::string_view dkim_key_tag(DkimKey::Verdict verdict);
// The level the profile gives that tag (by default "PASS", "WARN", "FAIL"),
// or "revoked" or "invalid".
std::string verdict_word(DkimKey::Verdict verdict,
                         const findings::Profile& profile = findings::Profile::builtin());

// Reads one key record's bytes (strings joined), the RSA size bands from the
// profile (dkim.rsa.min_bits, dkim.rsa.good_bits). Pure; safe from any thread.
DkimKey parse_dkim_key_record(std::string_view bytes,
                              const findings::Profile& profile = findings::Profile::builtin());

// What one selector holds.
struct DkimSelector {
    enum class State {
        Keys,   // TXT records at the name (or at the alias target): keys holds one per record
        NoKey,  // an alias whose target holds no TXT record
        Failed, // a lookup got no answer; existence unknown
    };
    State state = State::Keys;
    std::string selector;
    // The alias followed, once, when the name holds a CNAME and no TXT record.
    std::string alias_target;
    std::vector<DkimKey> keys;
    std::string failure; // Failed: the failure's text
};

struct DkimAnalysis {
    std::string domain;
    // The selectors asked, in order: the nine built-in ones, then the caller's.
    std::vector<std::string> selectors_checked;
    // The selectors with something at their name or with a failed lookup, in
    // checking order; a selector with nothing there is left out.
    std::vector<DkimSelector> selectors;
    // The analysis lines shown after the report's record lines.
    std::vector<std::string> lines;
};

// Why a selector can't be asked, as a message for the user ("Invalid selector
// 'a b': ..."), or no value when it is a valid selector: labels of letters,
// digits and hyphens (not first or last), 1 to 63 bytes each, separated by dots.
std::optional<std::string> dkim_selector_problem(std::string_view selector);

// A list of selectors as a user types it: names separated by commas and/or
// white space (empty names skipped). names holds them in order when every
// one is valid; otherwise problem holds the first invalid one's message and
// names is empty.
struct DkimSelectorList {
    std::vector<std::string> names;
    std::string problem;
};
DkimSelectorList parse_dkim_selector_list(std::string_view text);

// The nine built-in selectors followed by extra, in order, each name once
// (letter case ignored). extra must hold valid selectors only.
std::vector<std::string> dkim_selectors_to_check(const std::vector<std::string>& extra);

// Probes every selector of dkim_selectors_to_check(extra) (concurrently, as
// the DKIM report does) and reads what they hold, following a CNAME
// selector's alias once.
DkimAnalysis analyse_dkim(const DNSCore& core, const std::string& domain,
                          const std::vector<std::string>& extra = {});

// The DKIM report's lines for those selectors (as build_dkim_report gives
// them for the nine) followed by "\n=== ANALYSIS ===" and the analysis lines;
// each name is asked once for both.
std::vector<std::string> build_dkim_analysis_report(const DNSCore& core, const std::string& domain,
                                                    const std::vector<std::string>& extra = {});
// The same report with the analysis it ends with, as a value.
struct DkimReport {
    std::vector<std::string> lines;
    DkimAnalysis analysis;
};
DkimReport dkim_analysis_report(const DNSCore& core, const std::string& domain,
                                const std::vector<std::string>& extra = {});

} // namespace quorvane::dns
