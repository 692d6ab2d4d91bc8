#include "dns/reports/spf_verdict.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "dns/dns_core.h"
#include "dns/reports/spf_syntax.h"
#include "dns/reports/spf_terms.h"
#include "util/character_strings.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns::spf {

namespace {

// Receivers' limits on one evaluation (RFC 7208 4.6.4: 10 DNS-querying
// terms, 2 void lookups, 10 exchanges per mx) are the profile's
// spf.lookups.max, spf.void_lookups.max and spf.mx_exchanges.max.
std::size_t limit(const DNSCore& core, std::string_view name) {
    const std::int64_t value = core.config().profile.threshold(name);
    return value < 0 ? 0 : static_cast<std::size_t>(value);
}

// "1st", "2nd", "3rd", "11th", "22nd".
std::string ordinal(std::size_t n) {
    const std::size_t tens = n % 100;
    const std::size_t ones = n % 10;
    const char* suffix = (tens >= 11 && tens <= 13) ? "th"
                         : ones == 1                ? "st"
                         : ones == 2                ? "nd"
                         : ones == 3                ? "rd"
                                                    : "th";
    return std::to_string(n) + suffix;
}
// Past the lookup limit the terms are only counted, for the verdict's figure;
// a record set that includes the same names over and over stops here.
constexpr std::size_t COUNT_CAP = 1000;

struct Outcome {
    Result result;
    std::string reason;
    // The all term that applied because nothing matched, with where it
    // stands: "-all at acme.test". Empty when another term decided.
    std::string default_all = {};
};

bool is_error(Result r) {
    return r == Result::PermError || r == Result::TempError || r == Result::SenderDependent;
}

std::string result_word(Result r) {
    switch (r) {
    case Result::Pass:
        return "pass";
    case Result::Fail:
        return "fail";
    case Result::SoftFail:
        return "softfail";
    case Result::Neutral:
        return "neutral";
    case Result::None:
        return "none";
    case Result::PermError:
        return "permerror";
    case Result::TempError:
        return "temperror";
    case Result::SenderDependent:
        break;
    }
    return "depends on the sender";
}

Result from_qualifier(char qualifier) {
    switch (qualifier) {
    case '-':
        return Result::Fail;
    case '~':
        return Result::SoftFail;
    case '?':
        return Result::Neutral;
    default:
        return Result::Pass;
    }
}

// Names as the DNS compares them: letter case and a trailing dot don't count.
std::string name_key(const std::string& name) {
    return util::lower(util::strip_trailing_dots(name));
}

// A lookup that found nothing: NXDOMAIN, an empty answer, or a name that
// can't be asked.
bool is_void(const LookupResult& r) {
    return r.is_list() ? r.records().empty() : !r.failed_to_answer();
}

class Evaluation {
public:
    Evaluation(TxtLookups& lookups, const std::string& domain)
        : lookups_(lookups), domain_(domain),
          lookup_limit_(limit(lookups.core(), "spf.lookups.max")),
          void_limit_(limit(lookups.core(), "spf.void_lookups.max")),
          mx_limit_(limit(lookups.core(), "spf.mx_exchanges.max")) {}

    Verdict verdict() {
        Outcome outcome = evaluate(domain_, domain_, Via::Top);
        if (over_limit_) {
            outcome = {Result::PermError,
                       std::to_string(lookup_count_) + (capped_ ? " or more" : "") +
                           " DNS-querying terms (limit " + std::to_string(lookup_limit_) +
                           "); the " + ordinal(lookup_limit_ + 1) + " is " + eleventh_};
        }
        std::string conclusion = result_word(outcome.result) + " \u2014 " + outcome.reason;
        std::vector<std::string> notes;
        if (void_count_ > 0 && outcome.result != Result::PermError) {
            notes.push_back(std::to_string(void_count_) +
                            (void_count_ == 1 ? " void lookup" : " void lookups"));
        }
        if (!ptr_at_.empty()) {
            notes.push_back("ptr at " + ptr_at_ + " is discouraged: slow and unreliable");
        }
        if (!sender_include_.empty()) {
            notes.push_back(sender_include_ + " depends on the sender and was not followed");
        }
        for (std::size_t i = 0; i < notes.size(); ++i) {
            conclusion += (i == 0 ? " (" : "; ") + notes[i];
        }
        if (!notes.empty()) {
            conclusion += ")";
        }
        std::string line = "Verdict: " + conclusion;
        return {outcome.result,   std::move(outcome.reason), std::move(outcome.default_all),
                std::move(notes), std::move(conclusion),     std::move(line)};
    }

private:
    enum class Via { Top, Include, Redirect };

    Outcome no_match() const { return {Result::Neutral, ""}; }

