#include "util/text.h"

#include <gtest/gtest.h>

namespace quorvane::util {
namespace {

using Fields = std::vector<std::string>;

TEST(Text, TrimAndSplitUseTheSameSixSpaceCharacters) {
    EXPECT_EQ(trim(" \t\n\v\f\rv=spf1 -all\r\n"), "v=spf1 -all");
    EXPECT_EQ(trim(" \t "), "");
    // Non-ASCII space (U+00A0) is part of a field, never a separator.
    EXPECT_EQ(split_whitespace("10 \t mail.test.\n"), (Fields{"10", "mail.test."}));
    EXPECT_EQ(split_whitespace("a\xc2\xa0 b"), (Fields{"a\xc2\xa0", "b"}));
    EXPECT_EQ(split_whitespace("  "), Fields{});
}

TEST(Text, StripHelpers) {
    EXPECT_EQ(strip_trailing_dots("mail.test..."), "mail.test");
    EXPECT_EQ(strip_trailing_dots("..."), "");
    EXPECT_EQ(strip_outer_quotes("\"v=spf1\" \"-all\""), "v=spf1\" \"-all");
    EXPECT_EQ(strip_outer_quotes("\"open"), "\"open");
    EXPECT_EQ(strip_outer_quotes("\""), "");
    EXPECT_EQ(strip_outer_quotes("\"\""), "");
}

} // namespace
} // namespace quorvane::util
