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
    // Why an error record came about. Only its message is part of the record;
    // the cause lets a report tell "the servers did not answer" (a timeout, a
    // server failure, a network error that kept the question from every
    // server, or a stop request that cut the wait short) from "there is
    // nothing there" or "nothing was asked".
    enum class Cause { NxDomain, Timeout, ServerFailure, Network, Stopped, NotAsked, Other };

    static LookupResult list(std::vector<std::string> records) {
        return LookupResult(Kind::Records, std::move(records), {});
    }
    static LookupResult error(std::string message, Cause cause = Cause::Other) {
        return LookupResult(Kind::Error, {}, std::move(message), cause);
    }
    static LookupResult lower_error(std::string message) {
        return LookupResult(Kind::LowerError, {}, std::move(message), Cause::NotAsked);
    }

    Kind kind() const { return kind_; }
    Cause cause() const { return cause_; }
    bool is_list() const { return kind_ == Kind::Records; }
    bool is_error() const { return kind_ == Kind::Error; }
    // Non-empty list.
    bool has_records() const { return is_list() && !records_.empty(); }
    const std::vector<std::string>& records() const { return records_; }
    const std::string& message() const { return message_; }
    // An error record of a resolution that the servers did not answer: it
    // timed out, every server failed or could not be reached, or it was
    // stopped. Says nothing about
    // whether records exist.
    bool failed_to_answer() const {
        return is_error() && (cause_ == Cause::Timeout || cause_ == Cause::ServerFailure ||
                              cause_ == Cause::Network || cause_ == Cause::Stopped);
    }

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

    // Equal as values of the results record: the cause is not compared.
    bool operator==(const LookupResult& other) const {
        return kind_ == other.kind_ && records_ == other.records_ && message_ == other.message_;
    }

private:
    LookupResult(Kind kind, std::vector<std::string> records, std::string message,
                 Cause cause = Cause::Other)
        : kind_(kind), records_(std::move(records)), message_(std::move(message)), cause_(cause) {}

    Kind kind_;
    std::vector<std::string> records_;
    std::string message_;
    Cause cause_;
};

} // namespace quorvane::dns
