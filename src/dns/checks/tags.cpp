// The mail checks' tags. Each message is today's wording, made from the
// tag's arguments alone; the levels are the profile's (data/profile/
// default.json).

#include "dns/checks/tags.h"

#include <stdexcept>
#include <string>

#include "dns/checks/mta_sts.h"

namespace quorvane::dns::checks {

namespace {

using findings::Args;
using findings::ArgSpec;
using findings::ArgType;
using findings::TagSpec;

constexpr auto NUM = ArgType::Number;
constexpr auto TXT = ArgType::Text;
constexpr std::string_view DASH = " \u2014 ";

std::string text(const Args& args, std::string_view name) {
    return findings::arg_string(args, name);
}
std::int64_t num(const Args& args, std::string_view name) {
    return findings::arg_number(args, name);
}

// The three tags every TXT-published policy shares: no answer, no record,
// several records. `kind` as the messages name it, `readers` who ignore a
// duplicated record.
void record_count_tags(std::vector<TagSpec>& out, const std::string& prefix, const std::string& id,
                       const std::string& kind, const std::string& readers, const std::string& rfc,
                       bool txt_lookup_words) {
    out.push_back({prefix + "_LOOKUP_FAILED",
                   id,
                   "the TXT question for the " + kind + " record got no answer",
                   {{"name", TXT, "the name asked"}, {"failure", TXT, "why there was no answer"}},
                   rfc,
                   [txt_lookup_words](const Args& a) {
                       return "could not be determined" + std::string(DASH) +
                              (txt_lookup_words ? "TXT lookup for " + text(a, "name") + " failed: "
                                                : std::string()) +
                              text(a, "failure");
                   }});
    out.push_back({prefix + "_ABSENT",
                   id,
                   "the domain publishes no " + kind + " record",
                   {{"name", TXT, "the name asked"}},
                   rfc,
                   [kind](const Args& a) {
                       return "not published" + std::string(DASH) + "no " + kind + " record at " +
                              text(a, "name");
                   }});
    out.push_back({prefix + "_SEVERAL",
                   id,
                   "more than one " + kind + " record: " + readers + " use none of them",
                   {{"count", NUM, "the records found"}, {"name", TXT, "the name asked"}},
                   rfc,
                   [kind, readers](const Args& a) {
                       return "invalid" + std::string(DASH) + text(a, "count") + " " + kind +
                              " records at " + text(a, "name") + " (" + readers +
                              " use none of them)";
                   }});
}

// The MX part of an MTA-STS verdict.
std::string mx_part(const Args& a) {
    const std::int64_t hosts = num(a, "mx_hosts");
    const std::int64_t unmatched = num(a, "unmatched_count");
    if (hosts == 0) {
        return "the domain has no MX host";
    }
    if (unmatched == 0) {
        return hosts == 1 ? "the one MX host matches the policy"
                          : "all " + std::to_string(hosts) + " MX hosts match the policy";
    }
    return "MX host" + std::string(unmatched == 1 ? " " : "s ") + text(a, "unmatched") + " match" +
           (unmatched == 1 ? "es" : "") + " no pattern";
}

std::string max_age(const Args& a) {
    return mta_sts_max_age_words(static_cast<std::uint64_t>(num(a, "max_age")));
}

const std::vector<ArgSpec> MX_ARGS = {{"mx_hosts", NUM, "the domain's MX hosts"},
                                      {"unmatched_count", NUM, "the MX hosts no pattern matches"},
                                      {"unmatched", TXT, "those hosts, separated by \", \""},
                                      {"max_age", NUM, "the policy's max_age in seconds"}};

// A tag whose message is one text argument, as the check words it.
TagSpec worded(std::string tag, std::string id, std::string summary, std::string arg,
               std::string meaning, std::string rfc) {
    return {std::move(tag),     std::move(id),
            std::move(summary), {{arg, TXT, std::move(meaning)}},
            std::move(rfc),     [arg](const Args& a) { return text(a, arg); }};
}

std::vector<TagSpec> mail_tags() {
    std::vector<TagSpec> out;

    // SPF: what receivers conclude for a sender the record does not list.
    const auto refusal = [](std::string words) {
        return [words](const Args& a) {
            std::string line = "mail from hosts the record does not list is " + words + " (" +
                               text(a, "all") + ")";
            return text(a, "notes").empty() ? line : line + " (" + text(a, "notes") + ")";
        };
    };
    const std::vector<ArgSpec> refusal_args = {
        {"all", TXT, "the all term that applied and where it stands, or the reason"},
        {"notes", TXT, "notes on the evaluation, separated by \"; \""}};
    out.push_back({"SPF_REFUSES_UNLISTED", "spf-deep",
                   "mail from hosts the record does not list gets fail: receivers refuse it",
                   refusal_args, "RFC 7208 \u00a78.4", refusal("refused")});
    out.push_back({"SPF_MARKS_UNLISTED", "spf-deep",
                   "mail from hosts the record does not list gets softfail: receivers accept it "
                   "as suspect",
                   refusal_args, "RFC 7208 \u00a78.5", refusal("accepted but marked as suspect")});
    const std::string conclusion = "what receivers conclude, in words";
    out.push_back(worded("SPF_NEUTRAL", "spf-deep",
                         "the record makes no assertion (neutral) about hosts it does not list",
                         "conclusion", conclusion, "RFC 7208 \u00a78.2"));
    out.push_back(worded("SPF_SENDER_DEPENDENT", "spf-deep",
                         "the verdict for unlisted hosts depends on the sender (macros)",
                         "conclusion", conclusion, "RFC 7208 \u00a77"));
    out.push_back(worded("SPF_ACCEPTS_UNLISTED", "spf-deep",
                         "the record passes hosts it does not list", "conclusion", conclusion,
                         "RFC 7208 \u00a78.3"));
    out.push_back(worded("SPF_NO_RECORD", "spf-deep", "the domain publishes no SPF record",
                         "conclusion", conclusion, "RFC 7208 \u00a78.1"));
    out.push_back(worded("SPF_PERMERROR", "spf-deep", "receivers can't use the record (permerror)",
                         "conclusion", conclusion, "RFC 7208 \u00a78.7"));
    out.push_back(worded("SPF_TEMPERROR", "spf-deep",
                         "a lookup of the evaluation got no answer (temperror)", "conclusion",
                         conclusion, "RFC 7208 \u00a78.6"));

    // DMARC: the policy receivers apply.
    out.push_back(worded("DMARC_ENFORCED", "dmarc",
                         "quarantine or reject applies to failing mail, not in test mode",
                         "conclusion", conclusion, "RFC 9989 \u00a74.7"));
    out.push_back(worded("DMARC_NOT_ENFORCED", "dmarc",
                         "a policy applies but leaves failing mail delivered (none, or t=y)",
                         "conclusion", conclusion, "RFC 9989 \u00a74.7"));
    out.push_back(worded("DMARC_NO_POLICY", "dmarc", "no DMARC policy governs the domain",
                         "conclusion", conclusion, "RFC 9989 \u00a74.10"));
    out.push_back(worded("DMARC_INDETERMINATE", "dmarc", "the policy discovery got no answer",
                         "conclusion", conclusion, "RFC 9989 \u00a74.10"));

    // DKIM: the keys at the selectors probed, graded by the weakest.
    const std::string keys = "every key found: \"selector: algorithm bits\", separated by \"; \"";
    out.push_back(worded("DKIM_KEYS_STRONG", "dkim",
                         "every key is ed25519 or RSA of dkim.rsa.good_bits or more", "keys", keys,
                         "RFC 8301 \u00a73.2"));
    out.push_back(worded("DKIM_KEY_WEAK", "dkim",
                         "an RSA key of dkim.rsa.min_bits up to dkim.rsa.good_bits", "keys", keys,
                         "RFC 8301 \u00a73.2"));
    out.push_back(worded("DKIM_KEY_REFUSED", "dkim",
                         "a key verifiers refuse: RSA under dkim.rsa.min_bits, or s= or h= "
                         "excluding mail signatures",
                         "keys", keys, "RFC 8301 \u00a73.2"));
    out.push_back(worded("DKIM_KEY_INVALID", "dkim", "a key record verifiers can't read", "keys",
                         keys, "RFC 6376 \u00a73.6.1"));
    out.push_back(worded("DKIM_ALIAS_WITHOUT_KEY", "dkim",
                         "a selector is an alias to a name with no key", "keys", keys,
                         "RFC 6376 \u00a73.6.2.2"));
    out.push_back(worded("DKIM_NOTHING_SIGNS", "dkim",
                         "only revoked keys or aliases without one: nothing signs", "keys", keys,
                         "RFC 6376 \u00a73.6.1"));
    out.push_back({"DKIM_SELECTOR_FAILED",
                   "dkim",
                   "a selector could not be asked: the check is not complete",
                   {{"selector", TXT, "the first selector that failed"},
                    {"failure", TXT, "why"},
                    {"found", TXT, "the keys found at the others, as DKIM_KEYS_STRONG words them"}},
                   "RFC 6376 \u00a76.1.2",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) + text(a, "selector") +
                              ": " + text(a, "failure") +
                              (text(a, "found").empty() ? ""
                                                        : " (found: " + text(a, "found") + ")");
                   }});
    out.push_back({"DKIM_NO_KEY",
                   "dkim",
                   "no key at any selector probed",
                   {{"selectors", NUM, "the selectors probed"}},
                   "RFC 6376 \u00a73.6.2.1",
                   [](const Args& a) {
                       return "no key at the " + text(a, "selectors") + " selectors probed";
                   }});

