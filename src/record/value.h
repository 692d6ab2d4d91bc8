#pragma once
// The scan results record and the values it holds.
//
// A record is an ordered map from key text to value; insertion order is the
// order every consumer shows or writes the keys. A value is one of: no value,
// true/false, a text, a list of texts, or an ordered map from text to value.
// Values are plain data: copyable, comparable, safe to read from any thread.

#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvane::record {

struct MapEntry;

using Text = std::string;
using List = std::vector<std::string>;
using Map = std::vector<MapEntry>; // ordered; keys are unique

struct None {
    bool operator==(const None&) const = default;
};

class Value {
public:
    // Defined after MapEntry, which a map value needs complete.
    Value();
    Value(None);
    Value(bool b);
    Value(const char* s);
    Value(Text s);
    Value(List l);
    Value(Map m);
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    bool is_none() const { return std::holds_alternative<None>(data_); }
    bool is_bool() const { return std::holds_alternative<bool>(data_); }
    bool is_text() const { return std::holds_alternative<Text>(data_); }
    bool is_list() const { return std::holds_alternative<List>(data_); }
    bool is_map() const { return std::holds_alternative<Map>(data_); }

    bool as_bool() const { return std::get<bool>(data_); }
    const Text& as_text() const { return std::get<Text>(data_); }
    const List& as_list() const { return std::get<List>(data_); }
    const Map& as_map() const { return std::get<Map>(data_); }
    List& as_list() { return std::get<List>(data_); }
    Map& as_map() { return std::get<Map>(data_); }

    // True for no value, an empty text, an empty list and an empty map.
    bool empty() const;
    // For a map: the value stored under key, or nullptr.
    const Value* find(const std::string& key) const;
    // A map that holds the key "ERROR" (the error record of a failed lookup).
    bool is_error_record() const { return is_map() && find("ERROR") != nullptr; }

    bool operator==(const Value& other) const;

private:
    std::variant<None, bool, Text, List, Map> data_;
};

struct MapEntry {
    std::string key;
    Value value;
    bool operator==(const MapEntry& other) const = default;
};

inline Value::Value() = default;
inline Value::Value(None) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(const char* s) : data_(Text(s)) {}
inline Value::Value(Text s) : data_(std::move(s)) {}
inline Value::Value(List l) : data_(std::move(l)) {}
inline Value::Value(Map m) : data_(std::move(m)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

// Sets key to value in an ordered map: an existing key keeps its position and
// takes the new value; a new key is appended.
void map_set(Map& map, const std::string& key, Value value);
const Value* map_find(const Map& map, const std::string& key);

// The error record: {"ERROR": [message]}.
Value error_record(const std::string& message);
// The lower-case error map of reverse lookups and failed extended steps:
// {"error": message}.
Value lower_error(const std::string& message);

// A scan results record.
using ResultsRecord = Map;

// The texts of the list values stored under the keys, key by key and each in
// its list's order; a missing key or a value that is not a list adds nothing.
// The addresses of a record are list_elements(results, {"A", "AAAA"}).
List list_elements(const ResultsRecord& results, std::initializer_list<const char*> keys);

} // namespace quorvane::record
