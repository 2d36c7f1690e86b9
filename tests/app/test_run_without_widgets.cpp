// The real program without a window carries no part of the toolkit's graphics: while it
// measures, its process has mapped neither Qt Gui nor Qt Widgets, no platform plugin and no
// font library, and it still writes its log.

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace vx::test {
namespace {

constexpr int kDeadlineMs = 30'000;  // a loaded machine starts a program slowly

TEST(RunWithoutWidgets, MapsNoGraphicsLibraryWhileItMeasures) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString log = folder.filePath(QStringLiteral("session.csv"));
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("HOME"), folder.path());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
  program.setProcessEnvironment(env);
  program.start(
      QStringLiteral(VX_PROGRAM),
      {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("--log"), log});
  ASSERT_TRUE(program.waitForStarted(kDeadlineMs));

  // Measuring: the header and a few slots in the log.
  QElapsedTimer waited;
  waited.start();
  auto lines = [&] {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
  };
  while (lines() < 4 && waited.elapsed() < kDeadlineMs) QThread::msleep(50);
  ASSERT_GE(lines(), 4) << program.readAllStandardError().toStdString();

  QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  ASSERT_TRUE(mapped.contains("libQt6Core")) << "not the program's maps";
  for (const char* library :
       {"libQt6Gui", "libQt6Widgets", "/platforms/", "libfontconfig", "libfreetype", "libxcb"}) {
    EXPECT_FALSE(mapped.contains(library)) << library << " is mapped";
  }

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(kDeadlineMs));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace vx::test
