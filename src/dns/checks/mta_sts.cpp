#include "dns/checks/mta_sts.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "dns/checks/record_fields.h"
#include "dns/checks/tags.h"
#include "dns/client/query_gate.h"
#include "dns/dns_core.h"
#include "dns/mx_record.h"
#include "dns/reports/spf_terms.h"
#include "evidence/evidence.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::checks {

namespace {

// Seconds a policy fetch may take, before the DNSCore's time scale.
constexpr double FETCH_LIMIT = 5.0;

using spf::printable;

std::string name_key(std::string_view name) {
    return util::lower(util::strip_trailing_dots(name));
}

std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) {
        out += (out.empty() ? "" : ", ") + item;
    }
    return out;
}

// "7 days", "1 day", "0.04 days".
std::string days(std::uint64_t seconds) {
    if (seconds % 86400 == 0) {
        const std::uint64_t n = seconds / 86400;
        return std::to_string(n) + (n == 1 ? " day" : " days");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(seconds) / 86400.0);
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out + " days";
}

} // namespace

namespace {

// The fetch, through the run's evidence when it keeps one (as a query's
// exchanges go through it): recorded as it ends, or given back with nothing
// sent, and a fetch the evidence does not hold fails.
net::HttpsResponse fetch(const net::HttpsRequest& request, const QueryGate* gate) {
    evidence::Evidence* kept = gate != nullptr ? gate->evidence() : nullptr;
    if (kept == nullptr) {
        return net::https_get(request);
    }
    if (kept->replays()) {
        if (auto response =
                kept->replay(request.host, request.port, request.path, request.addresses)) {
            return *std::move(response);
        }
        net::HttpsResponse none;
        none.message = std::string(evidence::NOT_IN_EVIDENCE);
        none.url = "https://" + request.host + request.path;
        return none;
    }
    net::HttpsResponse response = net::https_get(request);
    if (response.status != net::HttpsResponse::Status::Stopped) {
        kept->record(evidence::Fetch{.host = request.host,
                                     .port = request.port,
                                     .path = request.path,
                                     .addresses = request.addresses,
                                     .response = response});
    }
    return response;
}

} // namespace

std::string mta_sts_max_age_words(std::uint64_t max_age) {
    return "max_age " + std::to_string(max_age) + " s (" + days(max_age) + ")";
}

namespace {

enum class Outcome {
    TxtFailed,
    Several,
    BadRecord,
    PolicyWithoutRecord,
    Absent,
    AddressFailed,
    NoAddress,
    FetchTimedOut,
    FetchFailed,
    BadPolicy,
    ModeNone,
    MxFailed,
    Checked,
};

Outcome outcome_of(const MtaStsCheck& c) {
    if (c.txt.status == PolicyTxt::Status::Failed) {
        return Outcome::TxtFailed;
    }
    if (c.txt.records.size() > 1) {
        return Outcome::Several;
    }
    const bool fetched = c.fetch && c.fetch->status == net::HttpsResponse::Status::Ok;
    if (c.txt.records.empty()) {
        return fetched ? Outcome::PolicyWithoutRecord : Outcome::Absent;
    }
    if (!c.record->valid()) {
        return Outcome::BadRecord;
    }
    if (c.addresses.empty()) {
        return c.address_failure.empty() ? Outcome::NoAddress : Outcome::AddressFailed;
    }
    if (!fetched) {
        const auto status = c.fetch->status;
        return status == net::HttpsResponse::Status::Timeout ||
                       status == net::HttpsResponse::Status::Stopped
                   ? Outcome::FetchTimedOut
                   : Outcome::FetchFailed;
    }
    if (!c.policy->valid()) {
        return Outcome::BadPolicy;
    }
    if (c.policy->mode == "none") {
        return Outcome::ModeNone;
    }
    return c.mx_failure.empty() ? Outcome::Checked : Outcome::MxFailed;
}

// The addresses of host through the lookup chain; failure is set when
// neither lookup found one and either got no answer.
std::vector<std::string> policy_addresses(const DNSCore& core, const std::string& host,
                                          std::string& failure) {
    std::vector<std::string> addresses;
    std::string first_failure;
    for (const char* type : {"A", "AAAA"}) {
        try {
            const LookupResult result =
                std::string(type) == "A" ? core.lookup_a(host) : core.lookup_aaaa(host);
            if (result.is_error() && result.cause() != LookupResult::Cause::NxDomain) {
                if (first_failure.empty()) {
                    first_failure = result.message();
                }
                continue;
            }
            addresses.insert(addresses.end(), result.records().begin(), result.records().end());
        } catch (const std::exception& e) {
            // The system's resolver configuration can't be read.
            if (first_failure.empty()) {
                first_failure = e.what();
            }
        }
    }
    if (addresses.empty()) {
        failure = first_failure;
    }
    return addresses;
}

} // namespace

