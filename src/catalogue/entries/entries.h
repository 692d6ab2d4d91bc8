#pragma once
// The program's entries, one file each; catalogue.cpp lists them in the
// order every front end shows them.

#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "dns/checks/grade.h"

namespace quorvane::catalogue::entries {

Entry spf_test();
Entry spf_deep();
Entry dmarc();
Entry dkim();
Entry reverse();
Entry dnssec();
Entry dnssec_chain();
Entry mta_sts();
Entry tls_rpt();
Entry bimi();
Entry caa();
Entry health();
Entry summary();

// A graded check's result: its report lines, and its grade as the one
// finding the entry `id` carries, known in JSON by `alias` when one is given
// (Finding::alias).
CheckResult graded_result(std::string_view id, dns::checks::Graded graded,
                          std::vector<std::string> lines, std::string_view alias = {});

} // namespace quorvane::catalogue::entries
