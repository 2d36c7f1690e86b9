// The one road for diagnostics: one prefix, the journal's level markers only where standard
// error really is the journal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/base/Diagnostic.h"
#include "platform/base/Result.h"

namespace vx {
namespace {

// The markers are syslog levels: 3 error, 4 warning, 6 info. The journal reads each line as a
// record of its own, so a second line needs the marker again, though not the program's name. A
// text that already ends in a line feed gets no second one.
TEST(Diagnostic, FormatsOneLinePerRecordWithTheLevelOnlyForTheJournal) {
  struct TCase {
    TSeverity Severity;
    const char* Text;
    bool Journal;
    const char* Expected;
  };
  const TCase cases[] = {
      {TSeverity::Error, "--log: no such folder", false, "velmorixhc2: --log: no such folder\n"},
      {TSeverity::Error, "--log: no such folder", true, "<3>velmorixhc2: --log: no such folder\n"},
      {TSeverity::Warning, "disk full", true, "<4>velmorixhc2: disk full\n"},
      {TSeverity::Info, "metrics at x", true, "<6>velmorixhc2: metrics at x\n"},
      {TSeverity::Warning, "first\nsecond", true, "<4>velmorixhc2: first\n<4>second\n"},
      {TSeverity::Info, "ends in a line feed\n", false, "velmorixhc2: ends in a line feed\n"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatDiagnostic(c.Severity, QString::fromUtf8(c.Text), c.Journal), c.Expected)
        << c.Text;
  }
}

// JOURNAL_STREAM holds device and inode as "dev:ino". The test builds it from whatever standard
// error is at the moment, so it needs no real journal.
TEST(Diagnostic, TakesStandardErrorForTheJournalOnlyWhenTheStreamNamesIt) {
  struct stat st {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
  const std::string own = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // Same device, next inode: a check of the device alone would accept it.
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  const char* saved = std::getenv("JOURNAL_STREAM");
  // Copied because setenv may invalidate the pointer from getenv; afterwards saved only tells
  // whether the variable was set.
  const std::string keep = saved ? saved : "";
  for (const auto& [value, expected] :
       {std::pair{own, true}, std::pair{other, false}, std::pair{std::string("junk"), false},
        std::pair{own + "x", false}}) {
    ::setenv("JOURNAL_STREAM", value.c_str(), 1);
    // An expectation, not an assertion, so a failure still reaches the lines that restore the
    // variable.
    EXPECT_EQ(StandardErrorIsJournal(), expected) << value;
  }
  ::unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(StandardErrorIsJournal());
  if (saved) ::setenv("JOURNAL_STREAM", keep.c_str(), 1);
}

TEST(Result, HoldsTheValueOrTheErrorText) {
  const TResult<int> good = 42;
  const TResult<int> bad = TError{QStringLiteral("no")};
  ASSERT_TRUE(good.Ok());
  EXPECT_EQ(*good, 42);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.Error(), QStringLiteral("no"));
  // With no value to hold, a default-made result means success.
  const TResult<void> done;
  const TResult<void> failed = TError{QStringLiteral("full")};
  EXPECT_TRUE(done.Ok());
  EXPECT_EQ(failed.Error(), QStringLiteral("full"));
}

}  // namespace
}  // namespace vx
