// The log window's preservation figures of a whole log through its source: how long until they
// are exact, what the user-interface thread spends asking meanwhile, and how long a jump's polls
// wait for the reading thread while it reads them. Usage: bench_window_preservation LOG [JUMPS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "logview/LogSetSource.h"

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [JUMPS]\n", argv[0]);
    return 2;
  }
  const int jumps = argc > 2 ? std::atoi(argv[2]) : 20;
  const auto opened = TClock::now();
  vx::TLogSetSource source({argv[1]}, [](const QString& e) {
    std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    std::exit(1);
  });
  while (source.Progress() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::printf("open %.0f ms\n", MsSince(opened));
  const vx::TLogSpan span = source.Span();
  while (!source.Settled()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Where the jumps go, and how many polls each finds there, read before the clock starts.
  std::mt19937_64 random(7);
  struct TJump {
    std::int64_t At = 0;
    std::size_t Polls = 0;
  };
  std::vector<TJump> targets;
  for (int i = 0; i < jumps; ++i) {
    const std::int64_t at =
        span.FirstMs + static_cast<std::int64_t>(
                           random() % static_cast<std::uint64_t>(span.LastMs - span.FirstMs));
    const auto polls = source.Set()->Polls(at, at + 120'000);
    targets.push_back({at, polls ? polls->size() : 0});
  }

  // The whole log's figures, asked as the window asks (after each change, here every 5 ms),
  // while jumps to two minutes elsewhere ask for their polls.
  const auto start = TClock::now();
  std::vector<double> asks;
  std::vector<double> waits;
  vx::TRangeStatistics statistics;
  std::size_t jumped = 0;
  for (;;) {
    const auto ask = TClock::now();
    statistics = source.Statistics(span.FirstMs, span.LastMs + 1);
    asks.push_back(MsSince(ask));
    if (statistics.Preservation.Known) break;
    if (jumped < targets.size()) {
      const TJump& jump = targets[jumped++];
      const auto asked = TClock::now();
      while (source.Polls(jump.At, jump.At + 120'000, 1000).size() < jump.Polls &&
             MsSince(asked) < 10'000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      waits.push_back(MsSince(asked));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double total = MsSince(start);
  std::sort(asks.begin(), asks.end());
  std::sort(waits.begin(), waits.end());
  const vx::TPreservationStatistics& p = statistics.Preservation;
  std::printf("preservation figures of the whole log exact after %.0f ms\n", total);
  std::printf("asking (user-interface thread): %zu asks, median %.3f ms, max %.3f ms\n",
              asks.size(), asks[asks.size() / 2], asks.back());
  if (!waits.empty()) {
    std::printf("a jump's polls meanwhile: %zu jumps, median %.1f ms, max %.1f ms\n", waits.size(),
                waits[waits.size() / 2], waits.back());
  }
  std::printf(
      "TWPI %.1f years (%llu polls, %llu left out); EMC %.1f .. %.1f %%; mould index max "
      "%.2f over %llu h (%llu h without polls)\n",
      p.TwpiYears.value_or(0), static_cast<unsigned long long>(p.TwpiCounted),
      static_cast<unsigned long long>(p.TwpiLeftOut), p.EmcMin.value_or(0), p.EmcMax.value_or(0),
      p.MouldMax, static_cast<unsigned long long>(p.MouldHours),
      static_cast<unsigned long long>(p.MouldGapHours));
  return 0;
}