    // MTA-STS.
    record_count_tags(out, "MTA_STS", "mta-sts", "MTA-STS", "senders", "RFC 8461 \u00a73.1", true);
    out.push_back(
        {"MTA_STS_RECORD_INVALID",
         "mta-sts",
         "the record breaks RFC 8461's grammar",
         {{"problem", TXT, "the first problem"}},
         "RFC 8461 \u00a73.1",
         [](const Args& a) { return "invalid record" + std::string(DASH) + text(a, "problem"); }});
    out.push_back({"MTA_STS_POLICY_WITHOUT_RECORD",
                   "mta-sts",
                   "a policy is published but no record announces it: senders never fetch it",
                   {{"url", TXT, "the policy's URL"}, {"name", TXT, "the record's name"}},
                   "RFC 8461 \u00a73.3",
                   [](const Args& a) {
                       return "a policy is published at " + text(a, "url") + ", but no record at " +
                              text(a, "name") + " announces it: senders never fetch it";
                   }});
    out.push_back({"MTA_STS_ADDRESS_FAILED",
                   "mta-sts",
                   "the address lookup of the policy host got no answer",
                   {{"host", TXT, "the policy host"}, {"failure", TXT, "why"}},
                   "RFC 8461 \u00a73.3",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) +
                              "address lookup for " + text(a, "host") +
                              " failed: " + text(a, "failure");
                   }});
    out.push_back({"MTA_STS_NO_ADDRESS",
                   "mta-sts",
                   "the record announces a policy but the policy host has no address",
                   {{"host", TXT, "the policy host"}},
                   "RFC 8461 \u00a73.3",
                   [](const Args& a) {
                       return "no policy" + std::string(DASH) + "the record announces one, but " +
                              text(a, "host") + " has no address";
                   }});
    out.push_back({"MTA_STS_FETCH_TIMED_OUT",
                   "mta-sts",
                   "the policy fetch got no answer in time",
                   {{"url", TXT, "the policy's URL"}, {"error", TXT, "the fetch's message"}},
                   "RFC 8461 \u00a73.3",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) + "policy fetch from " +
                              text(a, "url") + ": " + text(a, "error");
                   }});
    out.push_back({"MTA_STS_FETCH_FAILED",
                   "mta-sts",
                   "the policy can't be had (TLS, HTTP status, size or type)",
                   {{"url", TXT, "the policy's URL"}, {"error", TXT, "the fetch's message"}},
                   "RFC 8461 \u00a73.3",
                   [](const Args& a) {
                       return "no policy" + std::string(DASH) +
                              "the record announces one, but the fetch from " + text(a, "url") +
                              " failed: " + text(a, "error");
                   }});
    out.push_back(
        {"MTA_STS_POLICY_INVALID",
         "mta-sts",
         "the policy breaks RFC 8461's grammar (max_age above mta_sts.max_age.max "
         "among others)",
         {{"problem", TXT, "the first problem"}},
         "RFC 8461 \u00a73.2",
         [](const Args& a) { return "invalid policy" + std::string(DASH) + text(a, "problem"); }});
    out.push_back({"MTA_STS_MODE_NONE",
                   "mta-sts",
                   "mode none: senders drop the policy",
                   {{"max_age", NUM, "the policy's max_age in seconds"}},
                   "RFC 8461 \u00a75",
                   [](const Args& a) {
                       return "mode none" + std::string(DASH) + "senders drop the policy; " +
                              max_age(a);
                   }});
    out.push_back({"MTA_STS_MX_FAILED",
                   "mta-sts",
                   "the MX lookup got no answer",
                   {{"domain", TXT, "the domain"}, {"failure", TXT, "why"}},
                   "RFC 8461 \u00a74.1",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) + "MX lookup for " +
                              text(a, "domain") + " failed: " + text(a, "failure");
                   }});
    out.push_back({"MTA_STS_ENFORCE_UNMATCHED", "mta-sts",
                   "enforce, but an MX host matches no pattern: senders refuse to deliver there",
                   MX_ARGS, "RFC 8461 \u00a74.1", [](const Args& a) {
                       return "enforce, but " + mx_part(a) + ": senders refuse to deliver there; " +
                              max_age(a);
                   }});
    out.push_back({"MTA_STS_ENFORCE_NO_MX", "mta-sts", "enforce, but the domain has no MX host",
                   MX_ARGS, "RFC 8461 \u00a74.1",
                   [](const Args& a) { return "enforce, but " + mx_part(a) + "; " + max_age(a); }});
    out.push_back({"MTA_STS_ENFORCED", "mta-sts", "enforce, and every MX host matches the policy",
                   MX_ARGS, "RFC 8461 \u00a75",
                   [](const Args& a) { return "enforce, " + mx_part(a) + "; " + max_age(a); }});
    out.push_back({"MTA_STS_TESTING", "mta-sts", "mode testing: senders report, never refuse",
                   MX_ARGS, "RFC 8461 \u00a75", [](const Args& a) {
                       return "testing only (senders report, never refuse); " + mx_part(a) + "; " +
                              max_age(a);
                   }});

    // TLS-RPT.
    record_count_tags(out, "TLS_RPT", "tls-rpt", "TLS-RPT", "senders", "RFC 8460 \u00a73", false);
    out.push_back(
        {"TLS_RPT_INVALID",
         "tls-rpt",
         "the record breaks RFC 8460's grammar",
         {{"problem", TXT, "the first problem"}},
         "RFC 8460 \u00a73",
         [](const Args& a) { return "invalid" + std::string(DASH) + text(a, "problem"); }});
    out.push_back({"TLS_RPT_VALID",
                   "tls-rpt",
                   "one valid record: senders know where to report",
                   {{"rua", TXT, "the report addresses, separated by \", \""}},
                   "RFC 8460 \u00a73",
                   [](const Args& a) {
                       return "valid" + std::string(DASH) + "reports go to " + text(a, "rua");
                   }});

    // BIMI (its record has no RFC; the DMARC policy it rests on has).
    out.push_back({"BIMI_FALLBACK_FAILED",
                   "bimi",
                   "no record at the domain, and the organizational domain's could not be asked",
                   {{"name", TXT, "the name asked"}, {"failure", TXT, "why"}},
                   "",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) + "no BIMI record at " +
                              text(a, "name") + ", and " + text(a, "failure");
                   }});
    out.push_back({"BIMI_ABSENT_WITH_FALLBACK",
                   "bimi",
                   "no record at the domain nor at its organizational domain",
                   {{"name", TXT, "the domain's own name asked"},
                    {"fallback", TXT, "the organizational domain's name asked"}},
                   "",
                   [](const Args& a) {
                       return "not published" + std::string(DASH) + "no BIMI record at " +
                              text(a, "name") + " or " + text(a, "fallback");
                   }});
    record_count_tags(out, "BIMI", "bimi", "BIMI", "receivers", "", false);
    out.push_back(
        {"BIMI_INVALID",
         "bimi",
         "the record is broken",
         {{"problem", TXT, "the first problem"}},
         "",
         [](const Args& a) { return "invalid" + std::string(DASH) + text(a, "problem"); }});
    out.push_back(
        {"BIMI_DECLINED",
         "bimi",
         "the record declines BIMI (an empty l=)",
         {},
         "",
         [](const Args&) { return "declined" + std::string(DASH) + "the record's l= is empty"; }});
    out.push_back({"BIMI_CONSIDERED",
                   "bimi",
                   "a valid record and an enforcing DMARC policy: receivers consider the logo",
                   {{"dmarc", TXT, "the DMARC policy's bearing, in words"}},
                   "RFC 9989 \u00a74.7",
                   [](const Args& a) {
                       return "valid" + std::string(DASH) +
                              "receivers will consider the logo (DMARC " + text(a, "dmarc") + ")";
                   }});
    out.push_back({"BIMI_DMARC_NOT_ENFORCED",
                   "bimi",
                   "a valid record, but DMARC does not enforce: receivers ignore it",
                   {{"dmarc", TXT, "why DMARC does not enforce"}},
                   "RFC 9989 \u00a74.7",
                   [](const Args& a) {
                       return "valid, but receivers will ignore it: DMARC must enforce "
                              "quarantine or reject at the domain and its organizational "
                              "domain (" +
                              text(a, "dmarc") + ")";
                   }});
    out.push_back({"BIMI_DMARC_UNKNOWN",
                   "bimi",
                   "a valid record, but the DMARC policy it rests on could not be determined",
                   {{"dmarc", TXT, "why"}},
                   "RFC 9989 \u00a74.10",
                   [](const Args& a) {
                       return "valid record, but whether receivers consider it could not be "
                              "determined" +
                              std::string(DASH) + text(a, "dmarc");
                   }});

    // CAA.
    out.push_back({"CAA_NONE",
                   "caa",
                   "no CAA set at the domain or its parents: any CA may issue",
                   {{"domain", TXT, "the domain"}},
                   "RFC 8659 \u00a74",
                   [](const Args& a) {
                       return "no CAA records at " + text(a, "domain") +
                              " or its parents: any certificate authority may issue";
                   }});
    out.push_back({"CAA_LOOKUP_FAILED",
                   "caa",
                   "a CAA lookup got no answer",
                   {{"name", TXT, "the name asked"}, {"failure", TXT, "why"}},
                   "RFC 8659 \u00a73",
                   [](const Args& a) {
                       return "could not be determined" + std::string(DASH) + "CAA lookup for " +
                              text(a, "name") + " failed: " + text(a, "failure");
                   }});
    out.push_back(
        {"CAA_CRITICAL_UNKNOWN",
         "caa",
         "a critical property no CA knows: no certificate authority may issue",
         {{"property", TXT, "the property's tag"}, {"name", TXT, "the relevant set's name"}},
         "RFC 8659 \u00a74.1",
         [](const Args& a) {
             return "no certificate authority may issue: the critical property " +
                    text(a, "property") + " at " + text(a, "name") + " is unknown";
         }});
    const std::string issuance = "who may issue, in words";
    out.push_back({"CAA_MALFORMED",
                   "caa",
                   "the relevant set holds malformed records",
                   {{"issuance", TXT, issuance}, {"malformed", NUM, "the malformed records"}},
                   "RFC 8659 \u00a74.2",
                   [](const Args& a) {
                       const std::int64_t n = num(a, "malformed");
                       return text(a, "issuance") + "; " + std::to_string(n) + " malformed record" +
                              (n == 1 ? "" : "s");
                   }});
    out.push_back({"CAA_ANY_ISSUER",
                   "caa",
                   "the relevant set has no issue property: any CA may issue",
                   {{"name", TXT, "the relevant set's name"}},
                   "RFC 8659 \u00a74.2",
                   [](const Args& a) {
                       return "any certificate authority may issue (the set at " + text(a, "name") +
                              " has no issue property)";
                   }});
    out.push_back(worded("CAA_RESTRICTED", "caa", "the relevant set names who may issue",
                         "issuance", issuance, "RFC 8659 \u00a74.2"));

    // The DNSSEC chain of trust.
    const std::vector<ArgSpec> chain_args = {
        {"verdict", TXT, "secure, insecure, bogus or indeterminate"},
        {"detail", TXT, "the validation report's verdict line"}};
    const auto chain = [](const Args& a) {
        return text(a, "verdict") + std::string(DASH) + text(a, "detail");
    };
    out.push_back({"DNSSEC_SECURE", "dnssec-chain", "the chain of trust holds to the domain",
                   chain_args, "RFC 4035 \u00a75", chain});
    out.push_back({"DNSSEC_INSECURE", "dnssec-chain",
                   "the chain ends provably (no DS) above or at the domain", chain_args,
                   "RFC 4035 \u00a75.2", chain});
    out.push_back({"DNSSEC_BOGUS", "dnssec-chain", "a link of the chain of trust breaks",
                   chain_args, "RFC 4035 \u00a75.5", chain});
    out.push_back({"DNSSEC_INDETERMINATE", "dnssec-chain",
                   "a lookup failed, or no usable trust anchor", chain_args, "RFC 4033 \u00a75",
                   chain});

    // The Email Security Summary.
    out.push_back({"SUMMARY_NO_DOMAIN",
                   "summary",
                   "the domain does not exist: no mail security to grade",
                   {{"domain", TXT, "the domain"}},
                   "RFC 8020 \u00a72",
                   [](const Args& a) { return text(a, "domain") + " does not exist (NXDOMAIN)"; }});
    out.push_back({"SUMMARY_CHECK_FAILED",
                   "summary",
                   "a check of the summary failed",
                   {{"error", TXT, "the failure"}},
                   "",
                   [](const Args& a) { return "the check failed: " + text(a, "error"); }});
    return out;
}

const findings::Registrar registrar(mail_tags());

} // namespace

Graded graded(const findings::Profile& profile, std::string_view tag, findings::Args args) {
    const TagSpec* spec = findings::find_tag(tag);
    if (spec == nullptr) {
        throw std::logic_error("no such tag: " + std::string(tag));
    }
    findings::Finding finding = findings::make(profile, *spec, std::move(args));
    return {finding.level, finding.message, std::move(finding)};
}

std::string_view gravest(const findings::Profile& profile, std::string_view current,
                         std::string_view candidate) {
    return findings::severity(profile.level(candidate)) > findings::severity(profile.level(current))
               ? candidate
               : current;
}

} // namespace quorvane::dns::checks
