#pragma once
// The deep scan runs the one table of steps (scan_steps) in one of two ways:
// pipelined, its questions tasks of one lane of an executor capped at
// ScanOptions::max_in_flight, each asked as soon as the values it depends on
// are final, the questions that others wait for first; or walked (a cap of 1
// or 0), the steps in order, one question at a time, each step asking nothing
// until the pause after the report of the one before it is over. The record,
// the stop rule and the order of the progress reports are the same; only the
// time differs.

#include <string>
#include <vector>

#include "record/value.h"
#include "scan/scan_options.h"
#include "scan/scan_result.h"
#include "scan/steps.h"

namespace quorvane::scan {

// deep_scan_result over the given steps (those of scan_steps(name), some
// changed, in a test); name is already lower-cased.
ScanResult run_pipeline_result(const std::string& name, const ProgressCallback& progress,
                               const ScanOptions& options, std::vector<ScanStep> steps);

// deep_scan; name is already lower-cased.
record::ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                                   const ScanOptions& options);

// The same over the given steps (those of scan_steps(name), some changed), so
// a test can make a step fail in ways real lookups never do.
record::ResultsRecord run_pipeline(const std::string& name, const ProgressCallback& progress,
                                   const ScanOptions& options, std::vector<ScanStep> steps);

} // namespace quorvane::scan
