// The chain of trust as a graph of bands, nodes and links, each with a state.
//
// Where the walk stopped (ChainResult::end) is a position along the chain:
// a zone's DS set, then its key set, then the set the chain ends at. What
// lies above that position validated (the walk only goes on past a set that
// did), what lies at it has the verdict and its reason, and what lies below
// it takes the verdict too, because nothing below a broken or unsigned link
// can be trusted.

#include "dns/dnssec/chain_graph.h"

#include <limits>
#include <map>

#include "dns/reports/reports.h"

namespace quorvane::dns::dnssec {

namespace {

// A position along the chain: zone index * 2, plus 1 for its key set; the
// end of the chain after every zone.
using Position = std::size_t;
constexpr Position END_POSITION = std::numeric_limits<Position>::max() - 1;
constexpr Position NOWHERE = std::numeric_limits<Position>::max();

Position ds_position(std::size_t zone) {
    return zone * 2;
}
Position keys_position(std::size_t zone) {
    return zone * 2 + 1;
}

// Where the walk stopped, from the set it names ("test. DS", "example.test. DNSKEY").
Position break_position(const ChainResult& chain) {
    if (chain.verdict == Verdict::Secure) {
        return NOWHERE;
    }
    const std::string& rrset = chain.end.rrset;
    const auto space = rrset.rfind(' ');
    if (space == std::string::npos) {
        return chain.zones.empty() ? 0 : END_POSITION;
    }
    const std::string owner = rrset.substr(0, space);
    const std::string type = rrset.substr(space + 1);
    for (std::size_t i = 0; i < chain.zones.size(); ++i) {
        if (chain.zones[i].zone != owner) {
            continue;
        }
        if (type == "DS") {
            return ds_position(i);
        }
        if (type == "DNSKEY" || type == "NS") {
            return keys_position(i);
        }
    }
    return chain.zones.empty() && type == "DS" ? 0 : END_POSITION;
}

std::string parent_text(const std::vector<ZoneLink>& zones, std::size_t i) {
    return i == 0 ? std::string("the trust anchor") : zones[i - 1].zone;
}

std::string window_text(const SignatureFacts& sig) {
    return "valid " + utc_text(sig.inception) + " \u2192 " + utc_text(sig.expiration);
}

class Builder {
public:
    explicit Builder(const ChainResult& chain) : chain_(chain), break_(break_position(chain)) {}

    ChainGraph build() {
        graph_.domain = chain_.domain;
        graph_.verdict = chain_.verdict;
        graph_.verdict_reason = dnssec_verdict_detail(chain_);
        for (std::size_t i = 0; i < chain_.zones.size(); ++i) {
            GraphBand band;
            band.zone = chain_.zones[i].zone;
            const auto [state, reason] = at(keys_position(i), "the zone's key set validates");
            band.state = state;
            band.reason = reason;
            graph_.bands.push_back(std::move(band));
        }
        // Every zone's keys first, so that the links can name a parent's key.
        for (std::size_t i = 0; i < chain_.zones.size(); ++i) {
            add_keys(i);
        }
        for (std::size_t i = 0; i < chain_.zones.size(); ++i) {
            add_ds_set(i);
            add_key_signatures(i);
        }
        add_end();
        order_bands();
        return std::move(graph_);
    }

private:
    std::pair<LinkState, std::string> at(Position position, std::string secure_reason) const {
        if (position < break_) {
            return {LinkState::Secure, std::move(secure_reason)};
        }
        if (position == break_) {
            return {chain_.verdict, chain_.end.reason};
        }
        switch (chain_.verdict) {
        case Verdict::Bogus:
            return {Verdict::Bogus, "below the broken link at " + chain_.end.rrset};
        case Verdict::Insecure:
            return {Verdict::Insecure, "below the unsigned delegation of " + chain_.end.zone};
        default:
            break;
        }
        return {chain_.verdict,
                "not validated: the walk stopped at " +
                    (chain_.end.rrset.empty() ? std::string("the start") : chain_.end.rrset)};
    }

    bool concerned(Position position, int key_tag) const {
        return position == break_ && chain_.end.key_tag >= 0 && key_tag == chain_.end.key_tag;
    }

    std::size_t add_node(GraphNode node, Position position, std::string secure_reason) {
        auto [state, reason] = at(position, std::move(secure_reason));
        node.state = state;
        node.reason = std::move(reason);
        node.concerned = concerned(position, node.key_tag);
        graph_.nodes.push_back(std::move(node));
        return graph_.nodes.size() - 1;
    }

    void add_link(GraphLink::Kind kind, std::size_t from, std::size_t to, Position position,
                  std::string secure_reason) {
        auto [state, reason] = at(position, std::move(secure_reason));
        graph_.links.push_back({kind, from, to, state, std::move(reason)});
    }

