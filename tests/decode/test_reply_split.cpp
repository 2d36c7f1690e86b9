/*
 * Checks how SplitReply cuts a reply's text into a list of fields. A single parameterised test
 * runs over a table whose rows pair an input with the expected list. Together the rows fix three
 * rules: a semicolon separates and can leave empty fields, a run of blanks ends a field without
 * adding an empty one, and a quote that opens a field protects separators and blanks up to its
 * closing quote.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "probe/decode/ReplySplit.h"

namespace vx {
namespace {

using namespace std::string_view_literals;

struct SplitCase {
  const char* name;
  std::u16string_view text;
  std::vector<std::u16string_view> fields;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SplitCase;
// a failure then shows the row's name instead of raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplySplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ReplySplit, GivesTheFieldList) {
  QStringList expected;
  for (std::u16string_view f : GetParam().fields) {
    // The length is passed along because NulIsNoBlank holds a NUL inside its text; a conversion
    // from the bare pointer would stop there.
    expected.append(QStringView(f.data(), static_cast<qsizetype>(f.size())).toString());
  }
  const std::u16string_view text = GetParam().text;
  EXPECT_EQ(SplitReply(QStringView(text.data(), static_cast<qsizetype>(text.size()))), expected);
}

// Row names become part of the test names, so they must be unique and free of spaces and
// punctuation. A final separator opens an empty last field ("a;" gives two fields), but a blank
// after it drops that field again ("a;" and CR gives one). The literal in CodeOneIsBlank is in two
// pieces because \x01b would be read as the single code 0x1b.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplySplit,
    ::testing::Values(SplitCase{"Empty", u"", {}}, SplitCase{"OnlyBlanks", u" \t\r\n\x01", {}},
                      SplitCase{"OneField", u"a", {u"a"}},
                      SplitCase{"TwoFields", u"a;b", {u"a", u"b"}},
                      SplitCase{"LoneSeparator", u";", {u"", u""}},
                      SplitCase{"LeadingSeparator", u";a", {u"", u"a"}},
                      SplitCase{"DoubleSeparator", u"a;;b", {u"a", u"", u"b"}},
                      SplitCase{"TrailingSeparator", u"a;", {u"a", u""}},
                      SplitCase{"TrailingSeparatorThenCr", u"a;\r", {u"a"}},
                      SplitCase{"TwoTrailingSeparatorsThenCr", u"a;;\r", {u"a", u""}},
                      SplitCase{"TrailingCr", u"{a;b\r", {u"{a", u"b"}},
                      SplitCase{"LeadingBlanksSkipped", u" \t\ra;b", {u"a", u"b"}},
                      SplitCase{"BlankSplitsRun", u"a\tb", {u"a", u"b"}},
                      SplitCase{"BlankRunSplitsOnce", u"a \t b;c", {u"a", u"b", u"c"}},
                      SplitCase{"BlanksAroundSeparator", u"a\t;\tb", {u"a", u"b"}},
                      SplitCase{"BlankThenFinalSeparator", u"a\t;", {u"a", u""}},
                      SplitCase{"BlankBetweenSeparators", u"a;\t;b", {u"a", u"", u"b"}},
                      SplitCase{"CodeOneIsBlank",
                                u"a\x01"
                                u"b",
                                {u"a", u"b"}},
                      SplitCase{"NulIsNoBlank", u"a\0b"sv, {u"a\0b"sv}},
                      SplitCase{"DelIsNoBlank", u"a\x7f", {u"a\x7f"}},
                      SplitCase{"NoBreakSpaceIsNoBlank", u"a\u00a0b", {u"a\u00a0b"}},
                      SplitCase{"QuotedSeparator", u"\"a;b\";x", {u"a;b", u"x"}},
                      SplitCase{"DoubledQuote", u"\"a\"\"b\"", {u"a\"b"}},
                      SplitCase{"EmptyQuoted", u"\"\"", {u""}},
                      SplitCase{"OnlyADoubledQuote", u"\"\"\"\"", {u"\""}},
                      SplitCase{"QuotedKeepsBlanks", u"\"a\tb c\r\"", {u"a\tb c\r"}},
                      SplitCase{"TextAfterClosingQuote", u"\"a\"b;c", {u"a", u"b", u"c"}},
                      SplitCase{"BlankAfterClosingQuote", u"\"a\" ;b", {u"a", u"b"}},
                      SplitCase{"QuotedThenFinalSeparator", u"\"a\";", {u"a", u""}},
                      SplitCase{"UnclosedQuoteRunsToEnd", u"x;\"a;b\r", {u"x", u"a;b\r"}},
                      SplitCase{"UnclosedAfterDoubledQuote", u"\"a\"\"", {u"a\""}},
                      SplitCase{"QuoteInsideRunIsPlain", u"a\"b;c\"", {u"a\"b", u"c\""}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vx