MtaStsRecord parse_mta_sts_record(std::string_view record) {
    MtaStsRecord out;
    const auto fields = record_fields(record);
    if (fields.empty() || fields.front().name != "v" || fields.front().value != "STSv1") {
        out.problems.emplace_back("the record must begin with v=STSv1");
    }
    bool has_id = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const RecordField& field = fields[i];
        if (field.name.empty() && !field.has_equals) {
            out.problems.emplace_back("an empty field between two ';'");
            continue;
        }
        if (field.name == "id" && field.has_equals) {
            if (has_id) {
                out.problems.emplace_back("id= is given more than once");
                continue;
            }
            has_id = true;
            out.id = field.value;
            const bool ok = !field.value.empty() && field.value.size() <= 32 &&
                            std::all_of(field.value.begin(), field.value.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) != 0;
                            });
            if (!ok) {
                out.problems.push_back("id '" + printable(field.value) +
                                       "' must be 1 to 32 letters and digits");
            }
            continue;
        }
        if (!field.has_equals || !is_extension_name(field.name) ||
            !is_extension_value(field.value)) {
            out.problems.push_back("'" + printable(field.name) +
                                   (field.has_equals ? "=" + printable(field.value) : "") +
                                   "' is neither id= nor an extension name=value");
        }
    }
    if (!has_id) {
        out.problems.emplace_back("no id= field: senders can't tell a new policy from the old");
    }
    return out;
}

MtaStsPolicy parse_mta_sts_policy(std::string_view document, const findings::Profile& profile) {
    const auto max_age_limit = static_cast<std::uint64_t>(profile.threshold("mta_sts.max_age.max"));
    MtaStsPolicy out;
    bool has_version = false;
    bool has_mode = false;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < document.size()) {
        const std::size_t end = document.find('\n', start);
        std::string_view line =
            document.substr(start, end == std::string_view::npos ? end : end - start);
        start = end == std::string_view::npos ? document.size() : end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const std::size_t colon = line.find(':');
        const std::string key(line.substr(0, colon));
        if (colon == std::string_view::npos || !is_extension_name(key)) {
            out.problems.push_back("line " + std::to_string(number) +
                                   " is not 'key: value': " + printable(line));
            continue;
        }
        const std::string value(trim_wsp(line.substr(colon + 1)));
        if (key == "version") {
            if (!has_version) {
                has_version = true;
                out.version = value;
            }
        } else if (key == "mode") {
            if (!has_mode) {
                has_mode = true;
                out.mode = value;
            }
        } else if (key == "max_age") {
            if (!out.max_age) {
                const bool digits = !value.empty() && value.size() <= 10 &&
                                    std::all_of(value.begin(), value.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
                if (!digits) {
                    out.problems.push_back("max_age '" + printable(value) +
                                           "' is not a whole number of seconds");
                    out.max_age = 0;
                } else {
                    out.max_age = std::stoull(value);
                    if (*out.max_age > max_age_limit) {
                        out.problems.push_back("max_age " + value + " is over the limit of " +
                                               std::to_string(max_age_limit) + " s");
                    }
                }
            }
        } else if (key == "mx") {
            const std::string_view host = std::string_view(value).starts_with("*.")
                                              ? std::string_view(value).substr(2)
                                              : std::string_view(value);
            if (!is_host_name(util::strip_trailing_dots(host), false)) {
                out.problems.push_back("mx '" + printable(value) + "' is not a host name pattern");
            } else {
                out.mx.push_back(value);
            }
        }
    }
    if (!has_version) {
        out.problems.emplace_back("no version: field");
    } else if (out.version != "STSv1") {
        out.problems.push_back("version '" + printable(out.version) + "' is not STSv1");
    }
    if (!has_mode) {
        out.problems.emplace_back("no mode: field");
    } else if (out.mode != "enforce" && out.mode != "testing" && out.mode != "none") {
        out.problems.push_back("mode '" + printable(out.mode) +
                               "' is not enforce, testing or none");
    }
    if (!out.max_age) {
        out.problems.emplace_back("no max_age: field");
    }
    if (out.mx.empty() && out.mode != "none" &&
        std::none_of(out.problems.begin(), out.problems.end(),
                     [](const std::string& p) { return p.starts_with("mx '"); })) {
        out.problems.emplace_back("no mx: field: the policy allows no mail exchanger");
    }
    return out;
}

