#pragma once
// The three pictures, laid out from the engine's typed results: nothing is
// read back out of a report's text. User-interface thread only (fonts).

#include "dns/dnssec/chain_graph.h"
#include "dns/health/delegation_view.h"
#include "dns/reports/spf_tree.h"
#include "gui/pictures/picture.h"

namespace quorvane::gui::pictures {

// One band per zone from the root down: the trust anchor's DS records on
// top, then the zone's keys (KSKs first), then the DS records it holds for
// its child (or the proof that there are none) and the end of the chain;
// digests and signatures as links between them.
Picture chain_picture(const dns::dnssec::ChainGraph& graph);

// Each record under the record that includes or redirects to it, with the
// lookups it costs against the limit; errors on the node where they happen.
Picture spf_picture(const dns::spf::Tree& tree, const QString& domain);

// Three columns: the parent zone and its servers, the NS names, their
// addresses with each one's grade. An address node's server is its index in
// the evidence, for the view of what it answered.
Picture delegation_picture(const dns::health::DelegationView& delegation);

} // namespace quorvane::gui::pictures
