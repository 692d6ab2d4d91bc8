// "summary": the Email Security Summary, one graded finding per mail check.

#include "catalogue/entries/summary.h"

#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "catalogue/entries/entries.h"
#include "dns/checks/tags.h"
#include "dns/dns_core.h"
#include "exec/parallel.h"
#include "util/text_case.h"

namespace quorvane::catalogue {

namespace {

// The entries with a line, in the lines' order: by group (the mail checks,
// then the DNS and the DNSSEC checks that bear on mail), then as the
// catalogue lists them.
std::vector<const Entry*> summarised(const Catalogue& catalogue) {
    std::vector<const Entry*> out;
    for (const Group group : {Group::Mail, Group::Dns, Group::Dnssec}) {
        for (const Entry& entry : catalogue.entries()) {
            if (entry.group == group && entry.graded && !entry.summary.label.empty()) {
                out.push_back(&entry);
            }
        }
    }
    return out;
}

CheckResult failed(const Entry& entry, const findings::Profile& profile, const char* what) {
    return entries::graded_result(
        entry.id, dns::checks::graded(profile, "SUMMARY_CHECK_FAILED", {{"error", what}}), {});
}

// The line of one check: the finding its entry's result carries.
Finding line_of(const Entry& entry, CheckResult result) {
    Finding line;
    if (!result.findings.empty()) {
        line = std::move(result.findings.front());
    }
    line.id = std::string(entry.id);
    line.label = std::string(entry.summary.label);
    std::string alias = util::lower(line.label);
    line.alias = alias == line.id ? std::string() : std::move(alias);
    line.server.clear();
    line.address.clear();
    line.details = std::move(result.lines);
    return line;
}

} // namespace

EmailSecuritySummary email_security_summary(const Catalogue& catalogue, const Request& request) {
    const dns::DNSCore& core = request.core;
    const findings::Profile& profile = core.config().profile;
    EmailSecuritySummary summary;
    summary.domain = request.domain;
    // A name that does not exist has no mail security to grade: one line
    // says so. The TXT question is the SPF check's own, asked once.
    if (const dns::LookupResult txt = core.lookup_txt(request.domain);
        txt.is_error() && txt.cause() == dns::LookupResult::Cause::NxDomain) {
        dns::checks::Graded graded =
            dns::checks::graded(profile, "SUMMARY_NO_DOMAIN", {{"domain", request.domain}});
        Finding line;
        line.id = "summary";
        line.alias = "domain";
        line.label = "DOMAIN";
        line.grade = graded.grade;
        line.message = std::move(graded.reason);
        line.tag = std::move(graded.finding.tag);
        line.args = std::move(graded.finding.args);
        line.line = 1;
        summary.lines.push_back(std::move(line));
        return summary;
    }
    // Each check as it runs on its own (the summary takes no selectors).
    const Request inner{core, request.domain, {}, request.scan};
    const std::vector<const Entry*> entries = summarised(catalogue);
    std::vector<CheckResult> results = exec::ordered_parallel_map_on<CheckResult>(
        core.session().executor.get(), entries.size(), core.config().probe_concurrency,
        [&](std::size_t i) {
            const Entry& entry = *entries[i];
            try {
                return entry.summary.begin ? entry.summary.begin(inner) : entry.run(inner);
            } catch (const std::exception& e) {
                return failed(entry, profile, e.what());
            }
        });
    // The lines that rest on another's result too, once every check has run;
    // a check whose beginning failed keeps its failure.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SummaryRole& role = entries[i]->summary;
        if (!role.finish || !results[i].state.has_value()) {
            continue;
        }
        const CheckResult* read = nullptr;
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (entries[j]->id == role.reads) {
                read = &results[j];
            }
        }
        results[i] = role.finish(inner, std::move(results[i]), read);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        summary.lines.push_back(line_of(*entries[i], std::move(results[i])));
        summary.lines.back().line = i + 1;
    }
    return summary;
}

std::string summary_line_text(const Finding& line) {
    return line.label + ": " + std::string(grade_word(line.grade)) + " \u2014 " + line.message;
}

std::vector<std::string> summary_report(const EmailSecuritySummary& summary) {
    std::vector<std::string> lines = {"=== Email Security Summary for " + summary.domain + " ==="};
    for (const auto& line : summary.lines) {
        lines.push_back(summary_line_text(line));
    }
    return lines;
}

namespace entries {

namespace {

Entry summary_over(std::function<const Catalogue&()> catalogue) {
    return {"summary",
            "Email Security Summary",
            "grades every mail-security check on one line each: PASS, WARN, FAIL, INFO "
            "or ERROR",
            Group::Mail,
            Input::Domain,
            true,
            [catalogue = std::move(catalogue)](const Request& request) {
                EmailSecuritySummary summary = email_security_summary(catalogue(), request);
                CheckResult result;
                result.lines = summary_report(summary);
                result.findings = std::move(summary.lines);
                return result;
            }};
}

} // namespace

Entry summary_of(const Catalogue& catalogue) {
    return summary_over([&catalogue]() -> const Catalogue& { return catalogue; });
}

Entry summary() {
    // The builtin catalogue holds this entry: it is read when the entry runs,
    // not while the catalogue is being made.
    return summary_over([]() -> const Catalogue& { return Catalogue::builtin(); });
}

} // namespace entries

} // namespace quorvane::catalogue
