#include "dns/reports/spf_grade.h"

#include <string_view>

#include "dns/checks/tags.h"

namespace quorvane::dns::checks {

namespace {

// A refusing verdict's arguments: the all term that applied ("-all at
// acme.test"), or the reason, and the notes.
findings::Args refusal_args(const spf::Verdict& verdict) {
    std::string notes;
    for (std::size_t i = 0; i < verdict.notes.size(); ++i) {
        notes += (i == 0 ? "" : "; ") + verdict.notes[i];
    }
    return {{"all", verdict.default_all.empty() ? verdict.reason : verdict.default_all},
            {"notes", std::move(notes)}};
}

} // namespace

Graded grade_spf_verdict(const spf::Verdict& verdict, const findings::Profile& profile) {
    const auto concluded = [&](std::string_view tag) {
        return graded(profile, tag, {{"conclusion", verdict.conclusion}});
    };
    switch (verdict.result) {
    case spf::Result::Fail:
        return graded(profile, "SPF_REFUSES_UNLISTED", refusal_args(verdict));
    case spf::Result::SoftFail:
        return graded(profile, "SPF_MARKS_UNLISTED", refusal_args(verdict));
    case spf::Result::Neutral:
        return concluded("SPF_NEUTRAL");
    case spf::Result::SenderDependent:
        return concluded("SPF_SENDER_DEPENDENT");
    case spf::Result::Pass:
        return concluded("SPF_ACCEPTS_UNLISTED");
    case spf::Result::None:
        return concluded("SPF_NO_RECORD");
    case spf::Result::PermError:
        return concluded("SPF_PERMERROR");
    case spf::Result::TempError:
        break;
    }
    return concluded("SPF_TEMPERROR");
}

} // namespace quorvane::dns::checks
