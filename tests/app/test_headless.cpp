// The real program without a window, against the simulated probe: what it writes to standard
// output and standard error, what it serves over TCP, and how it ends.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <charconv>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "export/SessionLog.h"
#include "metrics/MetricsServer.h"
#include "probe/sim/SimulatedProbe.h"
#include "tests/metrics/Scrape.h"

namespace vx::test {
namespace {

constexpr int kStartMs = 30'000;  // a loaded machine starts a Qt program slowly
constexpr int kEndMs = 20'000;

// One run of velmorixhc2, its output collected line by line as it arrives.
class TRun {
 public:
  // By default a platform that needs a display, and no display: only --headless's own choice
  // of platform lets the program start.
  // `folder`: when given, the program's home, cache and runtime folders.
  explicit TRun(const QStringList& arguments, const QString& platform = QStringLiteral("xcb"),
                const QString& folder = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!folder.isEmpty()) {
      env.insert(QStringLiteral("HOME"), folder);
      env.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
      env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    }
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(VX_PROGRAM), arguments);
    clock_.start();
  }
  ~TRun() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(kEndMs);
    }
  }

  // Pumps the output until done() holds, the program has ended, or the time is up.
  template <typename Pred>
  bool Until(Pred done, int timeoutMs = kStartMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      Take();
      if (done()) return true;
      if (t.elapsed() > timeoutMs || process_.state() == QProcess::NotRunning) return false;
      process_.waitForReadyRead(50);
    }
  }
  bool Running() {
    Take();
    return process_.state() == QProcess::Running;
  }

  // Sends SIGTERM; the exit status, or -1 when it was not a normal exit within the time.
  int Terminate() {
    Signal(SIGTERM);
    return Finish();
  }
  void Signal(int signalNumber) { ::kill(static_cast<pid_t>(process_.processId()), signalNumber); }
  int Finish() {
    if (!process_.waitForFinished(kEndMs)) return -1;
    Take();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }

  // The metrics port that the program announced on standard error.
  std::optional<std::uint16_t> MetricsPort() {
    static const QRegularExpression announced(
        QStringLiteral("metrics at http://127\\.0\\.0\\.1:(\\d+)/metrics"));
    std::optional<std::uint16_t> port;
    Until([&] {
      const auto match = announced.match(errors);
      if (match.hasMatch()) port = static_cast<std::uint16_t>(match.captured(1).toUInt());
      return port.has_value();
    });
    return port;
  }

  QStringList lines;          // whole lines of standard output
  std::vector<qint64> times;  // when each line arrived, ms since the start
  QString errors;             // standard error so far

 private:
  void Take() {
    pending_ += process_.readAllStandardOutput();
    for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
      lines << QString::fromUtf8(pending_.left(end));
      times.push_back(clock_.elapsed());
      pending_.remove(0, end + 1);
    }
    errors += QString::fromLocal8Bit(process_.readAllStandardError());
  }

  QProcess process_;
  QByteArray pending_;
  QElapsedTimer clock_;
};

// A session-log line cut into its time and three values (empty when absent).
struct TLogLine {
  QDateTime time;
  std::optional<double> rh, temp, dp;
};

std::optional<double> Number(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  const QByteArray bytes = text.toLatin1();
  double value = 0;
  std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  return value;
}

TLogLine ParseLine(const QString& line) {
  const QStringList fields = line.split(u',');
  EXPECT_EQ(fields.size(), 4) << line.toStdString();
  if (fields.size() != 4) return {};
  return {QDateTime::fromString(fields[0], Qt::ISODateWithMs), Number(fields[1]), Number(fields[2]),
          Number(fields[3])};
}

std::string Scrape(std::uint16_t port) {
  const auto response = HttpGet(port, "/metrics");
  EXPECT_TRUE(response);
  if (!response) return {};
  EXPECT_EQ(response->Status, 200);
  return response->Body;
}

double Count(const std::string& text, const char* counter) {
  const auto value = SampleValue(text, counter);
  EXPECT_TRUE(value) << counter << " missing\n" << text;
  return value.value_or(-1);
}

