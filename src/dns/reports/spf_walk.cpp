// The SPF include walk: the SPF record of a name and, depth first, of every
// name it includes or redirects to, with the count of DNS-querying terms and
// the verdict receivers reach.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dns/dns_core.h"
#include "dns/reports/reports.h"
#include "dns/reports/spf.h"
#include "dns/reports/spf_syntax.h"
#include "dns/reports/spf_terms.h"
#include "dns/reports/spf_verdict.h"
#include "util/text.h"
#include "util/text_case.h"

namespace quorvane::dns {

namespace {

// The walk follows at most this many names in one report; a hostile record set
// (every name including two new ones) would otherwise grow without end.
constexpr std::size_t MAX_WALKED_NAMES = 100;

using spf::mechanism_name;
using spf::printable;
using spf::without_qualifier;
using util::lower;

// a, mx, ptr and exists mechanisms cost a DNS lookup each; they print as OTHER.
bool is_lookup_mechanism(const std::string& body_lower) {
    return body_lower == "a" || body_lower == "mx" || body_lower == "ptr" ||
           body_lower.starts_with("a:") || body_lower.starts_with("a/") ||
           body_lower.starts_with("mx:") || body_lower.starts_with("mx/") ||
           body_lower.starts_with("ptr:") || body_lower.starts_with("exists:");
}

// Working state of one build_spf_deep_report call; never shared.
struct SpfWalk {
    spf::TxtLookups& lookups;
    const std::string& domain;
    std::vector<std::string> lines;
    std::set<std::string> visited; // exact case: "Example.com" and "example.com" differ
    std::size_t lookup_count = 0;
    std::size_t walked = 0;
    bool stop_warned = false;
    std::int64_t limit = 10;
    // The tree the walk builds beside its lines: the record being read is
    // the last; only the last node's children ever grow, so the pointers
    // to the nodes above it stay valid.
    std::vector<spf::TreeNode*> path{};

    spf::TreeNode& node() { return *path.back(); }

    // A DNS-querying term of the record being read.
    void count_lookup() {
        ++lookup_count;
        ++node().lookups;
        if (static_cast<std::int64_t>(lookup_count) > limit) {
            node().over_limit = true;
        }
    }

    std::string shown(const std::string& name) const { return spf::shown_name(name, domain); }

    // Counts an include or redirect term of the record at d and walks its
    // target, its macros expanded, unless the target depends on the sender
    // (nothing is asked for a name that is not one) or the walk has already
    // followed as many names as it may.
    void follow(const std::string& written, const std::string& d, spf::TreeNode::Via via) {
        count_lookup();
        node().children.push_back({});
        spf::TreeNode& child = node().children.back();
        child.via = via;
        child.name = printable(written);
        child.first_lookup = lookup_count;
        path.push_back(&child);
        follow_target(written, d);
        path.pop_back();
    }

    void follow_target(const std::string& written, const std::string& d) {
        std::string target = written;
        if (spf::has_macro(written)) {
            auto expanded = spf::expand_domain_macros(written, d);
            if (!expanded) {
                lines.push_back("[NOT FOLLOWED] " + printable(written) + " depends on the sender");
                node().error = "not followed: the target depends on the sender";
                return;
            }
            target = std::move(*expanded);
        }
        if (!visited.contains(target) && walked >= MAX_WALKED_NAMES) {
            if (!stop_warned) {
                stop_warned = true;
                lines.push_back("WARNING: walk stopped after " + std::to_string(MAX_WALKED_NAMES) +
                                " names; further includes are counted but not followed.");
            }
            node().error = "not followed: the walk stopped after " +
                           std::to_string(MAX_WALKED_NAMES) + " names";
            return;
        }
        walk(target);
    }

