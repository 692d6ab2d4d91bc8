#pragma once
// The typed findings of a check as JSON, for the command line's report
// object and a portfolio run's lines: one object per finding,
//   {"id":"spf","grade":"PASS","message":"...","server":"...","address":"..."}
// with "server" and "address" only when the finding concerns a server.
// Strings are escaped to ASCII as json_string does. Pure; safe from any
// thread.

#include <string>
#include <vector>

#include "catalogue/check_result.h"

namespace quorvane::exporting {

std::string json_finding(const catalogue::Finding& finding);
// "[" the findings' objects joined by "," "]".
std::string json_findings(const std::vector<catalogue::Finding>& findings);

} // namespace quorvane::exporting