    std::string shown(const std::string& name) const { return shown_name(name, domain_); }

    // One more DNS-querying term; false once counting has to stop.
    bool count_lookup(const Term& term, const std::string& name) {
        ++lookup_count_;
        if (lookup_count_ == lookup_limit_ + 1) {
            eleventh_ = printable(term.text) + " at " + shown(name);
        }
        over_limit_ = over_limit_ || lookup_count_ > lookup_limit_;
        capped_ = lookup_count_ >= COUNT_CAP;
        return !capped_;
    }

    Outcome evaluate(const std::string& name, const std::string& from, Via via) {
        const std::string shown = this->shown(name);
        const std::string key = name_key(name);
        const auto on_chain = std::find(chain_.begin(), chain_.end(), key);
        if (on_chain != chain_.end()) {
            if (over_limit_) {
                return no_match();
            }
            std::string loop = via == Via::Include ? "include loop: " : "redirect loop: ";
            for (auto it = on_chain; it != chain_.end(); ++it) {
                loop += shown_chain_[static_cast<std::size_t>(it - chain_.begin())] + " \u2192 ";
            }
            return {Result::PermError, loop + shown};
        }
        // Past the limit nothing new is asked: receivers have stopped by then.
        if (over_limit_ && !lookups_.contains(name)) {
            return no_match();
        }
        const TxtLookup& txt = lookups_.get(name);
        std::optional<Outcome> problem;
        if (txt.failed) {
            problem = {Result::TempError,
                       "the TXT lookup for " + shown + " failed: " + txt.failure};
        } else if (txt.spf.empty()) {
            problem = via == Via::Top
                          ? Outcome{Result::None, "no SPF record at " + shown}
                          : Outcome{Result::PermError,
                                    std::string(via == Via::Include ? "include" : "redirect") +
                                        " target " + shown + " of " + this->shown(from) +
                                        " has no SPF record"};
        } else if (txt.spf.size() > 1) {
            problem = {Result::PermError,
                       std::to_string(txt.spf.size()) + " SPF records at " + shown};
        }
        const Record record = parse_record(util::trim(txt.spf.empty() ? "" : txt.spf.front()));
        if (!problem) {
            for (const Term& term : record.terms) {
                if (term.kind == Term::Kind::Invalid) {
                    problem = {Result::PermError,
                               "syntax error in the record at " + shown + ": " + term.error};
                    break;
                }
            }
        }
        if (problem) {
            return over_limit_ ? no_match() : *problem;
        }
        chain_.push_back(key);
        shown_chain_.push_back(shown);
        Outcome outcome = run_terms(name, record);
        chain_.pop_back();
        shown_chain_.pop_back();
        return outcome;
    }

    Outcome run_terms(const std::string& name, const Record& record) {
        const std::string shown = this->shown(name);
        const Term* redirect = nullptr;
        for (const Term& term : record.terms) {
            if (term.kind == Term::Kind::Redirect) {
                redirect = &term;
                continue;
            }
            if (term.kind != Term::Kind::Directive) {
                continue;
            }
            if (term.queries_dns() && !count_lookup(term, name)) {
                return no_match();
            }
            switch (term.mechanism) {
            case Mechanism::All: {
                std::string all = printable(term.text) + " at " + shown;
                return {from_qualifier(term.qualifier),
                        "no mechanism matches, so " + all + " applies", all};
            }
            case Mechanism::Include: {
                const auto target = expanded(term.domain, name);
                if (!target) {
                    if (sender_include_.empty() && !over_limit_) {
                        sender_include_ = printable(term.text) + " at " + shown;
                    }
                    continue;
                }
                const Outcome nested = evaluate(*target, name, Via::Include);
                if (is_error(nested.result) || capped_) {
                    return nested;
                }
                if (nested.result == Result::Pass) {
                    return {from_qualifier(term.qualifier),
                            printable(term.text) + " at " + shown + " matches every sender"};
                }
                continue;
            }
            case Mechanism::A:
            case Mechanism::Mx:
            case Mechanism::Exists:
                if (!over_limit_) {
                    if (auto decided = probe(term, name)) {
                        return *decided;
                    }
                }
                continue;
            case Mechanism::Ptr:
                if (ptr_at_.empty() && !over_limit_) {
                    ptr_at_ = shown;
                }
                continue;
            case Mechanism::Ip4:
            case Mechanism::Ip6:
                continue;
            }
        }
        if (redirect == nullptr) {
            return {Result::Neutral,
                    "no mechanism matches and the record at " + shown + " has no all"};
        }
        if (!count_lookup(*redirect, name)) {
            return no_match();
        }
        const auto target = expanded(redirect->domain, name);
        if (!target) {
            return over_limit_
                       ? no_match()
                       : Outcome{Result::SenderDependent,
                                 printable(redirect->text) + " at " + shown + " holds a macro"};
        }
        return evaluate(*target, name, Via::Redirect);
    }

