// Entry normalisation and the printed forms of record values.
//
// The printed forms follow the conventions of a Python-style str()/repr():
// a text stands alone as itself, but inside a list or map it is quoted and
// escaped. These tables pin those rules down byte for byte, because the same
// lines are what the results view shows and what every export writes.

#include "record/normalize.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "record/value.h"

namespace quorvane::record {
namespace {

// Names each parameterised case after its table row.
struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
        return row.param.name;
    }
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------
// quoted_form of a text: quote choice and escapes.

struct QuotedCase {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const QuotedCase& c, std::ostream* os) {
    *os << c.name;
}

class QuotedFormTest : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedFormTest, QuotesAndEscapesLikeRepr) {
    EXPECT_EQ(quoted_form(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedFormTest,
    ::testing::Values(
        // Quote choice: single by default, double only for ' without ".
        QuotedCase{"Plain", "www.example.com.", "'www.example.com.'"},
        QuotedCase{"Empty", "", "''"},
        QuotedCase{"ApostropheOnlyUsesDoubleQuotes", "o'brien.example.", "\"o'brien.example.\""},
        QuotedCase{"DoubleQuoteOnlyStaysSingleUnescaped", "say \"hi\"", "'say \"hi\"'"},
        QuotedCase{"BothQuotesEscapesTheSingle", "a'b\"c", "'a\\'b\"c'"},
        QuotedCase{"SeveralApostrophes", "it's Bob's", "\"it's Bob's\""},
        // Backslashes are doubled whichever quote is used.
        QuotedCase{"PresentationEscapeBackslash", "a\\032b.example.", "'a\\\\032b.example.'"},
        QuotedCase{"BackslashInsideDoubleQuotes", "o'\\.x", "\"o'\\\\.x\""},
        QuotedCase{"BackslashBeforeQuote", "\\'\"", "'\\\\\\'\"'"},
        // Named control escapes.
        QuotedCase{"TabLineFeedCarriageReturn", "a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
        QuotedCase{"LeadingLineFeed", "\nDKIM line", "'\\nDKIM line'"},
        // Other controls and DEL as \x with lower-case hex; space stays.
        QuotedCase{"NulByte", std::string("a\0b", 3), "'a\\x00b'"},
        QuotedCase{"OtherControls", "\x01\x08\x0b\x0c\x1a\x1b\x1f",
                   "'\\x01\\x08\\x0b\\x0c\\x1a\\x1b\\x1f'"},
        QuotedCase{"Delete", "x\x7fy", "'x\\x7fy'"}, QuotedCase{"SpaceAndTilde", " ~ ", "' ~ '"},
        // Non-ASCII UTF-8 passes through byte for byte.
        QuotedCase{"Latin", "m\xc3\xbcnchen.example.", "'m\xc3\xbcnchen.example.'"},
        QuotedCase{"Cjk", "\xe6\x97\xa5\xe6\x9c\xac", "'\xe6\x97\xa5\xe6\x9c\xac'"},
        QuotedCase{"BeyondBmp", "\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"}),
    CaseName());

// ---------------------------------------------------------------------------
// text_of: how a value prints standing alone (and as a map pair's value).

struct TextOfCase {
    const char* name;
    Value value;
    std::string expected;
};

void PrintTo(const TextOfCase& c, std::ostream* os) {
    *os << c.name;
}

class TextOfTest : public ::testing::TestWithParam<TextOfCase> {};

TEST_P(TextOfTest, PrintsLikeStr) {
    EXPECT_EQ(text_of(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextOfTest,
    ::testing::Values(
        // A text stands alone unquoted and unescaped.
        TextOfCase{"TextAsItself", Value("Hidden by DNS provider"), "Hidden by DNS provider"},
        TextOfCase{"TextNotEscaped", Value("it's a\\b\n"), "it's a\\b\n"},
        TextOfCase{"True", Value(true), "True"}, TextOfCase{"False", Value(false), "False"},
        TextOfCase{"NoValue", Value(), "None"}, TextOfCase{"EmptyList", Value(List{}), "[]"},
        TextOfCase{"ListQuotesElements", Value(List{"192.0.2.1", "192.0.2.2"}),
                   "['192.0.2.1', '192.0.2.2']"},
        TextOfCase{"ListMixedQuotes", Value(List{"o'x.example.", "a\\.b.example."}),
                   "[\"o'x.example.\", 'a\\\\.b.example.']"},
        TextOfCase{"EmptyMap", Value(Map{}), "{}"},
        TextOfCase{"ErrorRecord", error_record("No answer"), "{'ERROR': ['No answer']}"},
        TextOfCase{"LowerError", lower_error("it's down"), "{'error': \"it's down\"}"},
        TextOfCase{"MapOfOtherValues",
                   Value(Map{{"t", Value(true)}, {"n", Value()}, {"l", Value(List{})}}),
                   "{'t': True, 'n': None, 'l': []}"},
        TextOfCase{"NestedMapKeepsOrder",
                   Value(Map{{"z", Value(Map{{"b", Value(List{"c"})}})}, {"a", Value("x")}}),
                   "{'z': {'b': ['c']}, 'a': 'x'}"},
        TextOfCase{"MapKeyQuoted", Value(Map{{"it's", Value("v\t")}}), "{\"it's\": 'v\\t'}"}),
    CaseName());

TEST(QuotedFormOfValue, NonTextPrintsAsItsText) {
    EXPECT_EQ(quoted_form(Value("a'b")), "\"a'b\"");
    EXPECT_EQ(quoted_form(Value(List{"a'b"})), "[\"a'b\"]");
    EXPECT_EQ(quoted_form(Value(false)), "False");
    EXPECT_EQ(quoted_form(Value()), "None");
}

// ---------------------------------------------------------------------------
// normalize_entries: the display lines of each kind of record value.

struct EntriesCase {
    const char* name;
    Value value;
    Lines expected;
};

void PrintTo(const EntriesCase& c, std::ostream* os) {
    *os << c.name;
}

class NormalizeEntriesTest : public ::testing::TestWithParam<EntriesCase> {};

TEST_P(NormalizeEntriesTest, GivesDisplayLines) {
    EXPECT_EQ(normalize_entries(GetParam().value), GetParam().expected);
}

const std::string NXDOMAIN_PTR = "Domain does not exist (NXDOMAIN): 1.2.0.192.in-addr.arpa.";

INSTANTIATE_TEST_SUITE_P(
    Values, NormalizeEntriesTest,
    ::testing::Values(
        // Empty values give no lines at all.
        EntriesCase{"PtrWithNoValue", Value(), {}}, EntriesCase{"EmptyAList", Value(List{}), {}},
        EntriesCase{"EmptyServiceAMap", Value(Map{}), {}},
        // Texts and flags give one line.
        EntriesCase{"DomainKey", Value("example.com"), {"example.com"}},
        EntriesCase{
            "HiddenByProvider", Value("Hidden by DNS provider"), {"Hidden by DNS provider"}},
        EntriesCase{"EmptyTextIsOneEmptyLine", Value(""), {""}},
        EntriesCase{"DnssecTrue", Value(true), {"True"}},
        EntriesCase{"DnssecFalse", Value(false), {"False"}},
        // Lists: one line per element, unquoted and unchanged.
        EntriesCase{"RecordTextsUnchanged",
                    Value(List{"\"v=spf1 include:_spf.example.net -all\"", "o'x\\032y."}),
                    {"\"v=spf1 include:_spf.example.net -all\"", "o'x\\032y."}},
        EntriesCase{"ReportLinesKeepLeadingLineFeed",
                    Value(List{"=== DKIM Selector Scan: example.com ===", "\nFound selectors:",
                               "  default"}),
                    {"=== DKIM Selector Scan: example.com ===", "\nFound selectors:", "  default"}},
        EntriesCase{"FailedScanErrorKey",
                    Value(List{"The DNS query name does not exist."}),
                    {"The DNS query name does not exist."}},
        // Maps: "key: text of value", in the map's order, key unquoted.
        EntriesCase{
            "ServiceAPairs",
            Value(Map{{"www.example.com", Value(List{"192.0.2.10", "192.0.2.11"})},
                      {"mail.example.com", Value(List{"192.0.2.20"})}}),
            {"www.example.com: ['192.0.2.10', '192.0.2.11']", "mail.example.com: ['192.0.2.20']"}},
        EntriesCase{"PtrPairsOfEveryKind",
                    Value(Map{{"192.0.2.1", error_record(NXDOMAIN_PTR)},
                              {"192.0.2.2", Value(List{"host.example.com."})},
                              {"addr", Value(List{})},
                              {"2001:db8::1", lower_error("The DNS operation timed out.")}}),
                    {"192.0.2.1: {'ERROR': ['Domain does not exist (NXDOMAIN): "
                     "1.2.0.192.in-addr.arpa.']}",
                     "192.0.2.2: ['host.example.com.']", "addr: []",
                     "2001:db8::1: {'error': 'The DNS operation timed out.'}"}},
        EntriesCase{"LowerErrorMapOfFailedStep",
                    lower_error("it's broken: a\\b"),
                    {"error: it's broken: a\\b"}},
        EntriesCase{"CnameTargetsWithApostropheAndBackslash",
                    Value(Map{{"zz.example.com", Value(List{"o'x.example.", "a\\.b.example."})},
                              {"aa.example.com", Value(List{"c.example."})}}),
                    {"zz.example.com: [\"o'x.example.\", 'a\\\\.b.example.']",
                     "aa.example.com: ['c.example.']"}}),
    CaseName());

TEST(NormalizeEntries, FailedScanRecordGivesItsMessageUnderError) {
    const ResultsRecord failed = {{"ERROR", Value(List{"All nameservers failed to answer."})}};
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].key, "ERROR");
    EXPECT_EQ(normalize_entries(failed[0].value), Lines{"All nameservers failed to answer."});
    // The same record built by the helper prints the same way.
    EXPECT_EQ(normalize_entries(*error_record("All nameservers failed to answer.").find("ERROR")),
              Lines{"All nameservers failed to answer."});
}

// ---------------------------------------------------------------------------
// The value helpers that the normalisation and the scan rely on.

TEST(MapSet, ExistingKeyKeepsItsPlaceNewKeyIsAppended) {
    Map map;
    map_set(map, "domain", Value("example.com"));
    map_set(map, "A", Value(List{}));
    map_set(map, "domain", Value("example.org"));
    map_set(map, "AAAA", Value(List{"2001:db8::1"}));

    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map[0], (MapEntry{"domain", Value("example.org")}));
    EXPECT_EQ(map[1], (MapEntry{"A", Value(List{})}));
    EXPECT_EQ(map[2], (MapEntry{"AAAA", Value(List{"2001:db8::1"})}));
    EXPECT_EQ(map_find(map, "A"), &map[1].value);
    EXPECT_EQ(map_find(map, "a"), nullptr); // keys are case-sensitive
}

TEST(ValueKinds, EmptinessAndErrorRecognition) {
    EXPECT_TRUE(Value().empty());
    EXPECT_TRUE(Value("").empty());
    EXPECT_TRUE(Value(List{}).empty());
    EXPECT_TRUE(Value(Map{}).empty());
    EXPECT_FALSE(Value(false).empty()); // a flag is a value even when false
    EXPECT_FALSE(Value(List{""}).empty());

    EXPECT_TRUE(error_record("x").is_error_record());
    EXPECT_FALSE(lower_error("x").is_error_record()); // the other error form
    EXPECT_FALSE(Value(List{"ERROR"}).is_error_record());
    EXPECT_EQ(*lower_error("x").find("error"), Value("x"));
    EXPECT_EQ(Value("x").find("error"), nullptr);

    // Values of different kinds never compare equal, even with equal text.
    EXPECT_NE(Value("True"), Value(true));
    EXPECT_NE(Value(List{}), Value(Map{}));
    EXPECT_NE(Value(), Value(""));
}

} // namespace
} // namespace quorvane::record
