#pragma once
// MTA-STS (RFC 8461): whether mail to a domain must travel over TLS to the
// mail exchangers its policy names. The TXT record at _mta-sts.{domain}
// announces the policy; the policy itself is fetched over HTTPS from
// mta-sts.{domain}, at an address our own lookups found, and compared with
// the domain's MX hosts.
//
// Every function may be called from several threads at once; a check keeps
// its state to itself. Failures are values: nothing throws but
// std::bad_alloc.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "dns/checks/policy_txt.h"
#include "findings/profile.h"
#include "net/https_fetch.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

constexpr std::string_view MTA_STS_VERSION = "v=STSv1";
constexpr std::string_view MTA_STS_PATH = "/.well-known/mta-sts.txt";
// The largest policy document accepted, in bytes.
constexpr std::size_t MTA_STS_MAX_BYTES = 64 * 1024;

// The TXT record: "v=STSv1" first, then fields separated by ';', among them
// exactly one id= of 1 to 32 letters and digits; other fields are extensions.
struct MtaStsRecord {
    std::string id;
    std::vector<std::string> problems;
    bool valid() const { return problems.empty(); }
};
MtaStsRecord parse_mta_sts_record(std::string_view record);

// The policy document: "key: value" lines ended by LF or CRLF. version must
// be STSv1, mode enforce, testing or none, max_age a whole number of seconds
// up to the profile's mta_sts.max_age.max (about a year), and mx (one pattern a line, "*." allowed
// in front) must appear at least once unless the mode is none. Unknown keys are ignored; of a
// repeated single key, the first counts.
struct MtaStsPolicy {
    std::string version;
    std::string mode;
    std::optional<std::uint64_t> max_age;
    std::vector<std::string> mx;
    std::vector<std::string> problems;
    bool valid() const { return problems.empty(); }
};
MtaStsPolicy parse_mta_sts_policy(std::string_view document,
                                  const findings::Profile& profile = findings::Profile::builtin());

// "max_age 604800 s (7 days)".
std::string mta_sts_max_age_words(std::uint64_t max_age);

// Whether an MX host matches a policy pattern: letter case and a trailing dot
// don't count; "*.example.com" stands for exactly one label in front of
// example.com (mail.example.com, not example.com nor a.b.example.com).
bool mx_matches(std::string_view pattern, std::string_view host);

struct MtaStsCheck {
    std::string domain;
    PolicyTxt txt;                      // the records beginning with v=STSv1
    std::optional<MtaStsRecord> record; // read when there is exactly one

    // mta-sts.{domain} and its addresses through the lookup chain.
    std::string policy_host;
    std::vector<std::string> addresses;
    std::string address_failure; // the lookups got no answer (nothing fetched)

    std::optional<net::HttpsResponse> fetch; // when there was an address
    std::optional<MtaStsPolicy> policy;      // when the fetch brought a document

    // The domain's MX hosts, looked up once a valid policy is there.
    bool mx_looked_up = false;
    std::vector<std::string> mx_hosts; // without trailing dots
    std::string mx_failure;            // the lookup got no answer
};

// Looks up the TXT record, the policy host's addresses (A and AAAA through
// the lookup chain), fetches the policy from the first of them that answers
// (the DNSCore's CA file and HTTPS port, a 5 s limit scaled like its lookups,
// its stop token), reads it against the DNSCore's profile and, for a valid
// policy, the domain's MX hosts.
MtaStsCheck check_mta_sts(const DNSCore& core, const std::string& domain);

// The hosts of check.mx_hosts that match none of the policy's patterns.
std::vector<std::string> unmatched_mx(const MtaStsCheck& check);

// "=== MTA-STS Report for {domain} ===", the record, the policy host and the
// fetch, the policy's mode, max_age (with days) and patterns, each MX host
// with the pattern it matches, problems, and one "Verdict:" line.
std::vector<std::string> mta_sts_report(const MtaStsCheck& check);

// PASS for enforce with every MX host matched; WARN for testing; INFO for
// mode none or nothing published; FAIL for a broken or duplicated record, a
// record whose policy can't be had (TLS, HTTP status, size, type, syntax),
// a policy without a record, or enforce with an MX host unmatched; ERROR when
// a lookup or the fetch got no answer in time.
// Each of these is a tag of dns/checks/tags.cpp, graded by the profile.
Graded grade_mta_sts(const MtaStsCheck& check,
                     const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
