/*
 * Feeds argument lists to ParseCommandLine and checks what comes back: a refusal whose text holds
 * a given fragment, or the options read. Parse puts the program name in front of each list, so the
 * tables hold only what a user would type. The first test covers acceptance and refusal, the
 * second the parsed metrics address, the third whether an argument counts as an option or as
 * another option's value.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace vx {
namespace {

TResult<TCommandLine> Parse(const QStringList& arguments) {
  return ParseCommandLine(QStringList{QStringLiteral("velmorixhc2")} + arguments);
}

TEST(CommandLineUnattended, HeadlessNeedsARecordAndAcceptsAPortStillToCome) {
  QTemporaryDir dir;
  // Nothing creates the by-id folder, so this path is sure to be missing: accepted with
  // --headless, refused without it.
  const QString missing = dir.filePath(QStringLiteral("by-id/usb-FTDI-port0"));
  struct Case {
    QStringList arguments;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"--headless", "--log", "-"}, nullptr},
      {{"--headless", "--metrics", "0"}, nullptr},
      {{"--headless", "--simulate", "--log", "session.csv"}, nullptr},
      {{"--headless", "--port", missing, "--log", "-"}, nullptr},
      {{"--headless"}, "--headless needs --log"},
      {{"--headless", "--simulate"}, "--headless needs --log"},
      {{"--port", missing, "--log", "-"}, "does not exist"},  // a window shows the problem now
      {{"--headless", "--port", dir.path(), "--log", "-"}, "folder"},
      {{"--metrics", "localhost:9100"}, nullptr},
      {{"--metrics", "example.org:9100"}, "example.org"},
      {{"--metrics", "99999"}, "99999"},
      {{"--metrics"}, "metrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const auto result = Parse(c.arguments);
    // An accepted case ends here, since there is no refusal text to search for.
    if (c.refusal == nullptr) {
      EXPECT_TRUE(result.Ok()) << result.Error().toStdString();
      continue;
    }
    ASSERT_FALSE(result.Ok());
    // Only a fragment has to match, so the wording around it may change as long as it names the
    // culprit, such as 99999, which is above the highest port, 65535.
    EXPECT_TRUE(result.Error().contains(QString::fromUtf8(c.refusal)))
        << result.Error().toStdString();
  }
}

TEST(CommandLineUnattended, CarriesTheMetricsAddress) {
  const auto parsed = Parse({"--metrics", "0.0.0.0:9100", "--headless", "--log", "-"});
  ASSERT_TRUE(parsed.Ok()) << parsed.Error().toStdString();
  const TCommandLine& options = *parsed;
  EXPECT_TRUE(options.Headless);
  EXPECT_EQ(options.LogFile, QStringLiteral("-"));
  ASSERT_TRUE(options.Metrics);
  EXPECT_EQ(options.Metrics->Host, "0.0.0.0");
  EXPECT_EQ(options.Metrics->Port, 9100);
  EXPECT_FALSE(Parse({})->Metrics);
  EXPECT_FALSE(Parse({})->Headless);
}

// Whether to run without a window is read once, by the parser, from the options as it reads
// them: a value that happens to spell an option is still a value.
TEST(CommandLineUnattended, HeadlessIsReadAsTheParserReadsTheOptions) {
  struct Case {
    QStringList arguments;
    bool headless;
  };
  const Case cases[] = {
      {{"--headless", "--log", "-"}, true},
      {{"--log", "-", "--headless"}, true},
      {{"--log", "--headless"}, false},  // a log file named "--headless", in a window
      {{"--log=--headless"}, false},
      {{"--log", "--headless", "--headless", "--metrics", "0"}, true},
      {{"--metrics", "9100", "--headless"}, true},
      {{"--simulate", "--log", "x"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const auto parsed = Parse(c.arguments);
    // Checked before parsed is dereferenced below; a failure ends the whole test, later cases
    // included.
    ASSERT_TRUE(parsed.Ok()) << parsed.Error().toStdString();
    EXPECT_EQ(parsed->Headless, c.headless);
  }
}

}  // namespace
}  // namespace vx