bool mx_matches(std::string_view pattern, std::string_view host) {
    const std::string p = name_key(pattern);
    const std::string h = name_key(host);
    if (!p.starts_with("*.")) {
        return p == h;
    }
    const std::string base = p.substr(1); // ".example.com"
    if (h.size() <= base.size() || !h.ends_with(base)) {
        return false;
    }
    const std::string label = h.substr(0, h.size() - base.size());
    return !label.empty() && label.find('.') == std::string::npos;
}

MtaStsCheck check_mta_sts(const DNSCore& core, const std::string& domain) {
    MtaStsCheck check;
    check.domain = domain;
    const std::string name = util::strip_trailing_dots(domain);
    check.txt = policy_txt(core, "_mta-sts." + name, std::string(MTA_STS_VERSION));
    if (check.txt.records.size() == 1) {
        check.record = parse_mta_sts_record(check.txt.records.front());
    }

    check.policy_host = "mta-sts." + name;
    check.addresses = policy_addresses(core, check.policy_host, check.address_failure);
    if (check.addresses.empty()) {
        return check;
    }
    const ResolverConfig& options = core.config();
    net::HttpsRequest request;
    request.host = util::lower(check.policy_host);
    request.addresses = check.addresses;
    request.port = options.https_port;
    request.path = std::string(MTA_STS_PATH);
    request.ca_file = options.ca_file;
    request.timeout = FETCH_LIMIT * options.time_scale;
    request.max_bytes = MTA_STS_MAX_BYTES;
    request.media_type = "text/plain";
    request.stop = core.session().stop;
    check.fetch = fetch(request, core.session().gate.get());
    if (check.fetch->status != net::HttpsResponse::Status::Ok) {
        return check;
    }
    check.policy = parse_mta_sts_policy(check.fetch->body, core.config().profile);
    if (!check.policy->valid() || check.policy->mode == "none") {
        return check;
    }

    check.mx_looked_up = true;
    try {
        const LookupResult mx = core.lookup_mx(name);
        if (mx.is_error() && mx.cause() != LookupResult::Cause::NxDomain) {
            check.mx_failure = mx.message();
        } else {
            for (const auto& text : mx.records()) {
                const std::string host = name_key(parse_mx(text).exchange.value_or(""));
                // A null MX ("0 .") names no host.
                if (!host.empty()) {
                    check.mx_hosts.push_back(host);
                }
            }
        }
    } catch (const std::exception& e) {
        check.mx_failure = e.what();
    }
    return check;
}

std::vector<std::string> unmatched_mx(const MtaStsCheck& check) {
    std::vector<std::string> out;
    if (!check.policy) {
        return out;
    }
    for (const auto& host : check.mx_hosts) {
        if (std::none_of(check.policy->mx.begin(), check.policy->mx.end(),
                         [&](const std::string& p) { return mx_matches(p, host); })) {
            out.push_back(host);
        }
    }
    return out;
}

std::vector<std::string> mta_sts_report(const MtaStsCheck& check) {
    std::vector<std::string> lines = {"=== MTA-STS Report for " + check.domain + " ==="};
    if (check.txt.status == PolicyTxt::Status::Failed) {
        lines.push_back("TXT lookup for " + check.txt.name + " failed: " + check.txt.failure);
    } else if (check.txt.records.empty()) {
        lines.push_back("No MTA-STS record at " + check.txt.name);
    } else {
        lines.push_back("Record" + std::string(check.txt.records.size() > 1 ? "s" : "") + " at " +
                        check.txt.name + ":");
        for (const auto& record : check.txt.records) {
            lines.push_back("  " + printable(record));
        }
        if (check.record) {
            for (const auto& problem : check.record->problems) {
                lines.push_back("Problem: " + problem);
            }
        }
    }

    if (!check.addresses.empty()) {
        lines.push_back("\nPolicy host: " + check.policy_host + " (" + listed(check.addresses) +
                        ")");
    } else if (!check.address_failure.empty()) {
        lines.push_back("\nPolicy host: " + check.policy_host +
                        ": address lookup failed: " + check.address_failure);
    } else {
        lines.push_back("\nPolicy host: " + check.policy_host + " has no address");
    }
    if (check.fetch) {
        if (check.fetch->status == net::HttpsResponse::Status::Ok) {
            lines.push_back("Policy fetched from " + check.fetch->url);
        } else {
            lines.push_back("Policy fetch from " + check.fetch->url +
                            " failed: " + printable(check.fetch->message));
        }
    }
    if (check.policy) {
        const MtaStsPolicy& p = *check.policy;
        if (!p.mode.empty()) {
            lines.push_back("  Mode: " + printable(p.mode));
        }
        if (p.max_age) {
            lines.push_back("  Max age: " + std::to_string(*p.max_age) + " s (" + days(*p.max_age) +
                            ")");
        }
        for (const auto& pattern : p.mx) {
            lines.push_back("  MX pattern: " + pattern);
        }
        for (const auto& problem : p.problems) {
            lines.push_back("Problem: " + problem);
        }
    }
    if (check.mx_looked_up) {
        if (!check.mx_failure.empty()) {
            lines.push_back("\nMX lookup for " + util::strip_trailing_dots(check.domain) +
                            " failed: " + check.mx_failure);
        } else if (check.mx_hosts.empty()) {
            lines.emplace_back("\nThe domain has no MX host to compare");
        } else {
            lines.emplace_back("\nMX hosts:");
            for (const auto& host : check.mx_hosts) {
                const auto it = std::find_if(
                    check.policy->mx.begin(), check.policy->mx.end(),
                    [&](const std::string& pattern) { return mx_matches(pattern, host); });
                lines.push_back("  " + host +
                                (it == check.policy->mx.end() ? " \u2014 matches no pattern"
                                                              : " \u2192 " + *it));
            }
        }
    }
    lines.push_back("\nVerdict: " + grade_mta_sts(check).reason);
    return lines;
}

