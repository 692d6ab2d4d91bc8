#pragma once
// The deep scan as one dependency-driven pipeline: the steps of scan_steps()
// run on at most ScanOptions::max_in_flight worker threads, each question
// asked as soon as the values it depends on are final, the questions that
// others wait for first. The record, the stop rule and the progress reports
// are the one-at-a-time walk's; only the time differs.

#include <string>
#include <vector>

#include "record/value.h"
#include "scan/scan_options.h"
#include "scan/steps.h"

namespace quorvane::scan {

// deep_scan with options.max_in_flight > 1; name is already lower-cased.
record::ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                                   const ScanOptions& options);

// The same over the given steps (those of scan_steps(name), some changed), so
// a test can make a step fail in ways real lookups never do.
record::ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                                   const ScanOptions& options, std::vector<ScanStep> steps);

} // namespace quorvane::scan
