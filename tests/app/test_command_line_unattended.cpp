#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace vx {
namespace {

std::variant<TCommandLine, TCommandLineExit> Parse(const QStringList& arguments) {
  return ParseCommandLine(QStringList{QStringLiteral("velmorixhc2")} + arguments);
}

TEST(CommandLineUnattended, HeadlessNeedsARecordAndAcceptsAPortStillToCome) {
  QTemporaryDir dir;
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
      {{"--metrics", "localhost:9100"}, "--metrics"},
      {{"--metrics", "99999"}, "99999"},
      {{"--metrics"}, "metrics"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const auto result = Parse(c.arguments);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(std::holds_alternative<TCommandLine>(result))
          << std::get<TCommandLineExit>(result).Output.toStdString();
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TCommandLineExit>(result));
    const auto& exit = std::get<TCommandLineExit>(result);
    EXPECT_EQ(exit.Status, 2);
    EXPECT_TRUE(exit.Output.contains(QString::fromUtf8(c.refusal))) << exit.Output.toStdString();
  }
}

TEST(CommandLineUnattended, CarriesTheMetricsAddress) {
  const auto parsed = Parse({"--metrics", "0.0.0.0:9100", "--headless", "--log", "-"});
  const auto& options = std::get<TCommandLine>(parsed);
  EXPECT_TRUE(options.Headless);
  EXPECT_EQ(options.LogFile, QStringLiteral("-"));
  ASSERT_TRUE(options.Metrics);
  EXPECT_EQ(options.Metrics->Host, "0.0.0.0");
  EXPECT_EQ(options.Metrics->Port, 9100);
  EXPECT_FALSE(std::get<TCommandLine>(Parse({})).Metrics);
  EXPECT_FALSE(std::get<TCommandLine>(Parse({})).Headless);
}

// The platform is chosen before the parser runs; both must read the arguments alike.
TEST(CommandLineUnattended, TheEarlyLookAgreesWithTheParser) {
  const QStringList cases[] = {
      {"--headless", "--log", "-"},
      {"--log", "-", "--headless"},
      {"--log", "--headless"},  // a log file named "--headless", in a window
      {"--log=--headless"},
      {"--log", "--headless", "--headless", "--metrics", "0"},
      {"--metrics", "9100", "--headless"},
      {"--simulate", "--log", "x"},
      {},
  };
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    const QStringList all = QStringList{QStringLiteral("velmorixhc2")} + arguments;
    const auto parsed = ParseCommandLine(all);
    ASSERT_TRUE(std::holds_alternative<TCommandLine>(parsed))
        << std::get<TCommandLineExit>(parsed).Output.toStdString();
    EXPECT_EQ(AsksForHeadless(all), std::get<TCommandLine>(parsed).Headless);
  }
}

}  // namespace
}  // namespace vx
