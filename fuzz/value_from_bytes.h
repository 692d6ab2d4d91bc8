#pragma once
// Builds results-record values from fuzzer bytes: a small tagged reader, so
// every value kind and nesting the record allows can be reached.

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/value.h"

namespace quorvane::fuzzing {

class ByteReader {
public:
    ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return pos_ >= size_; }
    uint8_t byte() { return done() ? 0 : data_[pos_++]; }
    std::string text() {
        const std::size_t length = byte() % 48;
        std::string out;
        for (std::size_t i = 0; i < length && !done(); ++i) {
            out += static_cast<char>(byte());
        }
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

inline record::Value read_value(ByteReader& in, int depth = 0) {
    switch (in.byte() % (depth < 2 ? 5 : 4)) {
    case 0:
        return record::Value();
    case 1:
        return record::Value((in.byte() & 1) != 0);
    case 2:
        return record::Value(in.text());
    case 3: {
        record::List list;
        for (int n = in.byte() % 6; n > 0 && !in.done(); --n) {
            list.push_back(in.text());
        }
        return record::Value(std::move(list));
    }
    default: {
        record::Map map;
        for (int n = in.byte() % 5; n > 0 && !in.done(); --n) {
            const std::string key = in.text();
            record::map_set(map, key, read_value(in, depth + 1));
        }
        return record::Value(std::move(map));
    }
    }
}

inline record::ResultsRecord read_record(ByteReader& in) {
    record::ResultsRecord results;
    while (!in.done() && results.size() < 20) {
        const std::string key = in.text();
        record::map_set(results, key, read_value(in));
    }
    return results;
}

} // namespace quorvane::fuzzing
