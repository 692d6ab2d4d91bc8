#pragma once
// CAA (RFC 8659): which certificate authorities may issue certificates for a
// name. The relevant record set is the name's own, else its parent's, and so
// on up to the top-level domain; an alias at a name is followed for that name
// (by the resolution itself), never for its parents.
//
// Every function may be called from several threads at once. Failures are
// values: nothing throws.

#include <string>
#include <string_view>
#include <vector>

#include "dns/checks/grade.h"
#include "findings/profile.h"

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::checks {

// One CAA record read from its presentation text ("0 issue \"ca.example\"").
struct CaaProperty {
    std::string text; // the record as the DNS client gave it
    int flags = 0;
    std::string tag;   // lower case
    std::string value; // unescaped
    bool critical() const { return (flags & 128) != 0; }
    // Why the record is malformed (an unreadable text, a tag that is not 1
    // to 15 letters and digits, an issue value against its grammar, an iodef
    // that is not a mailto: or http(s): URL); empty when it is not.
    std::string problem;
    // issue and issuewild: the authority's domain name; empty when the value
    // names none (";" or nothing), which authorises no one.
    std::string issuer;
};
CaaProperty parse_caa(const std::string& record_text);

struct CaaCheck {
    enum class Status { Found, NoneFound, Failed };
    std::string domain;
    Status status = Status::NoneFound;
    // Found: where the relevant set is (the domain or a parent) and its
    // records. Failed: the name whose lookup got no answer, and why.
    std::string relevant_name;
    std::vector<CaaProperty> properties;
    std::string failure;

    // What the relevant set allows. A critical property of an unknown tag
    // forbids all issuance. Otherwise issue properties decide for the name
    // (none: any authority), issuewild ones for wildcards (none: the issue
    // ones decide); malformed properties authorise no one.
    bool blocked_by_critical() const;
    std::vector<std::string> issuers() const;          // empty: see any_issuer()
    std::vector<std::string> wildcard_issuers() const; // empty: see any_wildcard_issuer()
    bool any_issuer() const;
    bool any_wildcard_issuer() const;
};

// Climbs from domain to its top-level domain, asking the default profile for
// CAA records at each name until one holds some. A name that does not exist
// or holds none moves on to its parent; a lookup that gets no answer stops
// the climb as Failed, since a set above it could be the wrong one.
CaaCheck check_caa(const DNSCore& core, const std::string& domain);

// "=== CAA Report for {domain} ===", where the relevant set is, every record,
// who may issue for the name and for wildcards, incident report addresses,
// one line per malformed record, and one "Verdict:" line.
std::vector<std::string> caa_report(const CaaCheck& check);

// PASS when a relevant set restricts issuance and every record is well
// formed, INFO when there is none (any authority may issue), WARN for a set
// with a malformed record or one that forbids all issuance by a critical
// unknown property, ERROR when a lookup got no answer.
Graded grade_caa(const CaaCheck& check,
                 const findings::Profile& profile = findings::Profile::builtin());

} // namespace quorvane::dns::checks
