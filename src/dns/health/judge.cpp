#include "dns/health/judge.h"

namespace quorvane::dns::health {

std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

std::string parent_name(const Evidence& evidence) {
    return evidence.parent_zone.empty() ? "the root" : evidence.parent_zone;
}

bool without_delegation(const Evidence& evidence, Report& report, const char* id) {
    if (!evidence.parent_ns.empty()) {
        return false;
    }
    report.add(id, Grade::Error,
               "could not be determined \u2014 the parent's delegation could not be read: " +
                   evidence.parent_error);
    return true;
}

} // namespace quorvane::dns::health