int PromtoolCheck(const std::string& text, QString* said) {
  QProcess promtool;
  promtool.setProcessChannelMode(QProcess::MergedChannels);
  promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
  if (!promtool.waitForStarted(10'000)) return -1;
  promtool.write(text.data(), static_cast<qint64>(text.size()));
  promtool.closeWriteChannel();
  if (!promtool.waitForFinished(30'000)) return -1;
  *said = QString::fromUtf8(promtool.readAll());
  return promtool.exitCode();
}

TEST(Headless, LogsEveryTickToStandardOutputAndEndsOnSigtermWithTheOpenSlot) {
  TSimulatedProbe probe;
  TRun run({"--headless", "--port", QString::fromStdString(probe.Path()), "--log", "-"});
  constexpr int kLines = 10;
  ASSERT_TRUE(run.Until([&] { return run.lines.size() > kLines; }))
      << run.lines.size() << " lines; stderr: " << run.errors.toStdString();
  ASSERT_EQ(run.lines[0], QLatin1String(TSessionLog::kHeader));

  // One line per tick as the ticks happen: stamps half a second apart, lines not held back.
  std::vector<TLogLine> parsed;
  for (int i = 1; i <= kLines; ++i) parsed.push_back(ParseLine(run.lines[i]));
  for (size_t i = 1; i < parsed.size(); ++i) {
    EXPECT_LT(parsed[i - 1].time, parsed[i].time) << run.lines[int(i) + 1].toStdString();
  }
  const qint64 spanMs = parsed.front().time.msecsTo(parsed.back().time);
  EXPECT_GE(spanMs, (kLines - 1) * 400) << "ticks come every 500 ms";
  EXPECT_LE(spanMs, (kLines - 1) * 1000);
  EXPECT_GE(run.times[kLines] - run.times[1], 1000)
      << "the lines came as the ticks left their slots, not all at once";
  EXPECT_TRUE(parsed.back().rh) << "the simulated probe's values are logged";
  const qsizetype beforeSignal = run.lines.size();
  ASSERT_TRUE(run.Running());

  EXPECT_EQ(run.Terminate(), 0) << run.errors.toStdString();
  // Every tick polls (none is slow enough to be skipped here) and every tick's slot is
  // logged, the one still open at the signal included.
  const auto polls = static_cast<qsizetype>(probe.Commands().size());
  EXPECT_GT(run.lines.size(), beforeSignal);
  EXPECT_GE(run.lines.size() - 1, polls) << "the open slot was not logged";
  ParseLine(run.lines.back());
}

// `velmorixhc2 --headless --simulate --log - | head -3`: once the reader has its lines and
// goes, the program ends in order, unless it still serves /metrics: then it says so once and
// measures on.
TEST(Headless, WhenTheReaderOfTheLogOnStandardOutputGoesItEndsUnlessMetricsAreServed) {
  for (const bool metrics : {false, true}) {
    SCOPED_TRACE(metrics ? "with --metrics" : "log only");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program, head;
    program.setProcessEnvironment(env);
    program.setStandardOutputProcess(&head);
    QStringList arguments{"--headless", "--simulate", "--log", "-"};
    if (metrics)
      arguments << "--metrics"
                << "0";
    program.start(QStringLiteral(VX_PROGRAM), arguments);
    head.start(QStringLiteral("head"), {QStringLiteral("-3")});
    ASSERT_TRUE(program.waitForStarted(kStartMs));
    ASSERT_TRUE(head.waitForFinished(kStartMs)) << "head never got 3 lines";
    const QList<QByteArray> lines = head.readAllStandardOutput().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray(TSessionLog::kHeader));
    ParseLine(QString::fromUtf8(lines[2]));

    if (!metrics) {
      ASSERT_TRUE(program.waitForFinished(kEndMs)) << "measuring on into nothing";
      EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
      continue;
    }
    QString errors;
    QElapsedTimer waited;
    waited.start();
    while (!errors.contains(QStringLiteral("reader")) && waited.elapsed() < kEndMs &&
           program.state() == QProcess::Running) {
      program.waitForReadyRead(100);
      errors += QString::fromLocal8Bit(program.readAllStandardError());
    }
    ASSERT_EQ(program.state(), QProcess::Running) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("reader")), 1) << errors.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kEndMs));
    errors += QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("reader")), 1) << "said once: " << errors.toStdString();
  }
}

