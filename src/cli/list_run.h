#pragma once
// quorvane-cli scan --from: a run over a list of domains, one JSON line each.

#include <ostream>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "dns/session.h"

namespace quorvane::cli {

// Runs the list of invocation.from on runtime (its queries and its open
// domains) and returns the exit status: 0 every line written with the status
// ok; 1 some line says error or failed, or a line of the list was malformed;
// 2 the list could not be read (or the output file already holds lines and
// --resume was not given); 4 the output could not be written; 5 interrupted.
// Messages, the progress and the summary go to err.
int run_list(const Invocation& invocation, const dns::Runtime& runtime, std::ostream& out,
             std::ostream& err, const Environment& environment);

} // namespace quorvane::cli
