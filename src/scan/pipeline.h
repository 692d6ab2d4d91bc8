#pragma once
// The deep scan as one dependency-driven pipeline: the steps of scan_steps()
// run on at most ScanOptions::max_in_flight worker threads, each question
// asked as soon as the values it depends on are final, the questions that
// others wait for first. The record, the stop rule and the progress reports
// are the one-at-a-time walk's; only the time differs.

#include <string>

#include "record/value.h"
#include "scan/deep_scan.h"

namespace quorvane::scan {

// deep_scan with options.max_in_flight > 1; name is already lower-cased.
record::ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                                   const ScanOptions& options);

} // namespace quorvane::scan
