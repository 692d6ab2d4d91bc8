// Replies judged on their own bytes: the cases the reply fuzzer found, kept as
// regular tests.

#include "dns/client/message.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace dns = quorvane::dns;
using Status = dns::Outcome::Status;

namespace {

// A corpus input of the reply fuzzer: its first byte picks the type, the rest
// is the reply.
std::vector<uint8_t> corpus_reply(const std::string& name) {
    std::ifstream in(std::string(QUORVANE_REPLY_CORPUS) + "/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    return bytes.empty() ? bytes : std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
}

// A reply whose additional section holds two TSIG records: it must be read
// without them (the additional section is never parsed), so nothing leaks and
// the answer is still read.
TEST(Message, AdditionalSectionIsNeverRead) {
    const auto reply = corpus_reply("two-tsig-records-in-additional");
    ASSERT_GT(reply.size(), 12u);
    const auto outcome = dns::interpret_reply(reply, "example.test", "TXT");
    EXPECT_EQ(outcome.status, Status::Answer) << outcome.message;
    EXPECT_EQ(outcome.records.size(), 1u);
}

} // namespace
