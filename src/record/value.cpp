#include "record/value.h"

#include <algorithm>

namespace quorvane::record {

bool Value::empty() const {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, None>) {
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                return false;
            } else {
                return v.empty();
            }
        },
        data_);
}

const Value* Value::find(const std::string& key) const {
    return is_map() ? map_find(as_map(), key) : nullptr;
}

bool Value::operator==(const Value& other) const {
    return data_ == other.data_;
}

void map_set(Map& map, const std::string& key, Value value) {
    auto it = std::find_if(map.begin(), map.end(), [&](const MapEntry& e) { return e.key == key; });
    if (it != map.end()) {
        it->value = std::move(value);
    } else {
        map.push_back(MapEntry{key, std::move(value)});
    }
}

const Value* map_find(const Map& map, const std::string& key) {
    auto it = std::find_if(map.begin(), map.end(), [&](const MapEntry& e) { return e.key == key; });
    return it == map.end() ? nullptr : &it->value;
}

Value error_record(const std::string& message) {
    return Value(Map{MapEntry{"ERROR", Value(List{message})}});
}

Value lower_error(const std::string& message) {
    return Value(Map{MapEntry{"error", Value(Text(message))}});
}

List list_elements(const ResultsRecord& results, std::initializer_list<const char*> keys) {
    List out;
    for (const char* key : keys) {
        const Value* value = map_find(results, key);
        if (value != nullptr && value->is_list()) {
            out.insert(out.end(), value->as_list().begin(), value->as_list().end());
        }
    }
    return out;
}

} // namespace quorvane::record
