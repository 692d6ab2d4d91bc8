#pragma once
// What every lookup returns: a list of record texts (possibly empty), an error
// record {"ERROR": [message]}, or, for reverse lookups of texts that are not
// addresses, the lower-case map {"error": message}.

#include <string>
#include <utility>
#include <vector>

#include "record/value.h"

namespace quorvane::dns {

class [[nodiscard]] LookupResult {
public:
    enum class Kind { Records, Error, LowerError };

    static LookupResult list(std::vector<std::string> records) {
        return LookupResult(Kind::Records, std::move(records), {});
    }
    static LookupResult error(std::string message) {
        return LookupResult(Kind::Error, {}, std::move(message));
    }
    static LookupResult lower_error(std::string message) {
        return LookupResult(Kind::LowerError, {}, std::move(message));
    }

    Kind kind() const { return kind_; }
    bool is_list() const { return kind_ == Kind::Records; }
    bool is_error() const { return kind_ == Kind::Error; }
    // Non-empty list.
    bool has_records() const { return is_list() && !records_.empty(); }
    const std::vector<std::string>& records() const { return records_; }
    const std::string& message() const { return message_; }

    // As a value of the results record.
    record::Value to_value() const {
        switch (kind_) {
        case Kind::Records:
            return record::Value(records_);
        case Kind::Error:
            return record::error_record(message_);
        case Kind::LowerError:
            break;
        }
        return record::lower_error(message_);
    }

    bool operator==(const LookupResult&) const = default;

private:
    LookupResult(Kind kind, std::vector<std::string> records, std::string message)
        : kind_(kind), records_(std::move(records)), message_(std::move(message)) {}

    Kind kind_;
    std::vector<std::string> records_;
    std::string message_;
};

} // namespace quorvane::dns
