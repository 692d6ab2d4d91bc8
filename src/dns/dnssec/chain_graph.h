#pragma once
// The chain of trust as a graph: one band per zone from the root down, in
// each its DNSKEYs and the DS records it holds for its child (the root's
// band holds the trust anchor), the end of the chain in the last band, and
// the links between them: a DS record's digest naming a key, a key's
// signature over a set. Every node and link carries the state the walk
// reached for it (secure, insecure, bogus, indeterminate) and the reason,
// read from the walk's typed result alone, never from report text.
//
// The desktop draws it, the command line writes it as Graphviz DOT. Pure:
// sends nothing, keeps no state, may run on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dns/dnssec/chain.h"

namespace quorvane::dns::dnssec {

// A node's or link's state: the chain's verdict where the walk broke or
// ended, and below it; secure above it.
using LinkState = Verdict;

struct GraphNode {
    enum class Kind {
        Ds,    // a DS record at the parent (the root's: the trust anchor)
        NoDs,  // the parent's proof that the child has no DS record
        Key,   // a DNSKEY of the zone
        Rrset, // the set the chain ends at
    };
    Kind kind = Kind::Key;
    std::size_t band = 0; // index in ChainGraph::bands
    std::string label;    // "KSK 12345", "DS 12345", "example.test. SOA"
    std::string detail;   // "algorithm 13, 256 bits", "digest type 2"
    LinkState state = LinkState::Secure;
    std::string reason;     // why it has its state, a sentence
    bool concerned = false; // the walk named this very node where it broke
    int key_tag = -1;       // the key's or DS record's tag
    std::uint8_t algorithm = 0;
    bool ksk = false;    // a key with the SEP flag
    bool anchor = false; // a DS record of the trust anchor
};

struct GraphLink {
    enum class Kind {
        Digest,    // a DS record's digest names the key
        Signature, // the key's signature over the set that holds the target
    };
    Kind kind = Kind::Signature;
    std::size_t from = 0; // indices in ChainGraph::nodes
    std::size_t to = 0;
    LinkState state = LinkState::Secure;
    std::string reason;
};

struct GraphBand {
    std::string zone; // ".", "test.", "example.test."
    LinkState state = LinkState::Secure;
    std::string reason;
    std::vector<std::size_t> nodes; // in drawing order: DS sets, then keys, then the end
};

struct ChainGraph {
    std::string domain;
    LinkState verdict = LinkState::Indeterminate;
    std::string verdict_reason; // the verdict line's detail
    std::vector<GraphBand> bands;
    std::vector<GraphNode> nodes;
    std::vector<GraphLink> links;
};

ChainGraph chain_graph(const ChainResult& chain);

// The graph in Graphviz DOT: a cluster per band, a node per node, an edge
// per link, each coloured by its state and labelled with its reason as a
// tooltip. Deterministic, ASCII only outside the labels' own names.
std::string chain_graph_dot(const ChainGraph& graph);

// "secure", "insecure", "bogus", "indeterminate".
const char* link_state_name(LinkState state);

} // namespace quorvane::dns::dnssec
