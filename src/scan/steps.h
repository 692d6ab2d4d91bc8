#pragma once
// The fifteen steps of the scan as the pipeline runs them: the key each one
// fills, the steps whose values it reads, the questions it asks and how their
// answers become its value. Plain data with no thread of its own; the
// pipeline (scan/pipeline.h) decides when each question is asked.

#include <functional>
#include <string>
#include <vector>

#include "dns/dns_core.h"
#include "record/value.h"
#include "scan/probes.h"

namespace quorvane::scan {

struct ScanStep {
    enum class Kind {
        // One of the seven record lookups. An error record ends the scan; the
        // first such step in step order decides which error it ends with.
        Record,
        // Another main step. Its value is never an error record, and the
        // stop rule does not wait for it.
        Probe,
        // A mail or DNSSEC fact. A failure becomes the lower-case "error" map.
        Extended,
    };

    int number = 0; // 1 to 15: the order of the keys and of the progress reports
    std::string key{};
    Kind kind = Kind::Record;
    // Keys of the steps whose values this one reads.
    std::vector<std::string> needs{};
    // What ask does, as a name ("A", "CNAME", ...). Steps whose ask has the
    // same name ask the same way, so one answer serves every step that asks
    // the same question of that kind.
    std::string asks{};
    // The questions it asks, in asking order, given "domain" and the values
    // of those needs that are final so far (the others are absent). Called
    // again each time one of its needs becomes final: what it gives then may
    // add questions and never drops one. A question listed twice is asked once.
    std::function<std::vector<std::string>(const record::ResultsRecord& known)> questions{};
    // Asks one question; runs on a worker thread beside other questions, and
    // may throw. A value made from a lookup's result keeps the lookup's cause
    // beside it (Asked).
    std::function<Asked(const dns::DNSCore& dns, const std::string& question)> ask{};
    // The step's value once every need is final and every question answered:
    // from what is known then, its questions then and their answers
    // (answers[i] answers questions[i]). May throw.
    std::function<record::Value(const record::ResultsRecord& known,
                                const std::vector<std::string>& questions,
                                const std::vector<Answer>& answers)>
        value{};
};

// The steps of a scan of name (lower-cased), in step order.
std::vector<ScanStep> scan_steps(const std::string& name);

} // namespace quorvane::scan
