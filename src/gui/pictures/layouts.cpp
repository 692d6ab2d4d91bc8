/*
 * Turns three kinds of results into pictures: a chain of trust in stacked bands, an SPF tree as an
 * indented outline, and a delegation in three columns. Each builder gives its nodes their text and
 * tone first, because node_size measures that text to set the rectangles, and the picture's size
 * follows from those. Links name their nodes by index in picture.nodes, so whatever reorders the
 * nodes must renumber the links. Measuring uses fonts, so a QGuiApplication must exist.
 */
#include "gui/pictures/layouts.h"

#include <QFontMetricsF>
#include <algorithm>

#include "findings/finding.h"

namespace quorvane::gui::pictures {

namespace {

constexpr double MARGIN = 12.0;
constexpr double PADDING = 8.0;
constexpr double GAP = 56.0;     // between nodes side by side: room for a link's label
constexpr double ROW_GAP = 34.0; // between rows: room for a link's label
constexpr double BAND_HEAD = 26.0;
constexpr double COLUMN_GAP = 80.0; // between the delegation's columns: room for "delegates"
constexpr double MIN_WIDTH = 120.0;
// Longer text does not widen a node past this; spf_picture passes twice the value for its records.
constexpr double MAX_WIDTH = 460.0;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The size a node needs for its three lines, at most max_width wide.
QSizeF node_size(const Node& node, double max_width = MAX_WIDTH) {
    const QFontMetricsF title(title_font());
    const QFontMetricsF detail(detail_font());
    double width = title.horizontalAdvance(node.title);
    width = std::max(width, detail.horizontalAdvance(node.detail));
    width = std::max(width, detail.horizontalAdvance(node.state));
    // The 18 added is padding on both sides plus 2. A widest line of 200 gives 218, one of 50
    // gives the minimum of 120, and one of 600 is cut to 460. max_width must not be below
    // MIN_WIDTH, or std::clamp is undefined.
    width = std::clamp(width + 2 * PADDING + 2, MIN_WIDTH, max_width);
    double height = title.height() + PADDING;
    // An empty detail or state takes no height, so nodes in one row can differ in height.
    height += node.detail.isEmpty() ? 0 : detail.height();
    height += node.state.isEmpty() ? 0 : detail.height();
    return {width, height};
}

// Where the picture's own title and summary end.
double head_height(const Picture& picture) {
    const QFontMetricsF title(title_font());
    const QFontMetricsF detail(detail_font());
    // A summary reserves two lines whatever its length, and an empty one reserves none.
    return MARGIN + title.height() + (picture.summary.isEmpty() ? 0 : 2 * detail.height()) + 10;
}

// There is no default case, so a compiler can warn when a new state is not handled. Indeterminate
// falls out to Unknown.
Tone chain_tone(dns::dnssec::LinkState state) {
    switch (state) {
    case dns::dnssec::LinkState::Secure:
        return Tone::Good;
    case dns::dnssec::LinkState::Insecure:
        return Tone::Caution;
    case dns::dnssec::LinkState::Bogus:
        return Tone::Bad;
    case dns::dnssec::LinkState::Indeterminate:
        break;
    }
    return Tone::Unknown;
}

// Error maps to Unknown rather than Bad, which is kept for Fail; Info gets the neutral Plain.
Tone grade_tone(findings::Level level) {
    switch (level) {
    case findings::Level::Pass:
        return Tone::Good;
    case findings::Level::Warn:
        return Tone::Caution;
    case findings::Level::Fail:
        return Tone::Bad;
    case findings::Level::Error:
        return Tone::Unknown;
    case findings::Level::Info:
        break;
    }
    return Tone::Plain;
}

// Places rows of nodes (indices) centred in a band of the given width from
// top; returns the height used.
double place_rows(Picture& picture, const std::vector<std::vector<int>>& rows, double left,
                  double width, double top) {
    double y = top;
    for (const auto& row : rows) {
        if (row.empty()) {
            continue;
        }
        double row_width = 0;
        double row_height = 0;
        for (const int n : row) {
            const QSizeF size = node_size(picture.nodes[static_cast<std::size_t>(n)]);
            // The gap is added only from the second node on; a node is at least MIN_WIDTH wide, so
            // the sum is zero only before the first.
            row_width += size.width() + (row_width > 0 ? GAP : 0);
            row_height = std::max(row_height, size.height());
        }
        // Two nodes of 120 make a row of 296, so in a width of 420 the first starts 62 from the
        // left. A row wider than the band would start left of it, which is why the caller sizes
        // the band by its widest row.
        double x = left + (width - row_width) / 2;
        for (const int n : row) {
            Node& node = picture.nodes[static_cast<std::size_t>(n)];
            const QSizeF size = node_size(node);
            node.rect = QRectF(QPointF(x, y), size);
            x += size.width() + GAP;
        }
        y += row_height + ROW_GAP;
    }
    // The height includes a ROW_GAP after the last row: rows of 40 and 50 return 158. Empty rows
    // add nothing, and no filled row at all returns 0.
    return y - top;
}

// Must add up widths and gaps exactly as place_rows does, since the band width taken from it has
// to hold the rows placed there.
double row_width(const Picture& picture, const std::vector<int>& row) {
    double width = 0;
    for (const int n : row) {
        width +=
            node_size(picture.nodes[static_cast<std::size_t>(n)]).width() + (width > 0 ? GAP : 0);
    }
    return width;
}

} // namespace

// Copies nodes and links in the graph's own order, puts the nodes into reading order and renumbers
// the links, and only then places the nodes band by band.
Picture chain_picture(const dns::dnssec::ChainGraph& graph) {
    using dns::dnssec::GraphNode;
    Picture picture;
    picture.kind = QStringLiteral("Chain of trust");
    picture.title = QStringLiteral("Chain of trust for ") + q(graph.domain) + QStringLiteral(": ") +
                    QString::fromLatin1(dns::dnssec::link_state_name(graph.verdict));
    picture.summary = q(graph.verdict_reason);
    for (const auto& node : graph.nodes) {
        Node n;
        n.title = q(node.label);
        n.detail = q(node.detail);
        n.tone = chain_tone(node.state);
        n.state = QString::fromLatin1(dns::dnssec::link_state_name(node.state));
        n.reason = q(node.reason);
        n.emphasised = node.concerned;
        n.band = static_cast<int>(node.band);
        picture.nodes.push_back(std::move(n));
    }
    for (const auto& link : graph.links) {
        Link l;
        // These are still indices into graph.nodes; they are translated once the new order is
        // known.
        l.from = static_cast<int>(link.from);
        l.to = static_cast<int>(link.to);
        l.tone = chain_tone(link.state);
        l.label = link.kind == dns::dnssec::GraphLink::Kind::Digest ? QStringLiteral("digest")
                                                                    : QStringLiteral("signs");
        l.dashed = link.kind == dns::dnssec::GraphLink::Kind::Digest;
        l.state = QString::fromLatin1(dns::dnssec::link_state_name(link.state));
        l.reason = q(link.reason);
        picture.links.push_back(std::move(l));
    }
    // The nodes in reading order, band by band from the root down and row
    // by row in each (the anchor's DS records, the keys, then the rest), so
    // that the keyboard and a screen reader go through them as they are seen.
    auto row_of = [&](const GraphNode& node) {
        return node.anchor ? 0 : node.kind == GraphNode::Kind::Key ? 1 : 2;
    };
    std::vector<int> order;
    for (const auto& band : graph.bands) {
        for (int row = 0; row < 3; ++row) {
            for (const std::size_t n : band.nodes) {
                if (row_of(graph.nodes[n]) == row) {
                    order.push_back(static_cast<int>(n));
                }
            }
        }
    }
    // Maps a node's index in the graph to its index in the picture. An order of 2, 0, 1 gives
    // place[2] = 0, place[0] = 1 and place[1] = 2, so a link from 2 to 1 becomes one from 0 to 2.
    // This relies on each node being in exactly one band: one left out would be dropped and its
    // links would point at node 0.
    std::vector<int> place(graph.nodes.size(), 0);
    std::vector<Node> ordered;
    for (const int n : order) {
        place[static_cast<std::size_t>(n)] = static_cast<int>(ordered.size());
        ordered.push_back(std::move(picture.nodes[static_cast<std::size_t>(n)]));
    }
    picture.nodes = std::move(ordered);
    for (Link& link : picture.links) {
        link.from = place[static_cast<std::size_t>(link.from)];
        link.to = place[static_cast<std::size_t>(link.to)];
    }
    // Rows per band: the anchor's DS records, the keys, then the rest.
    std::vector<std::vector<std::vector<int>>> rows(graph.bands.size(),
                                                    std::vector<std::vector<int>>(3));
    double width = 0;
    for (std::size_t b = 0; b < graph.bands.size(); ++b) {
        for (const std::size_t n : graph.bands[b].nodes) {
            // The row is looked up with the graph's index, while the stored number is the
            // picture's index, which place_rows and row_width expect.
            const auto row = static_cast<std::size_t>(row_of(graph.nodes[n]));
            rows[b][row].push_back(place[n]);
        }
        for (const auto& row : rows[b]) {
            width = std::max(width, row_width(picture, row));
        }
    }
    // All bands share one width, so their edges line up. A widest row of 500 gives 524, and one of
    // 296 gives the minimum of 420.
    const double band_width = std::max(width + 2 * MARGIN, 420.0);
    double y = head_height(picture);
    for (std::size_t b = 0; b < graph.bands.size(); ++b) {
        const auto& band = graph.bands[b];
        // The rows start BAND_HEAD below the band's top edge, which leaves room for its title.
        const double used = place_rows(picture, rows[b], MARGIN, band_width, y + BAND_HEAD);
        Band out;
        out.title = band.zone == "." ? QStringLiteral("the root (.)") : q(band.zone);
        out.tone = chain_tone(band.state);
        out.state = QString::fromLatin1(dns::dnssec::link_state_name(band.state));
        out.reason = q(band.reason);
        // The gap after the last row is taken off again: one row of 40 uses 74, and the band is 26
        // + 40 + 8 high. A band without nodes uses 0, and the lower bound keeps its height at 34.
        out.rect =
            QRectF(MARGIN, y, band_width, BAND_HEAD + std::max(used - ROW_GAP, 0.0) + PADDING);
        y = out.rect.bottom() + ROW_GAP;
        picture.bands.push_back(std::move(out));
    }
    // y already lies ROW_GAP below the last band, which serves as the bottom margin.
    picture.size = QSizeF(band_width + 2 * MARGIN, std::max(y, 120.0));
    return picture;
}

// Places each node as the walk reaches it, one per line, so a parent stands above its includes and
// the depth shows as indentation.
Picture spf_picture(const dns::spf::Tree& tree, const QString& domain) {
    using dns::spf::TreeNode;
    Picture picture;
    picture.kind = QStringLiteral("SPF include tree");
    // The title takes the first word of the conclusion. Without a space, find returns npos and
    // substr yields the whole text.
    picture.title = QStringLiteral("SPF include tree for ") + domain + QStringLiteral(": ") +
                    q(tree.conclusion.substr(0, tree.conclusion.find(' ')));
    picture.summary =
        QStringLiteral("%1 DNS lookups of the limit of %2. ").arg(tree.lookups).arg(tree.limit) +
        q(tree.conclusion);
    double y = head_height(picture);
    double right = 420.0;
    // Depth first, as the walk went; each child linked from its parent.
    auto add = [&](auto& self, const TreeNode& node, int depth, int parent) -> void {
        Node n;
        const bool start = node.via == TreeNode::Via::Start;
        n.title = start ? q(node.name)
                        : QString::fromLatin1(dns::spf::via_name(node.via)) + QLatin1Char(':') +
                              q(node.name);
        n.detail = node.error.empty() ? q(node.record) : q(node.error);
        // The count reached when this record and its includes are done: first_lookup 3 with
        // subtree 4 reads "up to 7".
        const std::size_t last = node.first_lookup + node.subtree;
        if (node.error.empty()) {
            n.state = QStringLiteral("%1 lookup%2 here, %3 with its includes (up to %4 of %5)")
                          .arg(node.lookups)
                          .arg(node.lookups == 1 ? "" : "s")
                          .arg(node.subtree)
                          .arg(last)
                          .arg(tree.limit);
        } else {
            n.state = QStringLiteral("error");
        }
        if (node.over_limit) {
            n.state += QStringLiteral(", past the limit");
        }
        const bool failed = !node.error.empty();
        // Both cases are recognised by the wording of the error, so rewording those messages where
        // they are made would turn these nodes Bad.
        const bool sender = node.error.find("depends on the sender") != std::string::npos;
        const bool lookup = node.error.starts_with("the TXT lookup failed");
        // Being over the limit outranks everything, so a failed lookup past the limit is Bad, not
        // Unknown. Any error that matches neither wording is Bad as well.
        n.tone = node.over_limit || (failed && !sender && !lookup) ? Tone::Bad
                 : lookup                                          ? Tone::Unknown
                 : sender                                          ? Tone::Caution
                                                                   : Tone::Good;
        n.emphasised = failed || node.over_limit;
        n.reason = failed ? q(node.error)
                   : node.over_limit
                       ? QStringLiteral("a term of this record passes the limit of %1 lookups")
                             .arg(tree.limit)
                       : QStringLiteral("the walk's count stays within the limit of %1 here")
                             .arg(tree.limit);
        // Records can be long and no node stands beside another here, so twice the usual width is
        // allowed.
        const QSizeF size = node_size(n, 2 * MAX_WIDTH);
        const double width = size.width();
        // Each level moves 36 to the right: depth 2 starts at 12 + 72 = 84. right keeps the
        // farthest edge for the picture's width.
        n.rect = QRectF(MARGIN + depth * 36.0, y, width, size.height());
        right = std::max(right, n.rect.right());
        y += size.height() + 12;
        picture.nodes.push_back(std::move(n));
        // Children are linked by this index and not by a reference, because adding them can
        // reallocate picture.nodes. n has been moved from by now, so the link below reads the
        // stored node.
        const int index = static_cast<int>(picture.nodes.size()) - 1;
        if (parent >= 0) {
            Link l;
            l.from = parent;
            l.to = index;
            l.tone = picture.nodes.back().tone;
            l.label = QString::fromLatin1(dns::spf::via_name(node.via));
            l.state = picture.nodes.back().state;
            l.elbow = true;
            l.dashed = node.via == TreeNode::Via::Redirect;
            picture.links.push_back(std::move(l));
        }
        for (const auto& child : node.children) {
            self(self, child, depth + 1, index);
        }
    };
    // A lambda cannot name itself, so it is handed to itself as an argument. The parent -1 marks
    // the root, which gets no link.
    add(add, tree.root, 0, -1);
    picture.size = QSizeF(right + MARGIN, y + MARGIN);
    return picture;
}

// Collects the nodes of all three columns first, since a column is as wide as its widest node,
// then places them and links them. A node's band is its column: 0 for the parent, 1 for the names,
// 2 for the addresses.
Picture delegation_picture(const dns::health::DelegationView& delegation) {
    Picture picture;
    picture.kind = QStringLiteral("Delegation");
    const QString parent =
        delegation.parent_zone.empty() ? QStringLiteral("the root") : q(delegation.parent_zone);
    picture.title =
        QStringLiteral("Delegation of ") + q(delegation.domain) + QStringLiteral(" from ") + parent;
    picture.summary =
        QStringLiteral("%1 NS name%2. An address opens onto what its server answered: Enter "
                       "or a double click.")
            .arg(delegation.names.size())
            .arg(delegation.names.size() == 1 ? "" : "s");
    const double top = head_height(picture) + BAND_HEAD;
    // The parent zone and its servers.
    Node zone;
    zone.title = parent;
    const std::size_t asked = delegation.parent_servers.size();
    zone.detail = QStringLiteral("%1 server%2 asked").arg(asked).arg(asked == 1 ? "" : "s");
    zone.band = 0;
    if (!delegation.parent_error.empty()) {
        zone.tone = Tone::Unknown;
        zone.state = QStringLiteral("failed");
        zone.reason = q(delegation.parent_error);
    } else {
        zone.reason = QStringLiteral("the parent zone, whose servers give the delegation");
    }
    // The zone must stay the first node, because the "delegates" links below start from index 0.
    picture.nodes.push_back(zone);
    for (const auto& server : delegation.parent_servers) {
        Node n;
        n.title = q(server);
        n.detail = QStringLiteral("a server of ") + parent;
        n.band = 0;
        n.reason = QStringLiteral("asked for the delegation");
        picture.nodes.push_back(std::move(n));
    }
    // Every NS name, its addresses beside it.
    std::vector<int> name_nodes;
    std::vector<std::vector<int>> address_nodes;
    // Entry i of name_nodes and of address_nodes belongs to delegation.names[i]; the placing loop
    // depends on this.
    for (const auto& name : delegation.names) {
        Node n;
        n.title = q(name.name);
        n.detail = name.at_parent ? (name.glued ? QStringLiteral("at the parent, with glue")
                                                : QStringLiteral("at the parent"))
                                  : QStringLiteral("only in the zone's NS set");
        n.band = 1;
        // Starts at Pass and changes only for a strictly more severe grade, so the order of the
        // servers does not matter to the severity shown.
        findings::Level worst = findings::Level::Pass;
        std::vector<int> addresses;
        for (const auto& server : name.servers) {
            if (findings::severity(server.grade) > findings::severity(worst)) {
                worst = server.grade;
            }
            Node a;
            a.title = q(server.address);
            a.detail = q(name.name);
            a.band = 2;
            a.tone = grade_tone(server.grade);
            a.state = q(std::string(findings::level_word(server.grade)));
            QStringList reasons;
            for (const auto& finding : server.findings) {
                reasons << q(finding);
            }
            a.reason = reasons.isEmpty() ? QStringLiteral("no finding about this server")
                                         : reasons.join(QStringLiteral("; "));
            a.emphasised = server.grade == findings::Level::Fail;
            // Keeps the server's index with the node, as the summary promises that an address
            // opens onto its answers. No other node in this function sets it.
            a.server = static_cast<int>(server.server);
            picture.nodes.push_back(std::move(a));
            addresses.push_back(static_cast<int>(picture.nodes.size()) - 1);
        }
        // A problem with the name itself outranks the grades of its addresses.
        if (!name.problem.empty()) {
            n.tone = Tone::Bad;
            n.state = QStringLiteral("FAIL");
            n.reason = q(name.problem);
            n.emphasised = true;
        } else {
            n.tone = grade_tone(worst);
            n.state = q(std::string(findings::level_word(worst)));
            n.reason = QStringLiteral("%1 address%2, graded by the worst finding about them")
                           .arg(addresses.size())
                           .arg(addresses.size() == 1 ? "" : "es");
        }
        // The name is stored after its addresses, so its index is known only now.
        picture.nodes.push_back(std::move(n));
        name_nodes.push_back(static_cast<int>(picture.nodes.size()) - 1);
        address_nodes.push_back(std::move(addresses));
    }
    // Columns: widths from their widest node.
    auto column_width = [&](int band) {
        double width = MIN_WIDTH;
        for (const auto& node : picture.nodes) {
            if (node.band == band) {
                width = std::max(width, node_size(node).width());
            }
        }
        return width;
    };
    const double widths[3] = {column_width(0), column_width(1), column_width(2)};
    // Widths of 200, 180 and 150 put the columns at 24, 304 and 564.
    const double xs[3] = {2 * MARGIN, 2 * MARGIN + widths[0] + COLUMN_GAP,
                          2 * MARGIN + widths[0] + widths[1] + 2 * COLUMN_GAP};
    // The parent column is stacked on its own, independent of the heights of the names and
    // addresses.
    double y0 = top;
    for (auto& node : picture.nodes) {
        if (node.band == 0) {
            node.rect = QRectF(QPointF(xs[0], y0), QSizeF(widths[0], node_size(node).height()));
            y0 += node.rect.height() + 10;
        }
    }
    double y2 = top;
    for (std::size_t i = 0; i < name_nodes.size(); ++i) {
        const double start = y2;
        for (const int a : address_nodes[i]) {
            Node& node = picture.nodes[static_cast<std::size_t>(a)];
            node.rect = QRectF(QPointF(xs[2], y2), QSizeF(widths[2], node_size(node).height()));
            y2 += node.rect.height() + 10;
        }
        // The reference stays valid through the rest of the pass, as only links are added from
        // here on.
        Node& name = picture.nodes[static_cast<std::size_t>(name_nodes[i])];
        const double height = node_size(name).height();
        // The 10 taken off is the gap after the last address. Two addresses of 40 from 100 leave
        // y2 at 200, so the middle is 145 and a name 50 high runs from 120 to 170.
        const double middle = address_nodes[i].empty() ? start + height / 2 : (start + y2 - 10) / 2;
        name.rect = QRectF(QPointF(xs[1], middle - height / 2), QSizeF(widths[1], height));
        // Without addresses nothing has moved y2 yet, so the name's own height has to, or the next
        // name would cover it.
        if (address_nodes[i].empty()) {
            y2 += height + 10;
        }
        y2 += 8;
        if (delegation.names[i].at_parent) {
            // The braces fill Link by position, so reordering its fields would misplace these
            // values. A name found only in the zone's NS set gets no link from the parent.
            picture.links.push_back({0, name_nodes[i], name.tone, QStringLiteral("delegates"),
                                     QString(), QStringLiteral("the parent's NS set names it"),
                                     false, false});
        }
        for (const int a : address_nodes[i]) {
            const Node& address = picture.nodes[static_cast<std::size_t>(a)];
            picture.links.push_back({name_nodes[i], a, address.tone, QString(), address.state,
                                     QString(), false, false});
        }
    }
    // The longer of the two stacks decides, so all three bands end at the same height.
    const double bottom = std::max(y0, y2);
    const QString titles[3] = {QStringLiteral("Parent"), QStringLiteral("NS names"),
                               QStringLiteral("Addresses")};
    for (int b = 0; b < 3; ++b) {
        Band band;
        band.title = titles[b];
        // Each band reaches 12 past its column on either side, which leaves 56 of the column gap
        // of 80 open for the links, and starts 26 higher for its title.
        band.rect = QRectF(xs[b] - MARGIN, top - BAND_HEAD, widths[b] + 2 * MARGIN,
                           bottom - top + BAND_HEAD);
        picture.bands.push_back(std::move(band));
    }
    picture.size = QSizeF(xs[2] + widths[2] + 2 * MARGIN, bottom + 2 * MARGIN);
    return picture;
}

} // namespace quorvane::gui::pictures
