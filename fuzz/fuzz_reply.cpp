// Reply handling: any bytes from the network end in an answer, NXDOMAIN or a
// failure with a message, never a crash.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dns/client/message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static const char* const TYPES[] = {"A",   "AAAA",  "MX",  "NS",     "TXT",
                                        "SOA", "CNAME", "PTR", "DNSKEY", "DS"};
    if (size < 1) {
        return 0;
    }
    const char* type = TYPES[data[0] % 10];
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const auto outcome = quorvane::dns::interpret_reply(bytes, "example.test", type);
    if (outcome.status == quorvane::dns::Outcome::Status::Failure && outcome.message.empty()) {
        std::abort(); // a failure must say what happened
    }
    return 0;
}