// Waits until the probe has received a command after the ones seen so far: a poll is out.
bool PollStarted(const TSimulatedProbe& probe, std::size_t& seen, int timeoutMs = kStartMs) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    if (!probe.CommandsFrom(seen).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A stop while the probe is thinking (it answers 0.3 s after each command): the end waits for
// the poll in flight and logs it with its reply, never an invented "no reply". A closed terminal
// sends SIGHUP twice, the second while the program is ending: it changes nothing.
TEST(Headless, AStopWhileThePollIsOutLogsItsReplyAndLaterSignalsChangeNothing) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::vector<std::pair<std::chrono::milliseconds, int>> sent;  // after the poll began
  };
  const Case cases[] = {
      {"one SIGTERM", {{50ms, SIGTERM}}},
      {"two SIGHUPs 0.05 s apart", {{50ms, SIGHUP}, {100ms, SIGHUP}}},
      {"two SIGHUPs 0.3 s apart", {{50ms, SIGHUP}, {350ms, SIGHUP}}},
      {"SIGHUP, SIGTERM, SIGINT", {{50ms, SIGHUP}, {150ms, SIGTERM}, {250ms, SIGINT}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimulatedProbeOptions options;
    options.replyDelay = 300ms;
    TSimulatedProbe probe(options);
    TRun run({"--headless", "--port", QString::fromStdString(probe.Path()), "--log", "-"});
    ASSERT_TRUE(run.Until([&] { return run.lines.size() > 3; })) << run.errors.toStdString();
    std::size_t seen = probe.Commands().size();
    ASSERT_TRUE(PollStarted(probe, seen));
    const auto began = std::chrono::steady_clock::now();
    for (const auto& [after, signalNumber] : c.sent) {
      std::this_thread::sleep_until(began + after);
      run.Signal(signalNumber);
    }
    EXPECT_EQ(run.Finish(), 0) << run.errors.toStdString();
    ASSERT_GE(run.lines.size(), 5);
    const TLogLine last = ParseLine(run.lines.back());
    EXPECT_TRUE(last.rh && last.temp && last.dp)
        << "the poll out at the stop was answered: " << run.lines.back().toStdString();
    // A tick that finds the slow probe still busy polls nothing: its slot is logged all the same.
    EXPECT_GE(run.lines.size() - 1, static_cast<qsizetype>(probe.Commands().size()))
        << "a poll without its line";
  }
}

// The probe stops in the middle of its reply at the moment of the stop: cut off (the worker
// gives up within its read time-out), or trickling its bytes so slowly that the end gives up on
// the worker. Either way the program ends at once with status 0 and whole lines, and nothing
// the worker can still touch is destroyed under it (run this under the sanitizers: they speak
// on standard error).
TEST(Headless, TheEndNeverRacesAWorkerStillReadingTheProbe) {
  struct Case {
    const char* name;
    double bytesPerSecond;
    bool cutAtTheStop;
  };
  const Case cases[] = {
      {"silent mid-reply", 1920.0, true},
      {"trickling, given up", 4.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSimulatedProbeOptions options;
    options.bytesPerSecond = c.bytesPerSecond;
    TSimulatedProbe probe(options);
    TRun run({"--headless", "--port", QString::fromStdString(probe.Path()), "--log", "-"});
    ASSERT_TRUE(run.Until([&] { return run.lines.size() > 2; })) << run.errors.toStdString();
    if (c.cutAtTheStop) probe.SetFault(TProbeFault::CutOff, 30);
    std::size_t seen = probe.Commands().size();
    ASSERT_TRUE(PollStarted(probe, seen));
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // bytes of the reply are out
    QElapsedTimer ending;
    ending.start();
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Finish(), 0) << run.errors.toStdString();
    EXPECT_LT(ending.elapsed(), 10'000) << "the end is bounded";
    EXPECT_FALSE(run.errors.contains(QLatin1String("Sanitizer"))) << run.errors.toStdString();
    for (qsizetype i = 1; i < run.lines.size(); ++i) ParseLine(run.lines[i]);
  }
}

TEST(Headless, ServesTheLatestPollAndCountsAcrossAnUnplug) {
  TSimulatedProbe probe;
  probe.SetFault(TProbeFault::Frozen);  // a steady room: every poll brings the same values
  TRun run({"--headless", "--port", QString::fromStdString(probe.Path()), "--log", "-", "--metrics",
            "127.0.0.1:0"});
  const auto port = run.MetricsPort();
  ASSERT_TRUE(port) << run.errors.toStdString();
  ASSERT_TRUE(run.Until([&] { return run.lines.size() > 3; })) << run.errors.toStdString();

  std::string text = Scrape(*port);
  const TLogLine logged = ParseLine(run.lines.last());
  ASSERT_TRUE(logged.rh && logged.temp && logged.dp);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_humidity_percent"), logged.rh) << text;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_temperature_celsius"), logged.temp);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_dew_point_celsius"), logged.dp);
  const auto decoded = SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds");
  ASSERT_TRUE(decoded);
  EXPECT_NEAR(*decoded, QDateTime::currentMSecsSinceEpoch() / 1000.0, 30.0);
  EXPECT_GE(Count(text, "velmorixhc2_polls_total"), 3.0);
  const std::string info =
      R"(velmorixhc2_info{device=")" + probe.Path() + R"(",version=")" VX_VERSION R"("})";
  EXPECT_EQ(SampleValue(text, info), 1.0) << text;
  QString said;
  EXPECT_EQ(PromtoolCheck(text, &said), 0) << said.toStdString() << "\n" << text;

  // Values out of range: the negative temperature is exported as it is, the dew point that
  // does not fit a double is absent.
  probe.SetFault(TProbeFault::OutOfRange);
  qsizetype seen = run.lines.size();
  ASSERT_TRUE(run.Until([&] {
    return run.lines.size() > seen && run.lines.last().endsWith(",150,-300,");
  })) << run.lines.last().toStdString();
  text = Scrape(*port);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_humidity_percent"), 150.0) << text;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_temperature_celsius"), -300.0);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_dew_point_celsius"));

  // Replies without a number anywhere: no values at all, and counted.
  probe.SetFault(TProbeFault::NotNumber);
  seen = run.lines.size();
  ASSERT_TRUE(
      run.Until([&] { return run.lines.size() > seen + 1 && run.lines.last().endsWith(",,,"); }));
  text = Scrape(*port);
  for (const char* gauge : {"velmorixhc2_humidity_percent", "velmorixhc2_temperature_celsius",
                            "velmorixhc2_dew_point_celsius"}) {
    EXPECT_FALSE(Mentions(text, gauge)) << text;
  }
  EXPECT_GE(Count(text, "velmorixhc2_replies_without_values_total"), 1.0);
  // The time of the last reply with a value stays: the out-of-range replies, after the first.
  EXPECT_GE(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds").value_or(0), *decoded);

  // Unplugged: the polls go on and find nothing; plugged back, values come again.
  probe.SetFault(TProbeFault::None);
  const double pollsBefore = Count(text, "velmorixhc2_polls_total");
  const double silentBefore = Count(text, "velmorixhc2_polls_without_reply_total");
  probe.Unplug();
  seen = run.lines.size();
  ASSERT_TRUE(run.Until([&] { return run.lines.size() > seen + 4; }));
  text = Scrape(*port);
  EXPECT_GT(Count(text, "velmorixhc2_polls_total"), pollsBefore + 2);
  EXPECT_GT(Count(text, "velmorixhc2_polls_without_reply_total"), silentBefore + 2);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_humidity_percent")) << text;
  const double pollsUnplugged = Count(text, "velmorixhc2_polls_total");

  probe.PlugBack();
  seen = run.lines.size();
  ASSERT_TRUE(run.Until(
      [&] { return run.lines.size() > seen + 1 && ParseLine(run.lines.last()).rh.has_value(); }));
  text = Scrape(*port);
  EXPECT_TRUE(SampleValue(text, "velmorixhc2_humidity_percent")) << text;
  EXPECT_GT(Count(text, "velmorixhc2_polls_total"), pollsUnplugged);
  EXPECT_EQ(run.Terminate(), 0) << run.errors.toStdString();
}

