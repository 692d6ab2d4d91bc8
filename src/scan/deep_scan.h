#pragma once
// The deep scan: fifteen steps over one domain that fill a scan results record.
// The entry point of src/scan; nothing in the scan includes this header.
//
// deep_scan is called on one background thread; its questions run on the
// executor of the session its options give (the program's runtime's), each
// through a DNSCore of its own (pipelined, one per question, all from the
// same options), and it touches nothing shared but the progress callback, which it
// calls on the calling thread, once per step and in step order, when the
// step's value is final.

#include <string>

#include "record/value.h"
#include "scan/scan_options.h"
#include "scan/scan_result.h"

namespace quorvane::scan {

// Scans domain (already trimmed; lower-cased here). Returns the complete
// record of sixteen keys, or a record holding only "ERROR" when one of the
// seven record lookups failed: the error of the first failing one in step
// order. The record is the same whatever max_in_flight is. A failure outside
// the guarded steps escapes as an exception.
//
// When a failed lookup decides the result, deep_scan returns without waiting
// for the lookups still running for other steps: they are told to stop, send
// nothing more, and end on their own soon after, owning all they touch. No
// progress is reported for the failing step or after it, and progress for
// the steps before it may stop short.
record::ResultsRecord deep_scan(const std::string& domain, const ProgressCallback& progress = {},
                                const ScanOptions& options = {});

// The same scan, with the causes of the failed lookups behind the record's
// values beside it (scan_result.h); the record is deep_scan's.
ScanResult deep_scan_result(const std::string& domain, const ProgressCallback& progress = {},
                            const ScanOptions& options = {});

} // namespace quorvane::scan
