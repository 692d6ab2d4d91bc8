#include "catalogue/catalogue.h"

#include "catalogue/entries/entries.h"

namespace quorvane::catalogue {

std::string_view cause_word(Cause cause) {
    switch (cause) {
    case Cause::NxDomain:
        return "nxdomain";
    case Cause::Timeout:
        return "timeout";
    case Cause::ServerFailure:
        return "server-failure";
    case Cause::Network:
        return "network";
    case Cause::Stopped:
        return "stopped";
    case Cause::NotAsked:
        return "not-asked";
    case Cause::Other:
        break;
    }
    return "other";
}

std::string window_status(Grade grade) {
    return "Status: " + std::string(grade_word(grade));
}

std::string_view group_title(Group group) {
    switch (group) {
    case Group::Dns:
        return "DNS";
    case Group::Mail:
        return "Mail";
    case Group::Dnssec:
        break;
    }
    return "DNSSEC";
}

const Catalogue& Catalogue::builtin() {
    // Never destroyed: the program ends without waiting for its workers,
    // which may still run an entry while the exit runs.
    static const Catalogue& catalogue = *new Catalogue({
        entries::spf_test(),
        entries::spf_deep(),
        entries::dmarc(),
        entries::dkim(),
        entries::reverse(),
        entries::dnssec(),
        entries::dnssec_chain(),
        entries::mta_sts(),
        entries::tls_rpt(),
        entries::bimi(),
        entries::caa(),
        entries::health(),
        entries::summary(),
    });
    return catalogue;
}

const Entry* Catalogue::find(std::string_view id) const {
    for (const Entry& entry : entries_) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

Catalogue Catalogue::with(Entry entry) const {
    std::vector<Entry> entries = entries_;
    entries.push_back(std::move(entry));
    return Catalogue(std::move(entries));
}

namespace entries {

CheckResult graded_result(std::string_view id, dns::checks::Graded graded,
                          std::vector<std::string> lines, std::string_view alias) {
    CheckResult result;
    result.grade = graded.grade;
    Finding finding;
    finding.id = std::string(id);
    finding.grade = graded.grade;
    finding.message = std::move(graded.reason);
    finding.tag = std::move(graded.finding.tag);
    finding.args = std::move(graded.finding.args);
    finding.alias = std::string(alias);
    result.findings.push_back(std::move(finding));
    result.lines = std::move(lines);
    return result;
}

} // namespace entries

} // namespace quorvane::catalogue
