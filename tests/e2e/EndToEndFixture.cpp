/*
 * Runs the program under test as a child process on a private display, with a simulated probe at
 * the other end of its line. SetUp prepares the probe, the X connection and the environment;
 * StartProgram launches the child and sets window_, which the clicks, grabs and the close depend
 * on. Input goes in through xdotool, and results are read back by polling the screen, the probe's
 * command record and the output folder. CloseWindow is the regular end of a run, and TearDown
 * reports a program that is still alive.
 */
#include "tests/e2e/EndToEndFixture.h"

#include <sys/wait.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>
#include <thread>

#include "tests/e2e/Evidence.h"
#include "tests/e2e/PanelPixels.h"
#include "tests/e2e/WindowLayout.h"

namespace vx::e2e {
namespace {

const char* const kProgram = VX_E2E_PROGRAM;

// yymmddhhmmss of the local clock, as the file names carry it.
QString NameStamp() {
  // Fixed width with the largest unit first, so Save can compare stamps as strings: 240131235959
  // sorts before 240201000000.
  return QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
}

}  // namespace

void EndToEnd::SetUp() {
  // Built here and not with the fixture, so that it takes up the options a test has set by then.
  probe_.emplace(probeOptions_);
  ASSERT_TRUE(output_.isValid() && work_.isValid());
  ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
  x11_ = TX11Client::Connect(server_.Display());
  ASSERT_TRUE(x11_) << "cannot open display " << server_.Display();
  // QTemporaryDir is private to its owner, as a runtime folder must be.
  env_ = ChildEnvironment(server_.Display(), work_.path().toStdString());
}

void EndToEnd::TearDown() {
  // Asked before the reset below, which kills and reaps the child and so would hide that it was
  // still running. The reset in turn comes before the evidence, so the files no longer change
  // while they are printed.
  if (program_ && program_->Running()) {
    ADD_FAILURE() << "the program was still running at the end of the test";
  }
  program_.reset();
  if (HasFailure()) PrintEvidence();
}

void EndToEnd::PrintEvidence() {
  std::cout << "--- the line (ms from the probe's start; value replies only)\n";
  for (const TSimCommand& c : probe_->Commands()) {
    std::cout << "command " << Ms(c.arrived - probe_->Started()) << "\n";
  }
  for (const TSimReply& r : probe_->Replies()) {
    const auto values = ValuesOf(r.bytes);
    std::cout << "reply " << Ms(r.firstByte - probe_->Started()) << ".."
              << Ms(r.lastByte - probe_->Started()) << " " << r.bytes.size() << " bytes";
    if (values) std::cout << " " << (*values)[0] << "," << (*values)[1] << "," << (*values)[2];
    // Keeps the last five digits, the milliseconds within a span of 100 s: 1700000012345 prints as
    // 12345.
    std::cout << " wall " << WallMs(r.lastByte) % 100000 << "\n";
  }
  QStringList files = QDir(output_.path()).entryList({QStringLiteral("*.csv")}, QDir::Files);
  // An absolute path passes through QDir::filePath unchanged, so the loop below reaches the log
  // although it lies in another folder.
  files.append(LogPath());
  for (const QString& name : files) {
    QFile file(QDir(output_.path()).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    std::cout << "--- " << name.toStdString() << "\n" << file.readAll().toStdString();
  }
}

void EndToEnd::StartProgram() {
  program_ = std::make_unique<TChild>(
      std::vector<std::string>{kProgram, "--port", probe_->Path(), "--output-dir",
                               output_.path().toStdString(), "--log", LogPath().toStdString()},
      env_);
  ASSERT_TRUE(program_->Started()) << "cannot start " << kProgram;
  std::optional<TWindowId> window;
  ASSERT_TRUE(WaitUntil(
      [&] {
        window = x11_->FindClientWindow(program_->Pid());
        // A program that dies early ends the wait at once, and the assert below can report its
        // status without sitting out the timeout.
        return window.has_value() || !program_->Running();
      },
      10s * kSlow, 50ms));
  ASSERT_TRUE(window) << "no window; the program ended with "
                      << DescribeStatus(program_->Wait(0ms).value_or(0));
  window_ = *window;
  // A window can be found before its contents are drawn. An empty mismatch list means that all the
  // read-outs are on the screen.
  ASSERT_TRUE(WaitUntil(
      [&] {
        return ReadoutsShow({"--.-", "--.-", "--.-"}).empty();
      },
      10s * kSlow, 50ms))
      << "the read-outs never showed --.- : " << Join(ReadoutsShow({"--.-", "--.-", "--.-"}));
}

// The point is relative to the window, and env_ sends xdotool to the private display. Waiting for
// its exit shows that the click was sent, not that the program has handled it, so callers poll for
// the effect.
void EndToEnd::Click(QPoint at) {
  TChild xdotool({"xdotool", "mousemove", "--window", std::to_string(window_),
                  std::to_string(at.x()), std::to_string(at.y()), "click", "1"},
                 env_);
  ASSERT_TRUE(xdotool.Started()) << "cannot run xdotool";
  const std::optional<int> status = xdotool.Wait(10s);
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
      << "xdotool failed: " << (status ? DescribeStatus(*status) : "did not end");
}

std::vector<std::string> EndToEnd::ReadoutsShow(const std::array<QString, 3>& texts) {
  std::vector<std::string> all;
  // The index ties a text to its panel, so kPanels must not have more entries than texts.
  for (size_t i = 0; i < kPanels.size(); ++i) {
    const QImage panel = Grab(QRect(kPanels[i].origin, kPanelSize));
    for (const std::string& m : ReadoutMismatches(panel, texts[i], kPanels[i].colour)) {
      all.push_back(std::string(kPanels[i].name) + " " + texts[i].toStdString() + ": " + m);
    }
  }
  return all;
}

bool EndToEnd::ClockEmpty() {
  const QImage clock = Grab(kClockText);
  // A failed grab must not pass for an empty box.
  if (clock.isNull()) return false;
  for (int y = 0; y < clock.height(); ++y) {
    for (int x = 0; x < clock.width(); ++x) {
      // Comparing with the corner pixel avoids having to know the background colour.
      if (clock.pixel(x, y) != clock.pixel(0, 0)) return false;
    }
  }
  return true;
}

void EndToEnd::ExpectClockAdvancing() {
  const QImage before = Grab(kClockText);
  ASSERT_FALSE(before.isNull()) << "the window is gone";
  // The clock changes every second; on a loaded machine a repaint can lag, so a responsive
  // window gets a few seconds and only one that stands still fails. Callers count on at least
  // 1.1 s passing here (the ticks of a fault), so an early change still waits that long.
  const auto until = Clock::now() + 1100ms;
  QImage after;
  const bool advanced = WaitUntil(
      [&] {
        after = Grab(kClockText);
        // A null grab ends the wait too, so a lost window is reported as gone and not as a clock
        // that stood still.
        return after.isNull() || after != before;
      },
      5000ms * kSlow, 100ms);
  // If the clock changed after 300 ms this sleeps the remaining 800 ms; if 1.1 s have passed it
  // returns at once.
  std::this_thread::sleep_until(until);
  ASSERT_FALSE(after.isNull()) << "the window is gone";
  EXPECT_TRUE(advanced) << "the clock box stood still: the window does not respond";
}

QString EndToEnd::WaitForFile(const QString& extension) {
  QString found;
  WaitUntil(
      [&] {
        const QStringList names =
            QDir(output_.path()).entryList({QStringLiteral("*") + extension}, QDir::Files);
        if (!names.isEmpty()) found = names.first();
        return !found.isEmpty();
      },
      5s * kSlow, 20ms);
  return found;
}

QString EndToEnd::Save(QPoint button, const QString& extension) {
  // The two stamps bracket the click and the wait, so a name is accepted even when the second
  // turns over in between.
  const QString before = NameStamp();
  Click(button);
  const QString name = WaitForFile(extension);
  const QString after = NameStamp();
  EXPECT_FALSE(name.isEmpty()) << "no " << extension.toStdString() << " file was written";
  if (name.isEmpty()) return {};
  // The extension comes with its dot, which mid(1) drops because the pattern has an escaped one:
  // ".csv" gives ^\d{12}\.csv$.
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{12}\.)") + extension.mid(1) + u'$')
                  .match(name)
                  .hasMatch())
      << name.toStdString();
  // Named by the local time of the click.
  EXPECT_GE(name.left(12), before) << name.toStdString();
  EXPECT_LE(name.left(12), after) << name.toStdString();
  return output_.filePath(name);
}

