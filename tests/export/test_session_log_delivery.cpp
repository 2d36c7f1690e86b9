// How the session log gets its lines out: rotation, a full disk, FIFOs, slow readers and the
// inherited standard output. What a line says is tested in test_session_log.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "export/SessionLog.h"
#include "tests/export/FileHelpers.h"
#include "tests/export/FileSizeLimit.h"

namespace vx {
namespace {

using test::ReadAll;
using test::WriteAll;

constexpr int kOffset = 3600;  // the slots are stamped in CET

// Each slot differs from its neighbours, so a lost, repeated or swapped line shows up in a plain
// text comparison. Slot(3) has humidity 40.75 and a stamp 1.5 seconds after Slot(0). The
// initialiser starts with the temperature, while the written line puts the humidity first.
TRecData Slot(int i) {
  return {20.0, 40.0 + i * 0.25, 10.0, 46371.0 + i * 0.5 / 86'400};
}

// The lines of slots [from, to), each with its LF.
std::string LinesFor(int from, int to) {
  // The expected text comes from the log's own formatter, so these tests check which lines arrive
  // and in what order, not how a line is spelled.
  std::string text;
  for (int i = from; i < to; ++i) (text += TSessionLog::FormatLine(Slot(i), kOffset)) += '\n';
  return text;
}

const std::string kHeaderLine = std::string(TSessionLog::kHeader) + '\n';

// Everything that can be read from a non-blocking descriptor now.
std::string Drain(int fd) {
  std::string text;
  char buf[4096];
  // A read returns -1 when a non-blocking pipe is empty and 0 when no writer is left; both end the
  // loop. On a blocking descriptor with a live writer the last read would wait instead.
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  return text;
}

class SessionLogDelivery : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString PathOf(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  std::string Read(const QString& path) const { return ReadAll(path).toStdString(); }

  // Errors go to reports, the rest to notices.
  std::unique_ptr<TSessionLog> OpenLog(const QString& path) {
    // The callback keeps a pointer to the fixture, so a log must not outlive its test. The tests
    // hold theirs in local variables, which go before the fixture does.
    auto opened = TSessionLog::Open(path, [this](TSeverity severity, const QString& text) {
      (severity == TSeverity::Error ? reports : notices).push_back(text);
    });
    // The error text is only evaluated when the check fails. The check does not stop the test, so
    // callers assert on the returned pointer before using it.
    EXPECT_TRUE(opened) << opened.Error().toStdString();
    return opened ? std::move(opened.Value()) : nullptr;
  }

  QTemporaryDir dir_;
  std::vector<QString> reports;
  std::vector<QString> notices;
};

struct Rotation {
  const char* name;
  std::function<void(const QString& path)> rotate;
  // Covers everything up to and including slot 1; the test adds slot 2 itself.
  std::string afterRotation;  // the path's content once the next line is written
  // False where the path still names the same file after the rotation, as after a truncation.
  bool noticed;
};

void PrintTo(const Rotation& rotation, std::ostream* out) {
  *out << rotation.name;
}

class SessionLogRotation : public SessionLogDelivery,
                           public ::testing::WithParamInterface<Rotation> {};

// Nothing tells the log about the rotation: the append of slot 1 has to find it and put that line,
// after a header if the file is empty, where the path now leads. Slot 2 then shows that the new
// state is settled, with no second header or notice.
TEST_P(SessionLogRotation, ThePathIsFollowedWithTheHeaderFirst) {
  const QString path = PathOf("session.csv");
  auto log = OpenLog(path);
  ASSERT_TRUE(log);
  log->Append(Slot(0), kOffset);
  GetParam().rotate(path);
  log->Append(Slot(1), kOffset);
  log->Append(Slot(2), kOffset);
  EXPECT_EQ(Read(path), GetParam().afterRotation + LinesFor(2, 3));
  EXPECT_EQ(notices.size(), GetParam().noticed ? 1u : 0u) << "said once, not per line";
  for (const QString& notice : notices) EXPECT_TRUE(notice.contains(path));
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(log->Backlog(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rotations, SessionLogRotation,
    ::testing::Values(
        Rotation{"Renamed",
                 [](const QString& path) {
                   // A failed assertion in this lambda leaves only the lambda; the test body goes
                   // on to its own checks.
                   ASSERT_EQ(::rename(QFile::encodeName(path), QFile::encodeName(path + ".1")), 0);
                   // Read before the next append, so this also shows that slot 0 had reached the
                   // file and was not waiting in the backlog.
                   EXPECT_EQ(ReadAll(path + ".1").toStdString(), kHeaderLine + LinesFor(0, 1))
                       << "the rotated file keeps its lines";
                 },
                 kHeaderLine + LinesFor(1, 2), true},
        Rotation{"Deleted",
                 [](const QString& path) { ASSERT_EQ(::unlink(QFile::encodeName(path)), 0); },
                 kHeaderLine + LinesFor(1, 2), true},
        Rotation{"ReplacedByAFileWithLines",
                 [](const QString& path) {
                   // The new file is filled beside the old one and renamed over it, so the path
                   // never names a missing or empty file. As it already has content, no header is
                   // expected in it.
                   WriteAll(path + ".new", "written by someone else\n");
                   ASSERT_EQ(::rename(QFile::encodeName(path + ".new"), QFile::encodeName(path)),
                             0);
                 },
                 "written by someone else\n" + LinesFor(1, 2), true},
        Rotation{"CopiedAndTruncated",
                 [](const QString& path) { ASSERT_EQ(::truncate(QFile::encodeName(path), 0), 0); },
                 kHeaderLine + LinesFor(1, 2), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionLogDelivery, AFullDiskLosesNothingAndTheBacklogGoesOutInOrder) {
  const QString path = PathOf("session.csv");
  auto log = OpenLog(path);
  ASSERT_TRUE(log);
  log->Append(Slot(0), kOffset);
  const std::string before = Read(path);
  {
    // The limit equals the current size, so not even one byte of slot 1 fits. It is lifted at the
    // end of the block, before the file is read and flushed again.
    const FileSizeLimit full(static_cast<rlim_t>(before.size()));
    for (int i = 1; i < 100; ++i) log->Append(Slot(i), kOffset);
    log->Flush();
  }
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(log->Backlog(), 99u);
  ASSERT_EQ(reports.size(), 1u) << "one report for the whole outage";
  EXPECT_TRUE(reports[0].contains(path));
  log->Flush();  // room again
  EXPECT_EQ(Read(path), before + LinesFor(1, 100));
  EXPECT_EQ(log->Backlog(), 0u);
}

// With 47 lines for a bound of 40, slots 1 to 7 are dropped and 8 to 47 stay. The flushes then
// bring the backlog from 40 to 24, 8 and 0, and the number dropped is reported by the time it is
// empty.
TEST_F(SessionLogDelivery, PastTheBoundTheOldestLinesAreDroppedAndCounted) {
  const QString path = PathOf("session.csv");
  auto log = OpenLog(path);
  ASSERT_TRUE(log);
  log->Append(Slot(0), kOffset);
  const std::string before = Read(path);
  constexpr size_t kLimit = 40;
  constexpr size_t kBatch = 16;
  log->SetBacklogBounds(kLimit, kBatch);
  constexpr int kOver = 7;
  const int total = static_cast<int>(kLimit) + kOver;
  {
    const FileSizeLimit full(static_cast<rlim_t>(before.size()));
    for (int i = 1; i <= total; ++i) log->Append(Slot(i), kOffset);
  }
  ASSERT_EQ(log->Backlog(), kLimit);
  ASSERT_EQ(reports.size(), 2u) << "the failure, then the dropping";
  log->Flush();
  EXPECT_EQ(log->Backlog(), kLimit - kBatch) << "one bounded batch per call";
  while (log->Backlog() > 0) log->Flush();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_TRUE(reports[2].contains(QStringLiteral("%1 lines were dropped").arg(kOver)))
      << reports[2].toStdString();
  EXPECT_EQ(Read(path), before + LinesFor(1 + kOver, total + 1));
}

TEST_F(SessionLogDelivery, AFailureAfterTheLogCaughtUpIsSaidAgain) {
  const QString path = PathOf("session.csv");
  auto log = OpenLog(path);
  ASSERT_TRUE(log);
  log->Append(Slot(0), kOffset);
  int next = 1;
  for (int outage = 1; outage <= 3; ++outage) {
    SCOPED_TRACE(outage);
    {
      const FileSizeLimit full(static_cast<rlim_t>(Read(path).size()));
      for (int i = 0; i < 3; ++i) log->Append(Slot(next++), kOffset);
    }
    ASSERT_EQ(reports.size(), static_cast<size_t>(outage)) << "each outage said once";
    EXPECT_TRUE(reports.back().contains(path)) << reports.back().toStdString();
    log->Flush();  // room again: the log catches up
    ASSERT_EQ(log->Backlog(), 0u);
  }
  EXPECT_EQ(Read(path), kHeaderLine + LinesFor(0, next));
}

class SessionLogFifo : public SessionLogDelivery {
 protected:
  void SetUp() override {
    SessionLogDelivery::SetUp();
    // The FIFO has to exist before a log is opened on the path, so that the log finds a pipe there
    // and not a free name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo), 0600), 0);
  }
  // With O_NONBLOCK the open returns at once even without a writer, and Drain() can stop when the
  // pipe is empty.
  int OpenReader() { return ::open(QFile::encodeName(fifo), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
  // Initialised after the base class, so the temporary directory already exists when PathOf() uses
  // it.
  const QString fifo = PathOf("session.fifo");
};

TEST_F(SessionLogFifo, WithoutAReaderTheStartIsNotHeldUpAndLinesWaitForOne) {
  auto log = OpenLog(fifo);
  ASSERT_TRUE(log);
  for (int i = 0; i < 3; ++i) log->Append(Slot(i), kOffset);
  // The header is not counted: three lines wait here, yet the reader below gets the header as
  // well.
  EXPECT_EQ(log->Backlog(), 3u);
  EXPECT_TRUE(reports.empty()) << "no reader yet is no failure";
  const int reader = OpenReader();
  ASSERT_GE(reader, 0);
  log->Flush();
  EXPECT_EQ(Drain(reader), kHeaderLine + LinesFor(0, 3));
  ::close(reader);
}

TEST_F(SessionLogFifo, ASlowReaderGetsEveryLineInOrderAndANewReaderTheHeaderFirst) {
  // As in the program: a reader going away fails a write instead of ending the process.
  const auto savedPipeAction = std::signal(SIGPIPE, SIG_IGN);
  const int reader = OpenReader();
  ASSERT_GE(reader, 0);
  auto log = OpenLog(fifo);
  ASSERT_TRUE(log);
  // At 39 bytes or more a line this is over 195,000 bytes, against a usual pipe capacity of 65,536
  // on Linux.
  constexpr int kLines = 5000;  // far more than the pipe holds
  for (int i = 0; i < kLines; ++i) log->Append(Slot(i), kOffset);
  EXPECT_GT(log->Backlog(), 0u) << "the pipe filled up";
  EXPECT_TRUE(reports.empty()) << "a slow reader is no failure";
  std::string received;
  // Draining first makes room for the flush. The cap on rounds turns a log that makes no progress
  // into a failed comparison instead of a hang.
  for (int round = 0; round < 100 && log->Backlog() > 0; ++round) {
    received += Drain(reader);
    log->Flush();
  }
  // The last flush can empty the backlog while its bytes are still in the pipe.
  received += Drain(reader);
  EXPECT_EQ(received, kHeaderLine + LinesFor(0, kLines));

  ::close(reader);  // the reader goes away
  // Losing a reader counts as a failure, unlike never having had one, but the line is kept. The
  // next append after a new reader opens the FIFO delivers it behind a fresh header.
  log->Append(Slot(kLines), kOffset);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(log->Backlog(), 1u);
  const int next = OpenReader();
  ASSERT_GE(next, 0);
  log->Append(Slot(kLines + 1), kOffset);
  EXPECT_EQ(Drain(next), kHeaderLine + LinesFor(kLines, kLines + 2));
  ::close(next);
  std::signal(SIGPIPE, savedPipeAction);
}

// A terminal takes a write in part when its buffer fills (a pipe takes a short line whole or
// not at all), so a line can be half out when the backlog overflows: that line must be ended
// before the oldest whole one is dropped, or its head would join another line's tail.
TEST_F(SessionLogDelivery, OnABacklogOverflowTheHalfWrittenLineIsFinishedFirst) {
  const auto savedHangUp = std::signal(SIGHUP, SIG_IGN);  // should it become our terminal
  // The terminal's buffer ends at another byte of a line for each length of the lines: lines
  // alike in their first bytes would hide a cut there.
  for (const double temperature : {20.0, 20.5, 20.25, 20.125, 20.0625, 20.03125}) {
    SCOPED_TRACE(temperature);
    reports.clear();
    const auto slot = [&](int i) {
      TRecData data = Slot(i);
      data.Temp = temperature;
      return data;
    };
    std::vector<std::string> expected;
    for (int i = 0; i < 4000; ++i) expected.push_back(TSessionLog::FormatLine(slot(i), kOffset));
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString terminal = QString::fromLatin1(::ptsname(master));
    {
      // Raw, so that the bytes read are the bytes written.
      const int slave = ::open(QFile::encodeName(terminal).constData(), O_RDWR | O_NOCTTY);
      ASSERT_GE(slave, 0);
      termios mode{};
      ASSERT_EQ(::tcgetattr(slave, &mode), 0);
      ::cfmakeraw(&mode);
      ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
      ::close(slave);
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    std::string received;
    {
      auto log = OpenLog(terminal);
      ASSERT_TRUE(log);
      log->SetBacklogBounds(8, 100);
      int next = 0;
      // The terminal fills up, nobody reading, and the backlog overflows by far.
      while (next < 4000 && (log->Backlog() == 0 || next < 3000)) {
        log->Append(slot(next++), kOffset);
      }
      ASSERT_GT(log->Backlog(), 0u) << "the terminal took " << next << " lines";
      for (int round = 0; round < 1000 && log->Backlog() > 0; ++round) {
        received += Drain(master);
        log->Flush();
      }
      EXPECT_EQ(log->Backlog(), 0u);
    }
    received += Drain(master);
    ::close(master);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), '\n');
    // Every line received is one written, whole, in order; only whole lines are missing.
    std::istringstream text(received);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, TSessionLog::kHeader);
    size_t at = 0;
    size_t lines = 0;
    for (; std::getline(text, line); ++lines) {
      const auto found = std::find(expected.begin() + static_cast<long>(at), expected.end(), line);
      ASSERT_NE(found, expected.end()) << "not a line written: \"" << line << "\" after " << at;
      at = static_cast<size_t>(found - expected.begin()) + 1;
    }
    EXPECT_LT(lines, expected.size()) << "some lines were dropped";
    EXPECT_FALSE(reports.empty());
  }
  std::signal(SIGHUP, savedHangUp);
}

// Standard output replaced by a pipe for the length of a test.
class PipedStandardOutput {
 public:
  PipedStandardOutput() {
    // Text still buffered in stdout would otherwise come out in the pipe and mix with the log's
    // lines.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // Only the reading end becomes non-blocking. The two ends have separate status flags, so
    // standard output stays blocking, as a shell would hand it over.
    reader_ = fds[0];
    ::fcntl(reader_, F_SETFL, O_NONBLOCK);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
  }
  ~PipedStandardOutput() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(reader_);
  }
  PipedStandardOutput(const PipedStandardOutput&) = delete;
  PipedStandardOutput& operator=(const PipedStandardOutput&) = delete;
  int Reader() const { return reader_; }

 private:
  int saved_ = -1;
  int reader_ = -1;
};

TEST_F(SessionLogDelivery, TheInheritedStandardOutputStaysBlockingAndNeverBlocksATick) {
  const PipedStandardOutput out;
  std::string received;
  {
    auto log = OpenLog(QStringLiteral("-"));
    ASSERT_TRUE(log);
    constexpr int kLines = 5000;  // a blocking write would hang here once the pipe is full
    for (int i = 0; i < kLines; ++i) log->Append(Slot(i), kOffset);
    EXPECT_GT(log->Backlog(), 0u);
    // O_NONBLOCK belongs to the open file description, which duplicated and inherited descriptors
    // share, so setting it here would change it for other processes too.
    EXPECT_EQ(::fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK, 0) << "shared with the shell";
    for (int round = 0; round < 100 && log->Backlog() > 0; ++round) {
      received += Drain(out.Reader());
      log->Flush();
    }
    received += Drain(out.Reader());
    EXPECT_EQ(received, kHeaderLine + LinesFor(0, kLines));
  }
  // F_GETFD fails on a closed descriptor. The log is already destroyed at this point, so its
  // destructor is covered as well.
  EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1) << "not closed by the log";
  EXPECT_TRUE(reports.empty());
}

// Standard output replaced by a terminal for the length of a test; HangUp() closes the
// terminal's other side, as closing a terminal window does.
class TerminalStandardOutput {
 public:
  TerminalStandardOutput() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test process, which a
    // hang-up could otherwise end with SIGHUP.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    // The other side can be opened only after the grant and the unlock.
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
  }
  ~TerminalStandardOutput() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    HangUp();
  }
  TerminalStandardOutput(const TerminalStandardOutput&) = delete;
  TerminalStandardOutput& operator=(const TerminalStandardOutput&) = delete;
  void HangUp() {
    // The exchange makes a second call do nothing, so the destructor can follow a test that has
    // already hung up.
    if (master_ >= 0) ::close(std::exchange(master_, -1));
  }

 private:
  int saved_ = -1;
  int master_ = -1;
};

// `--log -` read by a pipe or a terminal: when the reader goes, the owner is told once, on the
// writing thread, and nothing more is written or reported.
TEST_F(SessionLogDelivery, TheReaderOfStandardOutputGoneIsToldOnce) {
  const auto savedPipeAction = std::signal(SIGPIPE, SIG_IGN);
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    // Both rounds share one fixture, so what the first one collected must not count in the second.
    reports.clear();
    notices.clear();
    std::optional<PipedStandardOutput> pipe;
    std::optional<TerminalStandardOutput> tty;
    if (terminal) {
      tty.emplace();
    } else {
      pipe.emplace();
    }
    {
      auto log = OpenLog(QStringLiteral("-"));
      ASSERT_TRUE(log);
      int told = 0;
      log->SetReaderGone([&] { ++told; });
      log->Append(Slot(0), kOffset);
      EXPECT_EQ(told, 0);
      if (terminal) {
        tty->HangUp();
      } else {
        ::close(pipe->Reader());  // `head -3` has read its lines
      }
      // The first write without a reader fails, with EPIPE on a pipe or EIO on a terminal, and
      // triggers the callback. The later appends and the flush must stay silent and leave no
      // backlog, unlike a FIFO, where another reader may still come.
      for (int i = 1; i < 4; ++i) log->Append(Slot(i), kOffset);
      log->Flush();
      EXPECT_EQ(told, 1);
      EXPECT_EQ(log->Backlog(), 0u) << "nothing waits for a reader that is gone";
    }
    EXPECT_TRUE(reports.empty()) << reports.front().toStdString();
    EXPECT_TRUE(notices.empty()) << "the owner decides what to say";
  }
  std::signal(SIGPIPE, savedPipeAction);
}

// No callback is set here, so the log itself reports the loss, as a single message below error
// severity.
TEST_F(SessionLogDelivery, WithoutAnOwnerToTellTheReaderGoneIsSaidOnce) {
  const auto savedPipeAction = std::signal(SIGPIPE, SIG_IGN);
  {
    const PipedStandardOutput out;
    auto log = OpenLog(QStringLiteral("-"));
    ASSERT_TRUE(log);
    log->Append(Slot(0), kOffset);
    ::close(out.Reader());
    for (int i = 1; i < 4; ++i) log->Append(Slot(i), kOffset);
  }
  EXPECT_TRUE(reports.empty());
  // Checked after the block, when the log is gone and standard output is restored, so a message
  // from the log's destructor would be counted too.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].contains(QStringLiteral("standard output"))) << notices[0].toStdString();
  std::signal(SIGPIPE, savedPipeAction);
}

}  // namespace
}  // namespace vx
