#include "util/text_case.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::util {
namespace {

TEST(Lower, FollowsTheUnicodeCaseRulesAndKeepsBrokenUtf8Bytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Example.COM", "example.com"},
        {"BÜCHER.Test", "bücher.test"},
        {"ΑΘΗΝΑ.gr", "αθηνα.gr"},
        // Full mapping: one upper-case letter may become two code points.
        {"İ", "i\xcc\x87"},
        {"", ""},
        // Not UTF-8: only the ASCII letters change.
        {"AB\xff\xc3Z", "ab\xff\xc3z"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(lower(input), expected) << input;
    }
}

} // namespace
} // namespace quorvane::util
