#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "app/CommandLine.h"

namespace vx {
namespace {

struct Case {
  QStringList arguments;
  int status;            // -1: parsed into options; 0: an answer; 2: refused
  const char* mentions;  // part of the answer or the refusal
};

TEST(CommandLine, ParsesOrExitsWithAClearMessage) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("plain-file"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  const QString missing = dir.filePath(QStringLiteral("missing"));

  const Case cases[] = {
      {{}, -1, ""},
      {{"--simulate"}, -1, ""},
      {{"--port", "/dev/null"}, -1, ""},
      {{"--output-dir", dir.path(), "--log", missing}, -1, ""},
      {{"--help"}, 0, "--simulate"},
      {{"--version"}, 0, ""},
      {{"--port", missing}, 2, "does not exist"},
      {{"--port", file}, 2, "not a serial port"},
      {{"--port", dir.path()}, 2, "folder"},
      {{"--simulate", "--port", "/dev/null"}, 2, "exclude"},
      {{"--output-dir", missing}, 2, "--output-dir"},
      {{"--output-dir", file}, 2, "--output-dir"},
      {{"--bogus"}, 2, "bogus"},
      {{"stray"}, 2, "stray"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const auto result = ParseCommandLine(QStringList{QStringLiteral("velmorixhc2")} + c.arguments);
    if (c.status < 0) {
      ASSERT_TRUE(result.Ok()) << result.Error().toStdString();
      EXPECT_TRUE(result->Answer.isEmpty());
      continue;
    }
    if (c.status == 0) {
      ASSERT_TRUE(result.Ok()) << result.Error().toStdString();
      EXPECT_FALSE(result->Answer.isEmpty());
      EXPECT_TRUE(result->Answer.contains(QString::fromUtf8(c.mentions)));
      continue;
    }
    ASSERT_FALSE(result.Ok());
    EXPECT_TRUE(result.Error().contains(QString::fromUtf8(c.mentions)))
        << result.Error().toStdString();
    EXPECT_TRUE(result.Error().endsWith(QLatin1String(kTryHelp)));
  }
}

TEST(CommandLine, CarriesTheValues) {
  QTemporaryDir dir;
  const auto result =
      ParseCommandLine({QStringLiteral("velmorixhc2"), QStringLiteral("--log"),
                        QStringLiteral("session.csv"), QStringLiteral("--output-dir"), dir.path()});
  ASSERT_TRUE(result.Ok()) << result.Error().toStdString();
  const TCommandLine& options = *result;
  EXPECT_EQ(options.LogFile, QStringLiteral("session.csv"));
  EXPECT_EQ(options.OutputDir, dir.path());
  EXPECT_FALSE(options.Simulate);
  EXPECT_TRUE(options.Port.isEmpty());
}

}  // namespace
}  // namespace vx