TEST(Headless, AnAdapterThatAppearsLaterIsPolledUntilItDoes) {
  TSimulatedProbe probe;
  QTemporaryDir dir;
  const QString port = dir.filePath(QStringLiteral("by-id/usb-FTDI-if00-port0"));
  TRun run({"--headless", "--port", port, "--metrics", "0"});
  const auto metricsPort = run.MetricsPort();
  ASSERT_TRUE(metricsPort) << run.errors.toStdString();
  std::string text;
  ASSERT_TRUE(run.Until([&] {
    text = Scrape(*metricsPort);
    return SampleValue(text, "velmorixhc2_polls_without_reply_total").value_or(0) >= 2;
  })) << text;
  EXPECT_FALSE(Mentions(text, "velmorixhc2_humidity_percent"));

  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("by-id"))));
  ASSERT_TRUE(QFile::link(QString::fromStdString(probe.Path()), port));
  ASSERT_TRUE(run.Until([&] {
    text = Scrape(*metricsPort);
    return SampleValue(text, "velmorixhc2_humidity_percent").has_value();
  })) << text;
  EXPECT_EQ(run.Terminate(), 0) << run.errors.toStdString();
}

TEST(Headless, AMetricsAddressThatCannotBeBoundEndsWithStatus2) {
  const auto holder = TMetricsServer::Start(TListenAddress{}, {});
  ASSERT_TRUE(holder) << holder.Error().toStdString();
  const QString taken = QString::fromStdString((*holder)->BoundAddress());
  struct Case {
    QStringList arguments;
    QString address;
    const char* reason;
  };
  const Case cases[] = {
      {{"--headless", "--simulate", "--log", "-", "--metrics", taken}, taken, "in use"},
      {{"--headless", "--simulate", "--log", "-", "--metrics", "192.0.2.1:9100"},
       "192.0.2.1:9100",
       "not an address of this machine"},
      {{"--simulate", "--metrics", taken}, taken, "in use"},  // with the window, before it opens
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    TRun run(c.arguments, QStringLiteral("offscreen"));
    EXPECT_EQ(run.Finish(), 2);
    EXPECT_TRUE(run.errors.contains(c.address)) << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains(QLatin1String(c.reason))) << run.errors.toStdString();
    EXPECT_TRUE(run.lines.isEmpty()) << "nothing was measured";
  }
}

