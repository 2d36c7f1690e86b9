// What the user hears about the link to the probe: one line per change, none per tick.

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "probe/link/D2XXUnit2.h"
#include "probe/link/LinkOutcome.h"
#include "status/ProbeWatch.h"

namespace vx {
namespace {

using O = TLinkOutcome;

struct TRecorded {
  QStringList Lines;
  QStringList Notes;
};

TRecorded Watch(const QString& device, const std::vector<O>& polls) {
  TRecorded recorded;
  TProbeWatch watch(
      device,
      [&](TSeverity severity, const QString& text) {
        const char* level = severity == TSeverity::Error     ? "E "
                            : severity == TSeverity::Warning ? "W "
                                                             : "I ";
        recorded.Lines << QString::fromLatin1(level) + text;
      },
      [&](const QString& note) { recorded.Notes << note; });
  for (const O outcome : polls) {
    TPollAnswered poll;
    poll.Outcome = outcome;
    watch.PollAnswered(poll);
  }
  return recorded;
}

TEST(ProbeWatch, SaysEachChangeOnceAndNothingWhileItLasts) {
  struct TCase {
    const char* Name;
    QString Device;
    std::vector<O> Polls;
    QStringList Expected;
  };
  const TCase cases[] = {
      {"answers from the start",
       "/dev/ttyUSB1",
       {O::Answered, O::Answered, O::Answered},
       {"I polling /dev/ttyUSB1 every 500 ms"}},
      {"falls silent and comes back",
       "/dev/ttyUSB1",
       {O::Answered, O::Silent, O::Silent, O::Silent, O::Answered, O::Answered},
       {"I polling /dev/ttyUSB1 every 500 ms",
        "W the probe on /dev/ttyUSB1 does not answer; polling goes on",
        "I the probe on /dev/ttyUSB1 answers again"}},
      {"no adapter at all, once",
       "",
       {O::NoAdapter, O::NoAdapter, O::NoAdapter},
       {"I polling the first FTDI adapter every 500 ms",
        "W no FTDI adapter (USB vendor id 0403) was found; plug one in, name the serial device "
        "with --port PATH, or try the simulated probe with --simulate; polling goes on"}},
      {"unplugged and plugged back",
       "/dev/ttyUSB0",
       {O::Answered, O::NoAdapter, O::NoAdapter, O::Answered},
       {"I polling /dev/ttyUSB0 every 500 ms",
        "W /dev/ttyUSB0 is gone (unplugged?); polling goes on until it is back",
        "I /dev/ttyUSB0 is back; the probe answers"}},
      {"a named device that appears later, with a silent probe",
       "/dev/serial/by-id/x",
       {O::NoAdapter, O::Silent},
       {"I polling /dev/serial/by-id/x every 500 ms",
        "W /dev/serial/by-id/x is not there; polling goes on until it appears",
        "W /dev/serial/by-id/x is back, but the probe does not answer; polling goes on"}},
      {"permission denied, then mended: the device is back",
       "/dev/ttyUSB0",
       {O::PermissionDenied, O::PermissionDenied, O::Answered, O::Answered},
       {"I polling /dev/ttyUSB0 every 500 ms",
        "E permission denied on /dev/ttyUSB0: add your user to the group dialout (sudo adduser "
        "$USER dialout), then log in again",
        "I /dev/ttyUSB0 is back; the probe answers"}},
      {"permission denied names the group and the command",
       "/dev/ttyUSB0",
       {O::PermissionDenied, O::PermissionDenied},
       {"I polling /dev/ttyUSB0 every 500 ms",
        "E permission denied on /dev/ttyUSB0: add your user to the group dialout (sudo adduser "
        "$USER dialout), then log in again"}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Watch(c.Device, c.Polls).Lines, c.Expected) << c.Name;
  }
}

TEST(ProbeWatch, GivesTheCaptionANoteOnlyWhileSomethingIsWrong) {
  const TRecorded recorded = Watch("", {O::NoAdapter, O::NoAdapter, O::Silent, O::Answered});
  EXPECT_EQ(recorded.Notes,
            (QStringList{"no FTDI adapter found", "the probe does not answer", ""}));
}

TEST(LinkOutcome, ClassifiesTheTransactionsStatus) {
  EXPECT_EQ(ClassifyTransaction(0, QStringLiteral("{F00rdd}\r")), O::Answered);
  EXPECT_EQ(ClassifyTransaction(0, QString()), O::Silent);
  EXPECT_EQ(ClassifyTransaction(kNoCompleteLine, QStringLiteral("{F00")), O::Silent);
  EXPECT_EQ(ClassifyTransaction(FT_DEVICE_NOT_FOUND, QString()), O::NoAdapter);
  EXPECT_EQ(ClassifyTransaction(FT_PERMISSION_DENIED, QString()), O::PermissionDenied);
  EXPECT_EQ(ClassifyTransaction(FT_DEVICE_NOT_OPENED, QString()), O::NotOpened);
  EXPECT_EQ(ClassifyTransaction(FT_IO_ERROR, QString()), O::Silent);
}

}  // namespace
}  // namespace vx