    void add_keys(std::size_t i) {
        const ZoneLink& zone = chain_.zones[i];
        for (const KeyFacts& key : zone.keys) {
            GraphNode node;
            node.kind = GraphNode::Kind::Key;
            node.band = i;
            node.ksk = (key.flags & 1U) != 0;
            node.key_tag = key.key_tag;
            node.algorithm = key.algorithm;
            node.label = std::string(node.ksk ? "KSK " : "ZSK ") + std::to_string(key.key_tag);
            node.detail = "algorithm " + std::to_string(key.algorithm) + ", " +
                          std::to_string(key.bits) + " bits, flags " + std::to_string(key.flags);
            std::string reason = "in the DNSKEY set of " + zone.zone + ", which validates";
            for (const DsFacts& ds : zone.ds) {
                if (ds.matched && ds.key_tag == key.key_tag && ds.algorithm == key.algorithm) {
                    reason = zone.from_anchor
                                 ? std::string("the trust anchor names it")
                                 : "the DS set at " + parent_text(chain_.zones, i) + " names it";
                }
            }
            keys_[{i, key.key_tag}] = add_node(std::move(node), keys_position(i), reason);
        }
    }

    // The zone's DS set, drawn in its parent's band (the root's, the trust
    // anchor, in its own), with the parent key's signatures over it and the
    // digests that name the zone's keys.
    void add_ds_set(std::size_t i) {
        const ZoneLink& zone = chain_.zones[i];
        const std::size_t band = zone.from_anchor || i == 0 ? i : i - 1;
        std::vector<std::size_t> ds_nodes;
        for (const DsFacts& ds : zone.ds) {
            GraphNode node;
            node.kind = GraphNode::Kind::Ds;
            node.band = band;
            node.key_tag = ds.key_tag;
            node.algorithm = ds.algorithm;
            node.anchor = zone.from_anchor;
            node.label = "DS " + std::to_string(ds.key_tag);
            node.detail = "for " + zone.zone + ", algorithm " + std::to_string(ds.algorithm) +
                          ", digest type " + std::to_string(ds.digest_type);
            std::string reason = zone.from_anchor
                                     ? "the trust anchor: " + chain_.anchor
                                     : "in the DS set of " + zone.zone + " at " +
                                           parent_text(chain_.zones, i) + ", which validates";
            if (!ds.supported) {
                node.detail += " (not supported by this build)";
            } else if (ds.checked) {
                node.detail += ds.matched ? ", matches a DNSKEY" : ", matches no DNSKEY";
            }
            const std::size_t index = add_node(std::move(node), ds_position(i), reason);
            ds_nodes.push_back(index);
            if (!ds.matched) {
                continue;
            }
            for (const KeyFacts& key : zone.keys) {
                if (key.key_tag == ds.key_tag && key.algorithm == ds.algorithm) {
                    add_link(GraphLink::Kind::Digest, index, keys_.at({i, key.key_tag}),
                             keys_position(i), "the DS digest matches the key");
                }
            }
        }
        if (zone.ds.empty() && !zone.ds_denial.empty()) {
            GraphNode node;
            node.kind = GraphNode::Kind::NoDs;
            node.band = band;
            node.label = "no DS";
            node.detail = "for " + zone.zone + ", proven by " + zone.ds_denial;
            ds_nodes.push_back(add_node(std::move(node), ds_position(i),
                                        "the parent proves that " + zone.zone + " has no DS"));
        }
        if (i == 0) {
            return;
        }
        for (const SignatureFacts& sig : zone.ds_signatures) {
            const auto key = keys_.find({i - 1, sig.key_tag});
            if (key == keys_.end()) {
                continue;
            }
            for (const std::size_t ds : ds_nodes) {
                add_link(GraphLink::Kind::Signature, key->second, ds, ds_position(i),
                         "signs the DS set of " + zone.zone + ", " + window_text(sig));
            }
        }
    }

    // A signature over the DNSKEY set links its key to every key of the set
    // (to itself, when it is the only one).
    void add_key_signatures(std::size_t i) {
        const ZoneLink& zone = chain_.zones[i];
        for (const SignatureFacts& sig : zone.key_signatures) {
            const auto signer = keys_.find({i, sig.key_tag});
            if (signer == keys_.end()) {
                continue;
            }
            for (const KeyFacts& key : zone.keys) {
                const std::size_t target = keys_.at({i, key.key_tag});
                if (target == signer->second && zone.keys.size() > 1) {
                    continue;
                }
                add_link(GraphLink::Kind::Signature, signer->second, target, keys_position(i),
                         "signs the DNSKEY set of " + zone.zone + ", " + window_text(sig));
            }
        }
    }

