/*
 * Checks what ParseCommandLine makes of an argument list: options to run with, an answer to print,
 * or a refusal. A table runs many lists against a temporary folder that holds one plain file, and
 * two further tests look at the parsed values. Help and version texts count as success and arrive
 * in Answer, while refusals are errors that end with kTryHelp.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "app/CommandLine.h"

namespace vx {
namespace {

struct Case {
  QStringList arguments;
  int status;            // -1: parsed into options; 0: an answer; 2: refused
  // An empty string is contained in every text, so for --version only a non-empty answer is
  // checked.
  const char* mentions;  // part of the answer or the refusal
};

TEST(CommandLine, ParsesOrExitsWithAClearMessage) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("plain-file"));
  // Opening for writing creates the file, which stays empty; the --view-log and --report rows that
  // are accepted therefore show that parsing does not ask for any content.
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  // Only a path, never created: a --port or --output-dir must exist, but a --log file need not.
  const QString missing = dir.filePath(QStringLiteral("missing"));

  // /dev/null is a character device, so it passes as a port without any hardware. That makes the
  // rows joining it with --simulate or --report fail for the combination and not for the port.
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
      {{"--alarm", "rh>60,for=10m", "--alarm", "silent>30s"}, -1, ""},
      {{"--alarm", "rh>>60"}, 2, "rh>>60"},
      {{"--alarm", "wind>3"}, 2, "wind>3"},
      {{"--alarm", "rh>60,clear=65"}, 2, "rh>60,clear=65"},
      {{"--alarm", "silent>soon"}, 2, "silent>soon"},
      {{"--alarm", "rh>60", "--alarm", "rh>60,for=0"}, 2, "rh>60"},
      {{"--view-log", file}, -1, ""},
      {{"--view-log"}, 2, "--view-log needs a FILE"},
      {{"--view-log", file, "--simulate"}, 2, "--simulate"},
      {{"--view-log", file, "--band", "rh=40..60", "--band", "t=..22"}, -1, ""},
      {{"--view-log", file, "--band", "rh=sixty"}, 2, "rh=sixty"},
      {{"--report", file, "--out", "r.pdf"}, -1, ""},
      {{"--report", file}, 2, "--out"},
      {{"--report", file, "--out", "r.pdf", "--from", "2026-13-01"}, 2, "2026-13-01"},
      {{"--report", file, "--port", "/dev/null", "--out", "r.pdf"}, 2, "--port"},
      {{"--out", "r.pdf"}, 2, "--out goes with --report"},
      {{"--report", file, "--out", "r.pdf", "--title", "Loan 14", "--location", "Gallery 3",
        "--object", "Panel", "--probe-id", "HC2-0042"},
       -1,
       ""},
      {{"--probe-id", "HC2-0042"}, 2, "--probe-id goes with --report"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // The program's name goes in front, as in argv, and is not taken for a stray argument.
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
    // Must be an ASSERT, since Error() is read from the result below.
    ASSERT_FALSE(result.Ok());
    EXPECT_TRUE(result.Error().contains(QString::fromUtf8(c.mentions)))
        << result.Error().toStdString();
    EXPECT_TRUE(result.Error().endsWith(QLatin1String(kTryHelp)));
  }
}

// The relative log name comes back as given, not resolved against a folder. Options that were not
// given keep their defaults: no simulation and an empty port.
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

// Repeated --band options are collected in the order given, here humidity first and temperature
// second.
TEST(CommandLine, TheLogWindowCarriesItsBands) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("session.csv"));
  const auto result = ParseCommandLine({QStringLiteral("velmorixhc2"), QStringLiteral("--view-log"),
                                        file, QStringLiteral("--band"), QStringLiteral("rh=40..60"),
                                        QStringLiteral("--band"), QStringLiteral("t=..22")});
  ASSERT_TRUE(result.Ok()) << result.Error().toStdString();
  // The size is asserted first because the lines below index both bands.
  ASSERT_EQ(result->ViewBands.size(), 2u);
  EXPECT_EQ(result->ViewBands[0].Quantity, report::TQuantity::Rh);
  EXPECT_EQ(result->ViewBands[0].Lower, 40);
  EXPECT_EQ(result->ViewBands[0].Upper, 60);
  EXPECT_EQ(result->ViewBands[1].Quantity, report::TQuantity::Temperature);
  // "t=..22" has no lower bound, which is stored as NaN. NaN equals nothing, itself included, so
  // isnan is needed instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(result->ViewBands[1].Lower));
  EXPECT_EQ(result->ViewBands[1].Upper, 22);
}

}  // namespace
}  // namespace vx
