// Shows the log window on the two-day fake log, for a look and a screenshot:
//   show_log_window [seconds [minutes]]   (default 10 s, the whole log; 0 s stays until closed;
//                                          minutes: a view that wide around the spike)
//   show_log_window --time      draws frames off screen and prints what one costs
#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "FakeLogSource.h"
#include "logview/LogWindow.h"
#include "platform/gui/Application.h"

namespace {

// The drawing alone: the fake answers a repeated envelope query from its memo.
void TimeFrames(vx::TLogWindow& window, const vx::test::TFakeLogSource& fake) {
  const std::int64_t spike = fake.StartMs() + vx::test::TFakeLogSource::kSpikeAt;
  const std::pair<const char*, vx::TViewRange> views[] = {
      {"two days", {fake.StartMs(), fake.Span().LastMs + 1}},
      {"a day", {spike - 12 * vx::kHourMs, spike + 12 * vx::kHourMs}},
      {"an hour", {spike - 30 * vx::kMinuteMs, spike + 30 * vx::kMinuteMs}},
      {"five minutes (polls)", {spike - 150 * vx::kSecondMs, spike + 150 * vx::kSecondMs}},
  };
  for (const auto& [name, view] : views) {
    window.SetView(view);
    (void)window.Plot().Render();
    constexpr int kFrames = 50;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kFrames; ++i) (void)window.Plot().Render();
    std::printf("%-22s %4d x %3d px: %.2f ms a frame\n", name, window.Plot().width(),
                window.Plot().height(), static_cast<double>(timer.nsecsElapsed()) / 1e6 / kFrames);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vx::TApplication app(argc, argv);
  const bool time = argc > 1 && std::strcmp(argv[1], "--time") == 0;
  const int seconds = argc > 1 && !time ? std::atoi(argv[1]) : 10;
  auto source = std::make_unique<vx::test::TFakeLogSource>(QDate(2026, 12, 14), 2 * vx::kDayMs,
                                                           /*noise=*/1.5);
  auto* fake = source.get();
  fake->skipped = {0, 1, 0};
  vx::TLogWindow window(std::move(source));
  window.SetReportHandler([](const vx::TViewRange&) {});
  window.move(0, 0);
  window.show();
  if (argc > 2 && !time) {
    const std::int64_t spike = fake->StartMs() + vx::test::TFakeLogSource::kSpikeAt;
    const std::int64_t half = std::atoll(argv[2]) * vx::kMinuteMs / 2;
    window.SetView({spike - half, spike + half});
  }
  if (time) {
    QCoreApplication::processEvents();
    TimeFrames(window, *fake);
    return 0;
  }
  // The pointer on the spike's column, so the read-out has something to say.
  QTimer::singleShot(500, &window, [&] {
    const vx::TViewRange v = window.View();
    const QRect r = window.Plot().PlotRect();
    const std::int64_t spike = fake->StartMs() + vx::test::TFakeLogSource::kSpikeAt;
    const int x = r.left() + static_cast<int>((spike - v.FromMs) * r.width() / v.Width());
    QCursor::setPos(window.Plot().mapToGlobal(QPoint(x, r.center().y())));
  });
  if (seconds > 0) QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}
