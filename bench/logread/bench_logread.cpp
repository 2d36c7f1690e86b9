// Speed and memory of the log reader, each figure beside `cat` or `zcat` of the same file taken
// in turns with it (the machine is shared and its speed drifts; the ratio is taken pair by pair).
//
//   bench_logread parse FILE [RUNS]   first open without an index: MB/s, per core, against cat
//   bench_logread reopen FILE [RUNS]  open from the index to the first full envelope; memory
//   bench_logread zoom FILE [FRAMES]  envelopes of random ranges (zoom and pan) from the index
//   bench_logread gz FILE.gz [RUNS]   first open of a .gz against zcat
//   bench_logread window FILE [JUMPS] the window's frames through its source: during the first
//                                     open (run it with an empty XDG_CACHE_HOME), then jumps
//                                     into ranges under a minute a column, against the same
//                                     frames asked of the set directly (as before)

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "logread/LogSet.h"
#include "logview/LogSetSource.h"

extern char** environ;

namespace {

using vx::logread::TLogSet;
using vx::logread::TOpenOptions;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Runs `argv` with its output to /dev/null; seconds it took.
double TimeCommand(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto t0 = Clock::now();
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto t1 = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  return Seconds(t0, t1);
}

// CPU seconds of this process so far, all its threads: on a shared machine the wall clock
// also counts the time others had the cores.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return -1;
}

TLogSet OpenOrDie(const fs::path& file, const TOpenOptions& options) {
  auto set = TLogSet::Open({file}, options);
  if (!set) {
    std::fprintf(stderr, "%s\n", set.Error().toLocal8Bit().constData());
    std::exit(1);
  }
  return std::move(*set);
}

TOpenOptions NoCache(unsigned threads) {
  TOpenOptions o;
  o.FindRotations = false;
  o.Index.Threads = threads;
  return o;
}

TOpenOptions WithCache() {
  TOpenOptions o = vx::logread::DefaultOpenOptions();
  o.FindRotations = false;
  return o;
}

void Parse(const fs::path& file, int runs) {
  const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  TimeCommand({"cat", file.string()});  // into the page cache
  for (unsigned threads : {1u, cores}) {
    std::vector<double> ours, cat, ratio, cpu;
    for (int i = 0; i < runs; ++i) {
      const double c0 = CpuSeconds();
      const auto t0 = Clock::now();
      TLogSet set = OpenOrDie(file, NoCache(threads));
      const auto t1 = Clock::now();
      cpu.push_back(CpuSeconds() - c0);
      ours.push_back(Seconds(t0, t1));
      cat.push_back(TimeCommand({"cat", file.string()}));
      ratio.push_back(ours.back() / cat.back());
    }
    std::printf(
        "parse %u thread(s): %.3f s median, %.0f MB/s; %.0f MB per CPU second; cat %.3f s; "
        "ratio to cat %.1f (pairwise median)\n",
        threads, Median(ours), mb / Median(ours), mb / Median(cpu), Median(cat), Median(ratio));
  }
}

