#pragma once
// The SPF include walk as a tree, for a picture of it: each record, the
// includes and redirects it follows nested beneath it, the DNS lookups each
// record's own terms cost against receivers' limit, and every error where it
// happens (a target without an SPF record, a failed lookup, a loop, a target
// that depends on the sender, the lookup that passes the limit). Built by the
// same walk as the report's lines, from the same answers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/reports/spf_verdict.h"

namespace quorvane::dns::spf {

struct TreeNode {
    enum class Via { Start, Include, Redirect };
    Via via = Via::Start;           // how its parent reached it
    std::string name;               // as written in the parent's term (printable), or the domain
    std::string record;             // its SPF record (printable); empty when it has none
    std::vector<std::string> terms; // its other terms (ip4:, a, mx, -all, ...), printable
    std::size_t lookups = 0;        // the DNS-querying terms of its own record
    std::size_t subtree = 0;        // its own and every nested record's
    std::size_t first_lookup = 0;   // the walk's count before its own terms
    bool over_limit = false;        // a term of its own record passes the limit
    std::string error;              // what went wrong here, a sentence; empty: nothing
    std::vector<TreeNode> children; // in the order the walk followed them
};

struct Tree {
    TreeNode root;
    std::size_t lookups = 0; // the walk's total
    std::int64_t limit = 10; // receivers' limit, from the profile
    Result result = Result::None;
    std::string conclusion; // the verdict in words, as the report's last line
};

// "start", "include", "redirect".
const char* via_name(TreeNode::Via via);

} // namespace quorvane::dns::spf
