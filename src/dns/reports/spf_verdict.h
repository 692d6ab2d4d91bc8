#pragma once
// What receivers conclude from a domain's SPF records for a sender that no
// mechanism matches, under the limits they apply: the verdict line that ends
// the include walk. Internal to the reports; one evaluation per call, never
// shared between threads.

#include <map>
#include <string>
#include <vector>

namespace quorvane::dns {
class DNSCore;
}

namespace quorvane::dns::spf {

// One name's TXT records as SPF handling reads them.
struct TxtLookup {
    // No answer: a timeout, every server failing, or a system configuration
    // that can't be read; failure holds its text.
    bool failed = false;
    std::string failure;
    // The SPF records' bytes (character-strings joined), in answer order.
    std::vector<std::string> spf;
};

// The TXT lookups of one report: each name, exactly as written, is looked up
// once through the lookup chain.
class TxtLookups {
public:
    explicit TxtLookups(const DNSCore& core) : core_(core) {}

    const TxtLookup& get(const std::string& name);
    // Takes lookup as name's answer, so that nothing is asked for it: the
    // records of a scan already made. A name asked before keeps its answer.
    void seed(const std::string& name, TxtLookup lookup) {
        cache_.emplace(name, std::move(lookup));
    }
    bool contains(const std::string& name) const { return cache_.contains(name); }
    const DNSCore& core() const { return core_; }

private:
    const DNSCore& core_;
    std::map<std::string, TxtLookup> cache_;
};

// "Verdict: {result} — {reason}", the result one of pass, fail, softfail,
// neutral, none, permerror and temperror (or "depends on the sender" when a
// redirect target holds a macro that needs the sender; a macro that needs
// only the record's own name, such as %{d}, is expanded and followed),
// optionally followed by notes in
// parentheses. Receivers' rules: a syntax error, more than one SPF record, an
// include or redirect target without an SPF record, a loop, more than 10
// DNS-querying terms, more than 2 void lookups or an mx finding more than 10
// exchanges give permerror; a lookup that gets no answer gives temperror.
// Asks for the a, mx and exists targets of the terms receivers evaluate (at
// most 10), reusing the TXT lookups made so far.
std::string verdict_line(TxtLookups& lookups, const std::string& domain);

// The same verdict, typed: the result, the reason receivers reach it
// ("no mechanism matches, so -all at example.com applies"), the notes that
// follow it, and the conclusion put in words once: "{result} — {reason}"
// with the notes in parentheses; line is "Verdict: " and the conclusion.
enum class Result { Pass, Fail, SoftFail, Neutral, None, PermError, TempError, SenderDependent };
struct Verdict {
    Result result = Result::None;
    std::string reason;
    // The all term that applied because nothing matched, with where it
    // stands ("-all at example.com"); empty when another term decided.
    std::string default_all;
    std::vector<std::string> notes;
    std::string conclusion;
    std::string line;
};
Verdict verdict(TxtLookups& lookups, const std::string& domain);

} // namespace quorvane::dns::spf
