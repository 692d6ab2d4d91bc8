#include "util/character_strings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quorvane::util {
namespace {

using Strings = std::vector<std::string>;

TEST(CharacterStrings, UnescapesEachQuotedString) {
    struct Case {
        std::string text;
        Strings strings;
    };
    for (const Case& c : std::vector<Case>{
             {"\"v=spf1 -all\"", {"v=spf1 -all"}},
             {"\"v=spf1 ip4:\" \"192.0.2.5 -all\"", {"v=spf1 ip4:", "192.0.2.5 -all"}},
             {"\"q\\\"b\\\\\"", {"q\"b\\"}},
             {"\"a\\013b\\000c\\255\"", {std::string("a\rb\0c\xff", 6)}},
             // A backslash before anything but a digit stands for that character.
             {"\"\\x\\ \"", {"x "}},
             {"\"\" \"\"", {"", ""}},
             // Separators are white space of any length, or none.
             {" \t\"a\"  \"b\"\"c\" ", {"a", "b", "c"}},
         }) {
        EXPECT_EQ(character_strings(c.text), c.strings) << c.text;
    }
}

TEST(CharacterStrings, NoValueForTextInAnotherForm) {
    for (const char* text : {"", "  ", "v=spf1 -all", "\"open", "\"a\" b", "\"a\" \"b",
                             "\"ends in a backslash\\", "\"\\12\"", "\"\\1x4\"", "\"\\256\""}) {
        EXPECT_EQ(character_strings(text), std::nullopt) << text;
    }
}

TEST(CharacterStrings, JoinedWithoutSeparatorOrTheTextItself) {
    EXPECT_EQ(joined_character_strings("\"v=spf1 ip4:\" \"192.0.2.5 -all\""),
              "v=spf1 ip4:192.0.2.5 -all");
    EXPECT_EQ(joined_character_strings("\"v=spf1\" \" -all\""), "v=spf1 -all");
    EXPECT_EQ(joined_character_strings("v=spf1 -all"), "v=spf1 -all");
    EXPECT_EQ(joined_character_strings("\"v=spf1 a -all"), "\"v=spf1 a -all");
    EXPECT_EQ(joined_character_strings("\"a\" x \"b\""), "a\" x \"b");
}

// One string reads as its text less the quotes; several read as one piece,
// with the escapes they had (never a bare quote or control byte).
TEST(CharacterStrings, JoinedPresentationKeepsEscapes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"v=DKIM1; p=MIIB\" \"IjAN\"", "v=DKIM1; p=MIIBIjAN"},
        {"\"say \\\"hi\\\"\" \"\\\\x\"", "say \\\"hi\\\"\\\\x"},
        {"\"tab\\009\" \"\\255\"", "tab\\009\\255"},
        {"\"\" \"\"", ""},
        {"\"one string\"", "one string"},
        {"\"a\" x \"b\"", "a\" x \"b"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(joined_presentation(text), expected) << text;
    }
}

} // namespace
} // namespace quorvane::util