// The log window alone has no measuring loop behind it, but a service stop or Ctrl+C must end
// it all the same: the termination signals are blocked for every thread from the start.
TEST(Headless, TheLogWindowAloneEndsOnATerminationSignal) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString log = dir.filePath(QStringLiteral("session.csv"));
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "time,rh_percent,temperature_c,dewpoint_c\n"
      "2026-12-01T10:00:00.000+01:00,45.5,20.25,8.5\n"
      "2026-12-01T10:00:00.500+01:00,45.75,20.25,8.5\n");
  file.close();
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    TRun run({QStringLiteral("--view-log"), log}, QStringLiteral("offscreen"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Signal(signalNumber);
    EXPECT_EQ(run.Finish(), 0) << signalNumber << run.errors.toStdString();
  }
}

TEST(Headless, WhatAWindowWouldShowInABoxGoesToStandardError) {
  TRun run({"--headless", "--simulate", "--log", "/dev/full"});
  ASSERT_TRUE(run.Until([&] { return run.errors.contains(QLatin1String("/dev/full")); }))
      << run.errors.toStdString();
  EXPECT_TRUE(run.errors.contains(QLatin1String("Session log"))) << run.errors.toStdString();
  EXPECT_TRUE(run.Running()) << "measuring goes on";
  EXPECT_EQ(run.Terminate(), 0) << run.errors.toStdString();
}

// The log window's run with an error box up (a file refused before the window opens, the box
// in a loop of its own): SIGTERM ends it as closing the box does, with the refusal's status.
TEST(ViewLog, ATerminationSignalEndsItWithAnErrorBoxUp) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TRun run({QStringLiteral("--view-log"), dir.filePath(QStringLiteral("missing.csv"))},
           QStringLiteral("offscreen"), dir.path());
  ASSERT_TRUE(run.Until([&] { return run.errors.contains(QLatin1String("missing.csv")); }))
      << run.errors.toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the box is up by now
  ASSERT_TRUE(run.Running()) << "the box was not waited on: " << run.errors.toStdString();
  EXPECT_EQ(run.Terminate(), 2) << run.errors.toStdString();
}

}  // namespace
}  // namespace vx::test
