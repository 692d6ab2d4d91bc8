#pragma once
// Readable titles of the checks a graded table names by id (zone health's
// own checks): the table shows "Glue addresses (glue)", the id beside the
// title, while JSON and the command line keep the id alone.

#include <string>
#include <string_view>
#include <utility>

namespace quorvane::gui {

inline constexpr std::pair<std::string_view, std::string_view> CHECK_TITLES[] = {
    {"ns-count", "Name server count"},
    {"ns-addresses", "Name servers on distinct addresses"},
    {"parent-consistency", "The parent's servers agree"},
    {"ns-match", "Parent and child list the same servers"},
    {"glue", "Glue addresses"},
    {"referral-size", "Referral size"},
    {"ns-alias", "Name servers are not aliases"},
    {"ns-diversity", "Name servers in several networks"},
    {"authoritative", "Servers answer with authority"},
    {"serials", "Servers agree on the SOA serial"},
    {"soa-consistency", "Servers agree on the SOA"},
    {"ns-consistency", "Servers agree on the NS set"},
    {"address-consistency", "Servers agree on their own addresses"},
    {"tcp", "Answers over TCP"},
    {"edns", "EDNS support"},
    {"open-resolver", "No open resolver"},
    {"axfr", "Zone transfer refused"},
    {"same-source", "Replies from the address asked"},
    {"edns-version", "Unknown EDNS version refused"},
    {"edns-options", "Unknown EDNS options ignored"},
    {"edns-flags", "Unknown EDNS flags ignored"},
    {"edns-truncated", "Truncated replies keep EDNS"},
    {"edns-payload", "EDNS payload size"},
    {"aaaa", "AAAA questions answered"},
    {"upward-referral", "No upward referral"},
    {"qname-case", "Question case kept"},
    {"software-version", "Software version"},
    {"soa-timers", "SOA timers"},
    {"soa-mname", "SOA primary server"},
    {"cname", "No alias at the apex"},
    {"ns-special-use", "Addresses outside special-use ranges"},
    {"ns-reverse", "Reverse names of name server addresses"},
    {"soa-count", "A single SOA record"},
    {"mx", "Mail exchangers"},
    {"syntax", "Host name and mailbox syntax"},
    {"ds-match", "DS matches a key"},
    {"dnssec-algorithms", "DNSSEC algorithms"},
    {"nsec3-params", "NSEC3 parameters"},
    {"signature-lifetimes", "Signature lifetimes"},
    {"dnssec-signing", "Every algorithm signs"},
    {"cds-cdnskey", "CDS and CDNSKEY"},
    {"nsec-denial", "Proof of a name that does not exist"},
};

// "Title (id)" for a check with a title, else the name as given.
inline std::string check_title(const std::string& name) {
    for (const auto& [id, title] : CHECK_TITLES) {
        if (id == name) {
            return std::string(title) + " (" + name + ")";
        }
    }
    return name;
}

} // namespace quorvane::gui
