#include "dns/reports/dmarc_grade.h"

#include <string_view>

#include "dns/checks/tags.h"

namespace quorvane::dns::checks {

Graded grade_dmarc(const DmarcAnalysis& analysis, const findings::Profile& profile) {
    const auto concluded = [&](std::string_view tag) {
        return graded(profile, tag, {{"conclusion", analysis.conclusion}});
    };
    switch (analysis.status) {
    case DmarcAnalysis::Status::Indeterminate:
        return concluded("DMARC_INDETERMINATE");
    case DmarcAnalysis::Status::NoPolicy:
        return concluded("DMARC_NO_POLICY");
    case DmarcAnalysis::Status::Applies:
        break;
    }
    // Quarantine or reject on every failing message; none, or a policy the
    // owner is still testing, leaves spoofed mail delivered.
    return concluded(analysis.enforced() ? "DMARC_ENFORCED" : "DMARC_NOT_ENFORCED");
}

} // namespace quorvane::dns::checks
