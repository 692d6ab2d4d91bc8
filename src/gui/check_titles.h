#pragma once
// Readable titles of the checks a graded table names by id (zone health's
// own checks): the table shows "Glue addresses (glue)", the id beside the
// title, while JSON and the command line keep the id alone.

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane::gui {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> CHECK_TITLES = {{
    {"ns-count", "Name server count"},
    {"ns-match", "Parent and child list the same servers"},
    {"glue", "Glue addresses"},
    {"ns-alias", "Name servers are not aliases"},
    {"ns-diversity", "Name servers in several networks"},
    {"authoritative", "Servers answer with authority"},
    {"serials", "Servers agree on the SOA serial"},
    {"tcp", "Answers over TCP"},
    {"edns", "EDNS support"},
    {"open-resolver", "No open resolver"},
    {"axfr", "Zone transfer refused"},
    {"soa-timers", "SOA timers"},
    {"soa-mname", "SOA primary server"},
    {"cname", "No alias at the apex"},
    {"ds-match", "DS matches a key"},
    {"dnssec-algorithms", "DNSSEC algorithms"},
    {"nsec3-params", "NSEC3 parameters"},
    {"signature-lifetimes", "Signature lifetimes"},
}};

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
