/*
 * Runs the alarm parts joined together. TAlarms::Create builds them from options, a TSampleRoad
 * passes polls in, and the results are read in three places: the journal callback, the Firing()
 * table and a log file written by a hook script. Time is a variable the test advances by hand, but
 * the hook runs as a real process, so its log may be read only after WaitForHooks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "alarms/Alarms.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kBaseMs = 1'797'300'720'000;  // 2026-12-15T03:12:00+01:00

TEST(Alarms, RefusesABadRuleNamingIt) {
  TAlarmOptions options;
  // The good rule comes first, to show that Create gives no object at all when a later rule is
  // bad.
  options.Rules = {QStringLiteral("rh>60"), QStringLiteral("rh>>60")};
  const TResult<std::unique_ptr<TAlarms>> alarms = TAlarms::Create(options);
  ASSERT_FALSE(alarms.Ok());
  EXPECT_TRUE(alarms.Error().contains(QStringLiteral("\"rh>>60\"")))
      << alarms.Error().toStdString();
}

TEST(Alarms, OneRoadEventReachesTheJournalTheMetricsAndTheHook) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString hook = dir.filePath(QStringLiteral("hook.sh"));
  {
    // The enclosing block closes the file, and so writes it out, before the script can be run.
    QFile file(hook);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script finds its own folder through $0, so the log lands in the temporary directory
    // whatever the working directory is.
    file.write("#!/bin/sh\necho \"$VX_ALARM $VX_STATE $VX_VALUE\" >> \"$(dirname \"$0\")/log\"\n");
  }
  ::chmod(hook.toLocal8Bit().constData(), 0755);

  // The callbacks below hold `now` and `journal` by reference. Both are declared before `created`,
  // so they outlive the alarms.
  TAlarmInstant now{kBaseMs, 3600};
  std::vector<std::string> journal;
  TAlarmOptions options;
  options.Rules = {QStringLiteral("rh>60,for=0"), QStringLiteral("silent>5s")};
  options.HookProgram = hook;
  options.Clock = [&now] { return now; };
  options.Sink = [&journal](TSeverity, const QString& text) {
    journal.push_back(text.toStdString());
  };
  TResult<std::unique_ptr<TAlarms>> created = TAlarms::Create(options);
  ASSERT_TRUE(created.Ok()) << created.Error().toStdString();
  // The first star opens the result and the second the unique_ptr; `created` remains the owner.
  TAlarms& alarms = **created;

  TSampleRoad road;
  road.Add(alarms);
  auto firing = [&] {
    std::vector<bool> rows;
    for (const TAlarmFiring& row : alarms.Firing().Snapshot()) rows.push_back(row.Firing);
    return rows;
  };
  EXPECT_EQ(firing(), (std::vector<bool>{false, false}));

  alarms.Start();
  TPollAnswered poll;
  poll.HasSlot = true;
  poll.Reply = QStringLiteral("{ reply }");
  poll.Slot = TRecData{21.5, 65.5, 14, 0};
  now.UtcMs += 1000;
  road.PublishPollAnswered(poll);
  EXPECT_EQ(firing(), (std::vector<bool>{true, false}));
  EXPECT_EQ(alarms.FiringNames(), QStringList{QStringLiteral("rh>60")});

  poll.Reply.clear();  // unplugged
  // Twelve rounds of 500 ms make 6 s without a reply. The tenth reaches 5 s and fires the silence;
  // the last two add nothing. The humidity rule keeps firing, as an unanswered poll is no
  // recovery.
  for (int i = 0; i < 12; ++i) {
    now.UtcMs += 500;
    road.PublishPollAnswered(poll);
    alarms.Tick();
  }
  EXPECT_EQ(firing(), (std::vector<bool>{true, true}));

  poll.Reply = QStringLiteral("{ reply }");
  poll.Slot.RH = 45.25;
  // The silence now lasts 6.5 s. The clock stands 7.5 s after the base, printed as 03:12:07
  // because the line drops milliseconds.
  now.UtcMs += 500;
  road.PublishPollAnswered(poll);
  EXPECT_EQ(firing(), (std::vector<bool>{false, false}));
  // Both rules have resolved by now, so the stop adds no unwatched lines to the journal.
  alarms.Stop();

  EXPECT_EQ(journal, (std::vector<std::string>{
                         "rh>60 firing: 65.5 %RH since 2026-12-15T03:12:01+01:00",
                         "silent>5s firing: 5 s without a reply since 2026-12-15T03:12:01+01:00",
                         "rh>60 resolved: 45.25 %RH at 2026-12-15T03:12:07+01:00",
                         "silent>5s resolved: 6.5 s without a reply at 2026-12-15T03:12:07+01:00",
                     }));
  ASSERT_TRUE(alarms.WaitForHooks(30s));
  QFile log(dir.filePath(QStringLiteral("log")));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // Runs of different rules may interleave; each rule's stay in order.
  QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  // Sorting on the rule name alone with a stable sort keeps each rule's own lines in the order
  // they were written, which is what the comparison checks.
  std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
    return a.section(' ', 0, 0) < b.section(' ', 0, 0);
  });
  EXPECT_EQ(lines.join('\n').toStdString(),
            "rh>60 firing 65.5\nrh>60 resolved 45.25\nsilent>5s firing 5\nsilent>5s resolved 6.5");
}

}  // namespace
}  // namespace vx