    // A term's domain argument at the record of name, its macros expanded;
    // no value when they need the sender.
    static std::optional<std::string> expanded(const std::string& domain, const std::string& name) {
        if (!has_macro(domain)) {
            return domain;
        }
        return expand_domain_macros(domain, name);
    }

    // The query an a, mx or exists term makes: a void answer counts against
    // the void limit, an mx finding too many exchanges and an unanswered
    // query decide the verdict. Targets with macros that need the sender are
    // not asked.
    std::optional<Outcome> probe(const Term& term, const std::string& name) {
        const auto domain = expanded(term.domain, name);
        if (!domain) {
            return std::nullopt;
        }
        const std::string target = domain->empty() ? name : *domain;
        const DNSCore& core = lookups_.core();
        const auto unanswered = [&](const std::string& type, const std::string& message) {
            return Outcome{Result::TempError,
                           "the " + type + " lookup for " + shown(target) + " failed: " + message};
        };
        bool found_nothing = false;
        try {
            if (term.mechanism == Mechanism::Mx) {
                const LookupResult mx = core.lookup_mx(target);
                if (mx.failed_to_answer()) {
                    return unanswered("MX", mx.message());
                }
                found_nothing = is_void(mx);
                if (mx.is_list() && mx.records().size() > mx_limit_) {
                    return Outcome{Result::PermError,
                                   printable(term.text) + " at " + shown(name) + " finds " +
                                       std::to_string(mx.records().size()) + " exchanges (limit " +
                                       std::to_string(mx_limit_) + ")"};
                }
            } else {
                const LookupResult a = core.lookup_a(target);
                if (a.failed_to_answer()) {
                    return unanswered("A", a.message());
                }
                found_nothing = is_void(a);
                // An a term serves both address families: void only when
                // neither has an address. A name that does not exist has
                // neither.
                if (found_nothing && term.mechanism == Mechanism::A && a.is_list()) {
                    const LookupResult aaaa = core.lookup_aaaa(target);
                    if (aaaa.failed_to_answer()) {
                        return unanswered("AAAA", aaaa.message());
                    }
                    found_nothing = is_void(aaaa);
                }
            }
        } catch (const std::exception& e) {
            return unanswered(term.mechanism == Mechanism::Mx ? "MX" : "A", e.what());
        }
        if (found_nothing && ++void_count_ > void_limit_) {
            return Outcome{Result::PermError, std::to_string(void_count_) +
                                                  " void lookups (limit " +
                                                  std::to_string(void_limit_) + "), the last by " +
                                                  printable(term.text) + " at " + shown(name)};
        }
        return std::nullopt;
    }

    TxtLookups& lookups_;
    const std::string& domain_;
    std::size_t lookup_limit_;
    std::size_t void_limit_;
    std::size_t mx_limit_;
    std::vector<std::string> chain_;       // names being evaluated, as keys
    std::vector<std::string> shown_chain_; // the same names as shown
    std::size_t lookup_count_ = 0;
    std::size_t void_count_ = 0;
    bool over_limit_ = false;
    bool capped_ = false;
    std::string eleventh_; // the term that went over the limit, and where
    std::string ptr_at_;
    std::string sender_include_;
};

} // namespace

const TxtLookup& TxtLookups::get(const std::string& name) {
    if (const auto it = cache_.find(name); it != cache_.end()) {
        return it->second;
    }
    TxtLookup lookup;
    try {
        const LookupResult result = core_.lookup_txt(name);
        // NXDOMAIN means there is no record; a timeout or a server failure
        // leaves the question open.
        if (result.failed_to_answer()) {
            lookup.failed = true;
            lookup.failure = result.message();
        } else if (result.is_list()) {
            for (const auto& text : result.records()) {
                std::string bytes = util::joined_character_strings(text);
                if (is_spf_record(bytes)) {
                    lookup.spf.push_back(std::move(bytes));
                }
            }
        }
    } catch (const std::exception& e) {
        // The one failure a lookup throws: the system configuration can't be read.
        lookup.failed = true;
        lookup.failure = e.what();
    }
    return cache_.emplace(name, std::move(lookup)).first->second;
}

Verdict verdict(TxtLookups& lookups, const std::string& domain) {
    return Evaluation(lookups, domain).verdict();
}

std::string verdict_line(TxtLookups& lookups, const std::string& domain) {
    return verdict(lookups, domain).line;
}

} // namespace quorvane::dns::spf