void Reopen(const fs::path& file, int runs) {
  TOpenOptions options = WithCache();
  {
    const auto t0 = Clock::now();
    TLogSet set = OpenOrDie(file, options);
    const auto t1 = Clock::now();
    const auto& f = set.Files().front();
    std::printf("first open with the index written: %.3f s; index %.1f MB = %.2f %% of the log\n",
                Seconds(t0, t1), static_cast<double>(fs::file_size(f.CacheFile())) / 1e6,
                100.0 * static_cast<double>(fs::file_size(f.CacheFile())) /
                    static_cast<double>(fs::file_size(file)));
  }
  std::vector<double> times, cat, ratio, cpu, envelope;
  long rss = 0;
  size_t summaries = 0;
  for (int i = 0; i < runs; ++i) {
    const double c0 = CpuSeconds();
    const auto t0 = Clock::now();
    TLogSet set = OpenOrDie(file, options);
    const auto tOpen = Clock::now();
    auto env = set.Envelope(set.FirstMs(), set.LastMs() + 1, 1920);
    const auto t1 = Clock::now();
    cpu.push_back(CpuSeconds() - c0);
    envelope.push_back(Seconds(tOpen, t1));
    if (!env || set.Files().front().Origin() != vx::logread::TIndexOrigin::Reused) {
      std::fprintf(stderr, "the index was not reused\n");
      std::exit(1);
    }
    times.push_back(Seconds(t0, t1));
    rss = std::max(rss, StatusKb("VmRSS:"));
    summaries = set.MemoryBytes();
    cat.push_back(TimeCommand({"cat", file.string()}));
    ratio.push_back(times.back() / cat.back());
  }
  std::printf(
      "reopen from the index to a full envelope of 1920 columns: %.0f ms median (%.0f ms CPU, "
      "envelope %.1f ms), %.0f ms max; "
      "cat of the log %.0f ms; summaries %.1f MB, resident %.1f MB (peak %.1f MB)\n",
      Median(times) * 1e3, Median(cpu) * 1e3, Median(envelope) * 1e3,
      *std::max_element(times.begin(), times.end()) * 1e3, Median(cat) * 1e3,
      static_cast<double>(summaries) / 1e6, static_cast<double>(rss) / 1e3,
      static_cast<double>(StatusKb("VmHWM:")) / 1e3);
}

void Zoom(const fs::path& file, int frames) {
  TLogSet set = OpenOrDie(file, WithCache());
  std::mt19937_64 rng(7);
  const int64_t first = set.FirstMs();
  const int64_t span = set.LastMs() + 1 - first;
  std::vector<double> times;
  std::vector<double> rawTimes;
  for (int i = 0; i < frames; ++i) {
    // Widths from a minute to the whole log, spread evenly on a log scale.
    const double f = std::uniform_real_distribution<double>(0, 1)(rng);
    const auto width = std::max<int64_t>(
        60'000, static_cast<int64_t>(std::pow(static_cast<double>(span) / 60'000.0, f) * 60'000));
    const int64_t from =
        first + static_cast<int64_t>(std::uniform_real_distribution<double>(0, 1)(rng) *
                                     static_cast<double>(std::max<int64_t>(1, span - width)));
    const auto t0 = Clock::now();
    auto env = set.Envelope(from, from + width, 1920);
    const auto t1 = Clock::now();
    if (!env) std::exit(1);
    (width / 1920 < 60'000 ? rawTimes : times).push_back(Seconds(t0, t1) * 1e3);
  }
  auto report = [](const char* what, std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::printf("%s: %zu frames, median %.2f ms, 99th %.2f ms, max %.2f ms\n", what, v.size(),
                v[v.size() / 2], v[v.size() * 99 / 100], v.back());
  };
  // Panning an hour on screen by a tenth of it a frame, as dragging does.
  std::vector<double> pan;
  const int64_t hour = 3'600'000;
  for (int i = 0; i < 200; ++i) {
    const int64_t from = first + span / 2 + i * hour / 10;
    const auto t0 = Clock::now();
    auto env = set.Envelope(from, from + hour, 1920);
    const auto t1 = Clock::now();
    if (!env) std::exit(1);
    pan.push_back(Seconds(t0, t1) * 1e3);
  }
  report("panning an hour on screen by a tenth a frame (polls)", pan);
  report("envelope from the summaries (columns >= 1 min)", times);
  report("envelope from the polls (columns < 1 min; read again when the view leaves those kept)",
         rawTimes);
  std::printf("resident %.1f MB\n", static_cast<double>(StatusKb("VmRSS:")) / 1e3);
}

void Gz(const fs::path& file, int runs) {
  TimeCommand({"cat", file.string()});
  std::vector<double> ours, zcat, ratio;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    TLogSet set = OpenOrDie(file, NoCache(0));
    const auto t1 = Clock::now();
    ours.push_back(Seconds(t0, t1));
    zcat.push_back(TimeCommand({"zcat", file.string()}));
    ratio.push_back(ours.back() / zcat.back());
  }
  std::printf("gz first open %.3f s median; zcat %.3f s; ratio %.2f (pairwise median)\n",
              Median(ours), Median(zcat), Median(ratio));
}

