#include "portfolio/result_line.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "export/check_json.h"
#include "export/formats.h"
#include "export/json.h"

namespace quorvane::portfolio {

namespace {

// The one place a domain's status becomes its word. The words are not grades
// (a domain's scan ended with its record, a failed lookup's error record, or
// an exception) and stay as they are: the "status" member of the JSON Lines
// output, which other programs parse.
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
    using exporting::dump_ascii;
    using exporting::Json;
    using exporting::text_value;
    // Every value comes from the library; the members are joined by
    // exporting::object_text because "seconds" keeps exactly three decimals.
    char seconds[32];
    const double s = std::isfinite(result.seconds) && result.seconds > 0 ? result.seconds : 0.0;
    std::snprintf(seconds, sizeof seconds, "%.3f", s);
    exporting::JsonMembers members = {
        {"domain", dump_ascii(text_value(result.domain))},
        {"started", dump_ascii(rfc3339_utc(result.started))},
        {"seconds", seconds},
        {"status", dump_ascii(status_text(result.status))},
    };
    if (result.status == DomainStatus::Failed) {
        members.emplace_back("message", dump_ascii(text_value(result.message)));
    }
    if (result.status == DomainStatus::Error) {
        members.emplace_back("cause", dump_ascii(std::string(catalogue::cause_word(
                                          result.cause.value_or(catalogue::Cause::Other)))));
    }
    members.emplace_back(
        "record", result.record ? dump_ascii(exporting::record_value(*result.record, result.domain))
                                : dump_ascii(nullptr));
    if (!result.reports.empty()) {
        // One member a report as asked, the same kind twice included.
        exporting::JsonMembers reports;
        for (const auto& [kind, lines] : result.reports) {
            Json texts = Json::array();
            for (const auto& line : lines) {
                texts.push_back(text_value(line));
            }
            reports.emplace_back(kind, dump_ascii(texts));
        }
        members.emplace_back("reports", exporting::object_text(reports));
    }
    if (!result.checks.empty()) {
        exporting::JsonMembers checks;
        for (const auto& [kind, findings] : result.checks) {
            checks.emplace_back(kind, exporting::json_findings(findings));
        }
        members.emplace_back("checks", exporting::object_text(checks));
    }
    return exporting::object_text(members) + "\n";
}

namespace {

// Reads a line's events up to the value of its first member and stops there:
// the domain, when that member is "domain" and holds a string.
class FirstMember final : public nlohmann::json_sax<exporting::Json> {
public:
    std::optional<std::string> domain;

    bool start_object(std::size_t) override { return depth_++ == 0; }
    bool key(string_t& name) override {
        is_domain_ = name == "domain";
        return is_domain_;
    }
    bool string(string_t& value) override {
        if (is_domain_ && depth_ == 1) {
            domain = std::move(value);
        }
        return false; // nothing more is needed
    }
    bool null() override { return false; }
    bool boolean(bool) override { return false; }
    bool number_integer(number_integer_t) override { return false; }
    bool number_unsigned(number_unsigned_t) override { return false; }
    bool number_float(number_float_t, const string_t&) override { return false; }
    bool binary(binary_t&) override { return false; }
    bool end_object() override { return false; }
    bool start_array(std::size_t) override { return false; }
    bool end_array() override { return false; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int depth_ = 0;
    bool is_domain_ = false;
};

} // namespace

std::optional<std::string> line_domain_literal(std::string_view line) {
    FirstMember first;
    exporting::Json::sax_parse(line, &first, nlohmann::json::input_format_t::json, false);
    if (!first.domain) {
        return std::nullopt;
    }
    return exporting::dump_ascii(*first.domain);
}

} // namespace quorvane::portfolio