    void add_end() {
        if (chain_.end_rrset.empty() || chain_.zones.empty()) {
            return;
        }
        const std::size_t last = chain_.zones.size() - 1;
        GraphNode node;
        node.kind = GraphNode::Kind::Rrset;
        node.band = last;
        node.label = chain_.end_rrset;
        node.detail = "the end of the chain";
        std::string reason = "signed by a key of " + chain_.zones[last].zone + ", which validates";
        const std::size_t index = add_node(std::move(node), END_POSITION, reason);
        for (const SignatureFacts& sig : chain_.end_signatures) {
            const auto key = keys_.find({last, sig.key_tag});
            if (key != keys_.end()) {
                add_link(GraphLink::Kind::Signature, key->second, index, END_POSITION,
                         "signs " + chain_.end_rrset + ", " + window_text(sig));
            }
        }
    }

    // Each band lists its DS sets and no-DS proofs, then its keys (KSKs
    // first), then the end of the chain.
    void order_bands() {
        auto rank = [](const GraphNode& node) {
            switch (node.kind) {
            case GraphNode::Kind::Ds:
                return node.anchor ? -1 : 2;
            case GraphNode::Kind::NoDs:
                return 2;
            case GraphNode::Kind::Key:
                return node.ksk ? 0 : 1;
            case GraphNode::Kind::Rrset:
                break;
            }
            return 3;
        };
        for (int r = -1; r <= 3; ++r) {
            for (std::size_t n = 0; n < graph_.nodes.size(); ++n) {
                if (rank(graph_.nodes[n]) == r) {
                    graph_.bands[graph_.nodes[n].band].nodes.push_back(n);
                }
            }
        }
    }

    const ChainResult& chain_;
    Position break_;
    ChainGraph graph_;
    std::map<std::pair<std::size_t, int>, std::size_t> keys_; // (zone, tag) to node
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

const char* dot_colour(LinkState state) {
    switch (state) {
    case LinkState::Secure:
        return "#1b7f3b";
    case LinkState::Insecure:
        return "#8a5a00";
    case LinkState::Bogus:
        return "#c62828";
    case LinkState::Indeterminate:
        break;
    }
    return "#5f6368";
}

} // namespace

const char* link_state_name(LinkState state) {
    return verdict_name(state);
}

ChainGraph chain_graph(const ChainResult& chain) {
    return Builder(chain).build();
}

std::string chain_graph_dot(const ChainGraph& graph) {
    std::string out = "digraph chain_of_trust {\n";
    out += "  graph [rankdir=TB, labelloc=t, fontname=\"DejaVu Sans\", label=" +
           quoted("Chain of trust for " + graph.domain + ": " + link_state_name(graph.verdict) +
                  "\n" + graph.verdict_reason) +
           "];\n";
    out += "  node [fontname=\"DejaVu Sans\", fontsize=10, style=filled, fillcolor=white];\n";
    out += "  edge [fontname=\"DejaVu Sans\", fontsize=9];\n";
    for (std::size_t b = 0; b < graph.bands.size(); ++b) {
        const GraphBand& band = graph.bands[b];
        out += "  subgraph cluster_" + std::to_string(b) + " {\n";
        out +=
            "    label=" + quoted(band.zone) + "; color=\"" + dot_colour(band.state) +
            "\"; tooltip=" + quoted(std::string(link_state_name(band.state)) + ": " + band.reason) +
            ";\n";
        for (const std::size_t n : band.nodes) {
            const GraphNode& node = graph.nodes[n];
            const char* shape = "box";
            std::string extra;
            switch (node.kind) {
            case GraphNode::Kind::Key:
                shape = "ellipse";
                extra = node.ksk ? ", peripheries=2" : "";
                break;
            case GraphNode::Kind::Ds:
                break;
            case GraphNode::Kind::NoDs:
                extra = ", style=\"filled,dashed\"";
                break;
            case GraphNode::Kind::Rrset:
                shape = "note";
                break;
            }
            if (node.concerned) {
                extra += ", penwidth=3";
            }
            out += "    n" + std::to_string(n) +
                   " [label=" + quoted(node.label + "\n" + node.detail) + ", shape=" + shape +
                   ", color=\"" + dot_colour(node.state) + "\", fontcolor=\"" +
                   dot_colour(node.state) + "\", tooltip=" +
                   quoted(std::string(link_state_name(node.state)) + ": " + node.reason) + extra +
                   "];\n";
        }
        out += "  }\n";
    }
    for (const GraphLink& link : graph.links) {
        out += "  n" + std::to_string(link.from) + " -> n" + std::to_string(link.to) +
               " [label=" + quoted(link.kind == GraphLink::Kind::Digest ? "digest" : "signs") +
               ", color=\"" + dot_colour(link.state) + "\", tooltip=" +
               quoted(std::string(link_state_name(link.state)) + ": " + link.reason) +
               (link.kind == GraphLink::Kind::Digest ? ", style=dashed" : "") + "];\n";
    }
    out += "}\n";
    return out;
}

} // namespace quorvane::dns::dnssec
