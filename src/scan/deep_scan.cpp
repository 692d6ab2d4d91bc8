#include "scan/deep_scan.h"

#include "scan/pipeline.h"
#include "util/text_case.h"

namespace quorvane::scan {

record::ResultsRecord deep_scan(const std::string& domain, const ProgressCallback& progress,
                                const ScanOptions& options) {
    return run_pipeline(util::lower(domain), progress, options);
}

} // namespace quorvane::scan
