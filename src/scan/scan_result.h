#pragma once
// What a scan gives at the engine's boundary: the results record and, beside
// it, why the lookups behind its values failed, as values a verdict can read
// without parsing the record's texts. Only the record is ever written out:
// every export format and the command line's lines carry the record alone.
// Includes nothing of the scan.

#include <optional>
#include <string>
#include <vector>

#include "dns/lookup_result.h"
#include "record/value.h"

namespace quorvane::scan {

using LookupCause = dns::LookupResult::Cause;

// One lookup of a step that ended in an error record.
struct LookupFailure {
    std::string key;      // the step's key in the record: "A", "SERVICE_A", "PTR", ...
    std::string question; // the name (or, for "PTR", the address) it asked about
    LookupCause cause = LookupCause::Other;
    bool operator==(const LookupFailure&) const = default;
};

struct ScanResult {
    record::ResultsRecord record;
    // When the record holds only "ERROR": why the failing step's lookup
    // failed (none when the step threw instead). Else none.
    std::optional<LookupCause> error_cause;
    // The failed lookups behind the record's values, in step order and within
    // a step in the order it asks: for a full record, every failed probe (a
    // service host or an alias candidate that did not answer is left out of
    // its map, which is thus not proof of absence); for an error record, the
    // failing lookup.
    std::vector<LookupFailure> failures;
};

} // namespace quorvane::scan