Graded grade_mta_sts(const MtaStsCheck& check, const findings::Profile& profile) {
    using findings::number;
    const std::string url =
        check.fetch ? check.fetch->url : "https://" + check.policy_host + std::string(MTA_STS_PATH);
    const Outcome outcome = outcome_of(check);
    // A policy fetched without a record to announce it is graded below.
    if (outcome != Outcome::PolicyWithoutRecord) {
        if (auto counted = grade_record_count(profile, check.txt, "MTA_STS")) {
            return *counted;
        }
    }
    switch (outcome) {
    case Outcome::TxtFailed:
    case Outcome::Several:
    case Outcome::Absent:
        break; // graded above
    case Outcome::BadRecord:
        return graded(profile, "MTA_STS_RECORD_INVALID",
                      {{"problem", check.record->problems.front()}});
    case Outcome::PolicyWithoutRecord:
        return graded(profile, "MTA_STS_POLICY_WITHOUT_RECORD",
                      {{"url", url}, {"name", check.txt.name}});
    case Outcome::AddressFailed:
        return graded(profile, "MTA_STS_ADDRESS_FAILED",
                      {{"host", check.policy_host}, {"failure", check.address_failure}});
    case Outcome::NoAddress:
        return graded(profile, "MTA_STS_NO_ADDRESS", {{"host", check.policy_host}});
    case Outcome::FetchTimedOut:
        return graded(profile, "MTA_STS_FETCH_TIMED_OUT",
                      {{"url", url}, {"error", printable(check.fetch->message)}});
    case Outcome::FetchFailed:
        return graded(profile, "MTA_STS_FETCH_FAILED",
                      {{"url", url}, {"error", printable(check.fetch->message)}});
    case Outcome::BadPolicy:
        return graded(profile, "MTA_STS_POLICY_INVALID",
                      {{"problem", check.policy->problems.front()}});
    case Outcome::ModeNone:
        return graded(profile, "MTA_STS_MODE_NONE", {{"max_age", number(*check.policy->max_age)}});
    case Outcome::MxFailed:
        return graded(
            profile, "MTA_STS_MX_FAILED",
            {{"domain", util::strip_trailing_dots(check.domain)}, {"failure", check.mx_failure}});
    case Outcome::Checked:
        break;
    }
    const MtaStsPolicy& policy = *check.policy;
    const auto unmatched = unmatched_mx(check);
    findings::Args args = {{"mx_hosts", number(check.mx_hosts.size())},
                           {"unmatched_count", number(unmatched.size())},
                           {"unmatched", listed(unmatched)},
                           {"max_age", number(*policy.max_age)}};
    if (policy.mode == "enforce") {
        if (!unmatched.empty()) {
            return graded(profile, "MTA_STS_ENFORCE_UNMATCHED", std::move(args));
        }
        if (check.mx_hosts.empty()) {
            return graded(profile, "MTA_STS_ENFORCE_NO_MX", std::move(args));
        }
        return graded(profile, "MTA_STS_ENFORCED", std::move(args));
    }
    return graded(profile, "MTA_STS_TESTING", std::move(args));
}

} // namespace quorvane::dns::checks