void EndToEnd::StartMeasuring() {
  // Counted before the click, so a poll that arrives while xdotool is still ending is not missed.
  const size_t before = probe_->Commands().size();
  Click(kStartStop);
  // The first tick comes one period after the click.
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 3s * kSlow))
      << "no poll after the start click";
}

void EndToEnd::StopMeasuring() {
  Click(kStartStop);
  EXPECT_TRUE(WaitUntil([&] { return ClockEmpty(); }, 3s * kSlow))
      << "the clock box was not emptied by the stop click";
}

void EndToEnd::StopBetweenPolls() {
  const size_t before = probe_->Commands().size();
  // The step of 1 ms notices the command soon after it arrives, which leaves most of the period
  // for the reply, the pause and the stop click.
  ASSERT_TRUE(WaitUntil([&] { return probe_->Commands().size() > before; }, 2s * kSlow, 1ms));
  ASSERT_TRUE(probe_->WaitIdle(1s * kSlow));
  std::this_thread::sleep_for(100ms);
  StopMeasuring();
}

milliseconds EndToEnd::CloseWindow(milliseconds bound) {
  // Restarted at a resend, so the time is not charged with a message that had no effect.
  auto sent = Clock::now();
  EXPECT_TRUE(x11_->SendDeleteWindow(window_)) << "the window was gone before the close";
  int resends = 0;
  // The wait is evaluated before the resend count, so the last message gets its full waiting time
  // as well. With kCloseResends at 2, up to three messages go out.
  while (!WaitUntil([&] { return !x11_->IsMapped(window_) || !program_->Running(); },
                    kCloseResendAfter, 5ms) &&
         resends < kCloseResends) {
    ++resends;
    sent = Clock::now();
    if (!x11_->SendDeleteWindow(window_)) break;  // it went just now
  }
  if (resends > 0) std::cout << "[ figures  ] close message resent " << resends << " time(s)\n";
  // Waiting 10 s beyond the bound separates a slow close, which fails below with its measured
  // time, from a hang.
  const std::optional<int> status = program_->Wait(bound + 10s);
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - sent);
  EXPECT_TRUE(status.has_value()) << "the program hangs after the close message";
  if (status) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << DescribeStatus(*status);
  }
  EXPECT_LE(took, bound) << "the program took " << took.count() << " ms to end";
  return took;
}

bool EndToEnd::WaitForValueReplyAfter(Clock::time_point since, milliseconds timeout) {
  return WaitUntil(
      [&] {
        const std::vector<TValueReply> replies = ValueReplies(*probe_);
        // A reply already under way at since does not count, because its first byte came earlier.
        return std::any_of(replies.begin(), replies.end(),
                           [&](const TValueReply& r) { return r.firstByte > since; });
      },
      timeout);
}

}  // namespace vx::e2e