    void walk(const std::string& d) {
        if (visited.contains(d)) {
            lines.push_back("[LOOP DETECTED] " + shown(d) + " already processed");
            node().error = "loop: " + shown(d) + " is already in the walk";
            return;
        }
        visited.insert(d);
        ++walked;
        lines.push_back("\n=== SPF for " + shown(d) + " ===");

        const spf::TxtLookup& txt = lookups.get(d);
        if (txt.failed) {
            lines.push_back("ERROR: Failed to fetch TXT for " + shown(d) + ": " + txt.failure);
            node().error = "the TXT lookup failed: " + txt.failure;
            return;
        }
        if (txt.spf.empty()) {
            lines.emplace_back("No SPF record found.");
            node().error = "no SPF record";
            return;
        }
        // The first SPF record, read from its own bytes (its strings joined).
        const std::string spf = util::trim(txt.spf.front());
        lines.push_back("SPF: " + printable(spf));
        node().record = printable(spf);

        const std::vector<std::string_view> terms = spf::split_terms(spf);
        for (std::size_t i = 1; i < terms.size(); ++i) {
            classify(terms[i], d);
        }
    }

    // One term of the record at d.
    void classify(std::string_view part, const std::string& d) {
        const std::string_view body = without_qualifier(part);
        const std::string body_lower = lower(body);

        if (body_lower.starts_with("include:")) {
            const std::string target(body.substr(body.find(':') + 1));
            lines.push_back(" INCLUDE \u2192 " + printable(target));
            follow(target, d, spf::TreeNode::Via::Include);
        } else if (body_lower.starts_with("ip4:") || body_lower.starts_with("ip6:")) {
            lines.push_back(" IP RANGE \u2192 " + printable(part));
            node().terms.push_back(printable(part));
        } else if (body_lower.starts_with("redirect=")) {
            const std::string target(body.substr(body.find('=') + 1));
            lines.push_back(" REDIRECT \u2192 " + printable(target));
            follow(target, d, spf::TreeNode::Via::Redirect);
        } else if (mechanism_name(body_lower) == "all") {
            lines.push_back(" ALL MECHANISM \u2192 " + printable(part));
            node().terms.push_back(printable(part));
        } else {
            lines.push_back(" OTHER \u2192 " + printable(part));
            node().terms.push_back(printable(part));
            if (is_lookup_mechanism(body_lower)) {
                count_lookup();
            }
        }
    }
};

std::size_t add_subtree_counts(spf::TreeNode& node) {
    node.subtree = node.lookups;
    for (auto& child : node.children) {
        node.subtree += add_subtree_counts(child);
    }
    return node.subtree;
}

} // namespace

const char* spf::via_name(TreeNode::Via via) {
    switch (via) {
    case TreeNode::Via::Include:
        return "include";
    case TreeNode::Via::Redirect:
        return "redirect";
    case TreeNode::Via::Start:
        break;
    }
    return "start";
}

SpfDeepReport spf_deep_report(const DNSCore& core, const std::string& domain) {
    spf::TxtLookups lookups(core);
    // Receivers' limit, the profile's spf.lookups.max (RFC 7208 4.6.4: 10).
    const std::int64_t limit = core.config().profile.threshold("spf.lookups.max");
    spf::Tree tree;
    tree.root.name = domain;
    tree.limit = limit;
    SpfWalk spf_walk{lookups, domain, {}, {}, 0, 0, false, limit, {&tree.root}};
    spf_walk.walk(domain);
    tree.lookups = spf_walk.lookup_count;
    add_subtree_counts(tree.root);
    SpfDeepReport report{std::move(spf_walk.lines), spf::verdict(lookups, domain), {}};
    tree.result = report.verdict.result;
    tree.conclusion = report.verdict.conclusion;
    report.tree = std::move(tree);
    report.lines.emplace_back("\n=== SUMMARY ===");
    report.lines.push_back("Total DNS lookups: " + std::to_string(spf_walk.lookup_count));
    if (static_cast<std::int64_t>(spf_walk.lookup_count) > limit) {
        report.lines.push_back("WARNING: SPF exceeds the " + std::to_string(limit) +
                               "\u2011lookup limit!");
    }
    report.lines.push_back(report.verdict.line);
    return report;
}

std::vector<std::string> build_spf_deep_report(const DNSCore& core, const std::string& domain) {
    return spf_deep_report(core, domain).lines;
}

} // namespace quorvane::dns
