#include "scan/deep_scan.h"

#include "scan/pipeline.h"
#include "util/text_case.h"

namespace quorvane::scan {

record::ResultsRecord deep_scan(const std::string& domain, const ProgressCallback& progress,
                                const ScanOptions& options) {
    return deep_scan_result(domain, progress, options).record;
}

ScanResult deep_scan_result(const std::string& domain, const ProgressCallback& progress,
                            const ScanOptions& options) {
    const std::string name = util::lower(domain);
    return run_pipeline_result(name, progress, options, scan_steps(name));
}

} // namespace quorvane::scan
