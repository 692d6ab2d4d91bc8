// The four export formats over arbitrary records: JSON stays ASCII, CSV rows
// end in CR LF, and nothing crashes.

#include <cstdint>
#include <cstdlib>

#include "export/formats.h"
#include "value_from_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace quorvane;
    fuzzing::ByteReader in(data, size);
    const std::string domain = in.text();
    const record::ResultsRecord results = fuzzing::read_record(in);

    const std::string json = exporting::json_text(results, domain);
    for (const char c : json) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && c != '\n')) {
            std::abort();
        }
    }
    const std::string csv = exporting::csv_text(results);
    if (csv.size() < 2 || csv.compare(csv.size() - 2, 2, "\r\n") != 0) {
        std::abort();
    }
    (void)exporting::zone_text(results, domain);
    (void)exporting::build_all_results_text(results);
    return 0;
}
