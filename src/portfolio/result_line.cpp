#include "portfolio/result_line.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "export/check_json.h"
#include "export/formats.h"

namespace quorvane::portfolio {

namespace {

constexpr std::string_view DOMAIN_MEMBER = R"({"domain":)";

const char* status_text(DomainStatus status) {
    switch (status) {
    case DomainStatus::Ok:
        return "ok";
    case DomainStatus::Error:
        return "error";
    case DomainStatus::Failed:
        break;
    }
    return "failed";
}

} // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    const auto since = time.time_since_epoch();
    const auto whole = floor<seconds>(since);
    const auto millis = duration_cast<milliseconds>(since - whole).count();
    const std::time_t t = static_cast<std::time_t>(whole.count());
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string result_line(const DomainResult& result) {
    std::string line(DOMAIN_MEMBER);
    line += exporting::json_string(result.domain);
    line += R"(,"started":")";
    line += rfc3339_utc(result.started);
    char seconds[32];
    const double s = std::isfinite(result.seconds) && result.seconds > 0 ? result.seconds : 0.0;
    std::snprintf(seconds, sizeof seconds, "%.3f", s);
    line += R"(","seconds":)";
    line += seconds;
    line += R"(,"status":")";
    line += status_text(result.status);
    line += '"';
    if (result.status == DomainStatus::Failed) {
        line += R"(,"message":)";
        line += exporting::json_string(result.message);
    }
    if (result.status == DomainStatus::Error) {
        line += R"(,"cause":)";
        line += exporting::json_string(
            std::string(catalogue::cause_word(result.cause.value_or(catalogue::Cause::Other))));
    }
    line += R"(,"record":)";
    line += result.record ? exporting::json_compact(*result.record, result.domain) : "null";
    if (!result.reports.empty()) {
        line += R"(,"reports":{)";
        for (std::size_t i = 0; i < result.reports.size(); ++i) {
            line += i ? "," : "";
            line += exporting::json_string(result.reports[i].first);
            line += ":[";
            const auto& lines = result.reports[i].second;
            for (std::size_t j = 0; j < lines.size(); ++j) {
                line += j ? "," : "";
                line += exporting::json_string(lines[j]);
            }
            line += ']';
        }
        line += '}';
    }
    if (!result.checks.empty()) {
        line += R"(,"checks":{)";
        for (std::size_t i = 0; i < result.checks.size(); ++i) {
            line += i ? "," : "";
            line += exporting::json_string(result.checks[i].first);
            line += ':';
            line += exporting::json_findings(result.checks[i].second);
        }
        line += '}';
    }
    line += "}\n";
    return line;
}

std::optional<std::string_view> line_domain_literal(std::string_view line) {
    if (!line.starts_with(DOMAIN_MEMBER)) {
        return std::nullopt;
    }
    const std::size_t start = DOMAIN_MEMBER.size();
    if (start >= line.size() || line[start] != '"') {
        return std::nullopt;
    }
    for (std::size_t i = start + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
        } else if (line[i] == '"') {
            return line.substr(start, i - start + 1);
        }
    }
    return std::nullopt;
}

} // namespace quorvane::portfolio
