#pragma once
// What a judge is: a function that reads the evidence and adds the findings
// of one check, each a tag of its family (the family's tags.cpp words it)
// with typed arguments, graded by the profile, naming the server it
// concerns where one does.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dns/health/evidence.h"
#include "dns/health/zone_health.h"
#include "findings/finding.h"
#include "findings/profile.h"

namespace quorvane::dns::health {

using findings::Args;
using findings::number;
using findings::TagSpec;

// The findings of a report, in the order they are added, and the profile
// that grades them and holds the thresholds judges compare with.
class Report {
public:
    explicit Report(const findings::Profile& profile) : profile_(profile) {}

    const findings::Profile& profile() const { return profile_; }
    std::int64_t threshold(std::string_view name) const { return profile_.threshold(name); }

    void add(const TagSpec& spec, Args args = {}, const Server* server = nullptr) {
        findings_.push_back(findings::make(profile_, spec, std::move(args),
                                           server ? server->name : "",
                                           server ? server->address : ""));
    }
    std::vector<Finding> take() { return std::move(findings_); }

private:
    const findings::Profile& profile_;
    std::vector<Finding> findings_;
};

using Judge = void (*)(const Evidence&, Report&);

// The arguments a finding about one server starts with: "server", "address".
Args about(const Server& server);

// The spec of a tag in a family's list (std::logic_error when it has none:
// a judge's tag is always its family's).
const TagSpec& spec_in(const std::vector<TagSpec>& family, std::string_view tag);

// For the words of a finding:
// "2 servers", "1 server".
std::string plural(std::size_t n, const std::string& word);
// "a, b, c".
std::string joined(const std::vector<std::string>& items);
// A text argument, a number argument.
std::string text(const Args& args, std::string_view name);
std::size_t count(const Args& args, std::string_view name);
// "ns1.example.test (192.0.2.1)", from the "server" and "address" arguments.
std::string server_text(const Args& args);
// "the root", or the parent zone's name.
std::string parent_name(const Evidence& evidence);

// The value most of values are (the first of the most frequent, so a tie
// goes to the earliest), and how many are it: what most servers give.
template <typename T> std::pair<T, std::size_t> most_given(const std::vector<T>& values) {
    std::vector<std::pair<T, std::size_t>> tally; // in order of first appearance
    for (const auto& value : values) {
        const auto it = std::find_if(tally.begin(), tally.end(),
                                     [&value](const auto& t) { return t.first == value; });
        if (it == tally.end()) {
            tally.emplace_back(value, 1);
        } else {
            ++it->second;
        }
    }
    std::pair<T, std::size_t> best{T{}, 0};
    for (auto& t : tally) {
        if (t.second > best.second) {
            best = std::move(t);
        }
    }
    return best;
}

} // namespace quorvane::dns::health
