// Time of a report from the command line's options to the written file, each run timed apart:
// the first opens the log without its index (unless the cache has it), the later ones from it.
//
//   bench_report RUNS --report FILE... [--from WHEN] [--to WHEN] [--band ...] --out OUT
//   bench_report RUNS stream FILE       only the log reader's pass over every poll, for scale

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report/Report.h"
#include "report/ReportOptions.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_report RUNS --report FILE... --out OUT\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  if (std::string(argv[2]) == "stream" && argc == 4) {
    const auto opening = std::chrono::steady_clock::now();
    auto set = vx::logread::TLogSet::Open({argv[3]});
    if (!set) return 2;
    std::printf("open: %.3f s (index %s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - opening).count(),
                set->Files().front().Origin() == vx::logread::TIndexOrigin::Built
                    ? "built"
                    : "from the cache");
    for (int run = 0; run < runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      uint64_t polls = 0;
      (void)set->ForEachPoll(set->FirstMs(), set->LastMs() + 1, [&](const vx::logread::TPoll&) {
        ++polls;
        return true;
      });
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("stream %d: %.3f s, %llu polls\n", run + 1, s,
                  static_cast<unsigned long long>(polls));
    }
    return 0;
  }
  QStringList arguments{QStringLiteral("bench_report")};
  for (int i = 2; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  auto options = vx::report::ParseReportOptions(arguments);
  if (!options) {
    std::fprintf(stderr, "%s\n", qPrintable(options.Error()));
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const int status =
        vx::report::RunReport(*options, QStringLiteral(VX_VERSION), vx::StandardErrorSink());
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("run %d: %.3f s (status %d)\n", run + 1, s, status);
    if (status != 0) return status;
  }
  return 0;
}
