// The real program on a private X server against the simulated probe: driven by real input
// events, closed as a window manager closes it, and judged only by what it leaves outside
// itself: the bytes on the line, the files, the pixels on the screen and the way it ends.

#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "probe/sim/SimulatedProbe.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/E2eTiming.h"
#include "tests/e2e/XServer.h"
#include "tools/x11client/X11Client.h"

namespace vx::e2e {

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override;

  void TearDown() override;

  // What a failure is judged on: the line as the probe saw it, the CSV files and the log.
  void PrintEvidence();

  // Beside, not inside, the output folder, which holds only what the save buttons write.
  QString LogPath() const { return work_.filePath(QStringLiteral("session.csv")); }

  // Starts the program on the probe and waits for its window to show the start-up read-outs.
  void StartProgram();

  // A real click: pointer moved over the window's point, button 1 pressed and released.
  void Click(QPoint at);

  QImage Grab(QRect rect) { return x11_->Grab(window_, rect); }

  // The mismatches of all three panels against the expected display texts.
  std::vector<std::string> ReadoutsShow(const std::array<QString, 3>& texts);

  // The clock box holds no text: every pixel inside its frame has one colour.
  bool ClockEmpty();

  // The window keeps ticking: the clock box shows a different time a little over a second later.
  void ExpectClockAdvancing();

  // Waits for a new file with the extension in the output folder; empty when none came.
  QString WaitForFile(const QString& extension);

  // Clicks a save button and returns the path of the file it wrote, checking its name.
  QString Save(QPoint button, const QString& extension);

  void StartMeasuring();

  void StopMeasuring();

  // Stops right after a reply has come in and been handed over, well before the next tick, so
  // that no poll is on its way.
  void StopBetweenPolls();

  // Closes the window as a window manager does and returns how long the program took to end;
  // checks that it ended by itself with status 0 within bound.
  // The time is taken from the send that took.
  milliseconds CloseWindow(milliseconds bound);

  // Waits for a well-formed reply that began after since; false when none came in time.
  bool WaitForValueReplyAfter(Clock::time_point since, milliseconds timeout);

  // Set by a test before SetUp to give the probe its own pace.
  TSimulatedProbeOptions probeOptions_;
  std::optional<TSimulatedProbe> probe_;
  QTemporaryDir output_;
  QTemporaryDir work_;
  TXServer server_;
  std::unique_ptr<TX11Client> x11_;
  std::vector<std::string> env_;
  std::unique_ptr<TChild> program_;
  TWindowId window_ = 0;
};

}  // namespace vx::e2e