// CPU seconds of the calling thread: what a frame cost it, without the time others had the
// cores (on a shared machine the wall clock of a frame also counts the reader threads').
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Frame times of the user-interface thread, in ms: wall clock and the thread's CPU.
struct TFrames {
  std::vector<double> Ms;
  std::vector<double> CpuMs;
  struct TStart {
    Clock::time_point Wall = Clock::now();
    double Cpu = ThreadCpuSeconds();
  };
  void Add(const TStart& start) {
    Ms.push_back(Seconds(start.Wall, Clock::now()) * 1e3);
    CpuMs.push_back((ThreadCpuSeconds() - start.Cpu) * 1e3);
  }
  void Report(const char* what) const {
    if (Ms.empty()) return;
    auto sorted = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v;
    };
    const auto v = sorted(Ms);
    const auto c = sorted(CpuMs);
    std::printf(
        "%s: %zu frames, wall median %.2f ms, 99th %.2f ms, max %.2f ms; CPU median %.2f ms, "
        "99th %.2f ms, max %.2f ms\n",
        what, v.size(), v[v.size() / 2], v[v.size() * 99 / 100], v.back(), c[c.size() / 2],
        c[c.size() * 99 / 100], c.back());
  }
};

// What the window asks in one frame of a view `columns` wide (LogPlot's and LogWindow's calls):
// the whole log's extremes for the axis, then the polls where a column is under a second, else
// the envelope, and the read-out at the middle.
void Frame(const vx::ILogSource& source, int64_t from, int64_t to, int columns) {
  (void)source.Progress();
  (void)source.Revision();
  const vx::TLogSpan span = source.Span();
  if (span.Empty()) return;
  (void)source.Envelope(span.FirstMs, span.LastMs + 1, 1);
  if ((to - from) / columns < 1000) {
    const auto limit = static_cast<size_t>(columns) * 4 + 64;
    // None in hand: the plot draws the envelope meanwhile.
    if (source.Polls(from - 5000, to + 5000, limit).empty()) {
      (void)source.Envelope(from, to, columns);
    }
    const int64_t at = from + (to - from) / 2;
    (void)source.Polls(at - 5000, at + 5000, 64);
  } else {
    (void)source.Envelope(from, to, columns);
  }
}

// The same frame asked of the set on the calling thread, as the source did before it read
// on a thread of its own: the envelope reads the polls when they are not kept, the polls
// always.
void FrameBefore(const TLogSet& set, int64_t from, int64_t to, int columns) {
  (void)set.Envelope(set.FirstMs(), set.LastMs() + 1, 1);
  if ((to - from) / columns < 1000) {
    (void)set.Polls(from - 5000, to + 5000);
    const int64_t at = from + (to - from) / 2;
    (void)set.Polls(at - 5000, at + 5000);
  } else {
    (void)set.Envelope(from, to, columns);
  }
}

