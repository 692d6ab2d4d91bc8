#include "dns/reports/dkim_grade.h"

#include <string_view>

#include "dns/checks/tags.h"

namespace quorvane::dns::checks {

// The DKIM line: every key found at the selectors probed, with its measured
// size, tagged by the weakest (the tag the profile grades gravest).
Graded grade_dkim(const DkimAnalysis& analysis, const findings::Profile& profile) {
    std::string keys;
    std::string failed_selector;
    std::string failure;
    std::string_view tag = "DKIM_KEYS_STRONG";
    bool any_key = false;
    const auto lower_to = [&](std::string_view candidate) {
        tag = gravest(profile, tag, candidate);
    };
    for (const DkimSelector& selector : analysis.selectors) {
        if (selector.state == DkimSelector::State::Failed) {
            if (failed_selector.empty()) {
                failed_selector = selector.selector;
                failure = selector.failure;
            }
            continue;
        }
        if (selector.state == DkimSelector::State::NoKey) {
            keys += (keys.empty() ? "" : "; ") + selector.selector + " (alias to " +
                    selector.alias_target + ", no key there)";
            lower_to("DKIM_ALIAS_WITHOUT_KEY");
            continue;
        }
        for (const DkimKey& key : selector.keys) {
            std::string text = selector.selector + ": ";
            switch (key.verdict) {
            case DkimKey::Verdict::Pass:
            case DkimKey::Verdict::Warn:
            case DkimKey::Verdict::Fail:
                text += key.algorithm + " " + std::to_string(key.bits) + " bits";
                any_key = true;
                lower_to(dkim_key_tag(key.verdict));
                break;
            case DkimKey::Verdict::Revoked:
                text += "revoked";
                break;
            case DkimKey::Verdict::Invalid:
                text += "invalid key";
                lower_to(dkim_key_tag(key.verdict));
                break;
            }
            if (key.testing) {
                text += " (testing)";
            }
            keys += (keys.empty() ? "" : "; ") + text;
        }
    }
    // A selector that could not be asked may hold a key as weak as any: the
    // check is not complete.
    if (!failed_selector.empty()) {
        return graded(profile, "DKIM_SELECTOR_FAILED",
                      {{"selector", failed_selector}, {"failure", failure}, {"found", keys}});
    }
    if (keys.empty()) {
        return graded(profile, "DKIM_NO_KEY",
                      {{"selectors", findings::number(analysis.selectors_checked.size())}});
    }
    // Only revoked keys, or aliases without one: nothing signs.
    if (!any_key) {
        lower_to("DKIM_NOTHING_SIGNS");
    }
    return graded(profile, tag, {{"keys", keys}});
}

} // namespace quorvane::dns::checks
