// Entry normalisation over every value kind: the quoted forms never let a raw
// control character through.

#include <cstdint>
#include <cstdlib>

#include "record/normalize.h"
#include "value_from_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorvane;
    fuzzing::ByteReader in(data, size);
    const record::Value value = fuzzing::read_value(in);
    const auto lines = record::normalize_entries(value);
    if (value.is_list() && lines.size() != value.as_list().size()) {
        std::abort();
    }
    if (value.is_text()) {
        for (const char c : record::quoted_form(value.as_text())) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                std::abort();
            }
        }
    }
    return 0;
}