// The views jumped to: zoomed in far (10 minutes: polls; an hour, six and a day: columns under
// a minute), at the log's start (Home), end (End) and at random places.
struct TJump {
  int64_t From;
  int64_t To;
};
std::vector<TJump> Jumps(int64_t first, int64_t last, int count) {
  std::mt19937_64 rng(11);
  const int64_t widths[] = {600'000, 3'600'000, 6 * 3'600'000, 24 * 3'600'000};
  std::vector<TJump> jumps;
  for (int i = 0; i < count; ++i) {
    const int64_t width = widths[i % 4];
    int64_t from = 0;
    if (i % 5 == 0) {
      from = first;
    } else if (i % 5 == 1) {
      from = last + 1 - width;
    } else {
      from = first + static_cast<int64_t>(std::uniform_real_distribution<double>(0, 1)(rng) *
                                          static_cast<double>(last + 1 - width - first));
    }
    jumps.push_back({from, from + width});
  }
  return jumps;
}

void Window(const fs::path& file, int jumpCount) {
  constexpr int kColumns = 1920;
  const auto frameGap = std::chrono::milliseconds(16);
  vx::logread::TOpenOptions options = WithCache();
  const auto t0 = Clock::now();
  vx::TLogSetSource source(
      {file},
      [](const QString& e) {
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
        std::exit(1);
      },
      options);
  // The first open: frames at 30 Hz as the window polls, drawing the whole of what is read.
  TFrames opening;
  double firstDrawn = -1;
  size_t previewBytes = 0;
  long openPeak = 0;
  // Until the set is there (Progress() reaches 1 a little earlier: the parts are joined after).
  while ((void)source.Progress(), source.Set() == nullptr) {
    const TFrames::TStart f0;
    const vx::TLogSpan span = source.Span();
    if (!span.Empty()) {
      Frame(source, span.FirstMs, span.LastMs + 1, kColumns);
      (void)source.Statistics(span.FirstMs, span.LastMs + 1);
      if (firstDrawn < 0) firstDrawn = Seconds(t0, Clock::now());
    }
    opening.Add(f0);
    previewBytes = std::max(previewBytes, source.PreviewBytes());
    openPeak = std::max(openPeak, StatusKb("VmRSS:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  const double opened = Seconds(t0, Clock::now());
  if (source.Set()->Files().front().Origin() == vx::logread::TIndexOrigin::Built) {
    std::printf(
        "first open %.2f s, the first part drawn after %.2f s; preview at most %.1f MB; "
        "resident at most %.1f MB while opening\n",
        opened, firstDrawn, static_cast<double>(previewBytes) / 1e6,
        static_cast<double>(openPeak) / 1e3);
    opening.Report("frames while opening (span, envelopes, statistics from the preview)");
  } else {
    std::printf("opened from the index in %.2f s (clear XDG_CACHE_HOME for a first open)\n",
                opened);
  }
  const vx::TLogSpan span = source.Span();
  const auto jumps = Jumps(span.FirstMs, span.LastMs, jumpCount);
  TFrames after;
  std::vector<double> exactAfter;
  for (const TJump& jump : jumps) {
    const auto j0 = Clock::now();
    bool statistics = false;
    for (int frame = 0; frame < 200; ++frame) {
      const TFrames::TStart f0;
      Frame(source, jump.From, jump.To, kColumns);
      if (frame == 5) {  // the view settled: the statistics, once
        (void)source.Statistics(jump.From, jump.To);
        statistics = true;
      }
      after.Add(f0);
      if (statistics && source.Settled()) break;
      std::this_thread::sleep_for(frameGap);
    }
    exactAfter.push_back(Seconds(j0, Clock::now()) * 1e3);
  }
  const long resident = StatusKb("VmRSS:");
  after.Report("after: jumps through the source (frames until everything is read)");
  std::sort(exactAfter.begin(), exactAfter.end());
  std::printf(
      "after: a jump's exact frame (statistics included) after median %.0f ms, max %.0f ms\n",
      exactAfter[exactAfter.size() / 2], exactAfter.back());
  std::printf("resident with the log open %.1f MB, peak of the process %.1f MB\n",
              static_cast<double>(resident) / 1e3, static_cast<double>(StatusKb("VmHWM:")) / 1e3);

  // Before: the same jumps, the set asked on this thread (its index is there now).
  TLogSet set = OpenOrDie(file, options);
  TFrames before;
  for (const TJump& jump : jumps) {
    for (int frame = 0; frame < 6; ++frame) {
      const TFrames::TStart f0;
      FrameBefore(set, jump.From, jump.To, kColumns);
      if (frame == 5) {
        (void)set.Envelope(jump.From, jump.To, 2048);  // the statistics' columns
      }
      before.Add(f0);
    }
  }
  before.Report("before: the same jumps asked of the set on this thread (first 6 frames each)");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_logread parse|reopen|zoom|gz|window FILE [RUNS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const fs::path file = argv[2];
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  if (mode == "parse") {
    Parse(file, runs);
  } else if (mode == "reopen") {
    Reopen(file, runs);
  } else if (mode == "zoom") {
    Zoom(file, argc > 3 ? runs : 500);
  } else if (mode == "gz") {
    Gz(file, runs);
  } else if (mode == "window") {
    Window(file, argc > 3 ? runs : 60);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
