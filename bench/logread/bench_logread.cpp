// Speed and memory of the log reader, each figure beside `cat` or `zcat` of the same file taken
// in turns with it (the machine is shared and its speed drifts; the ratio is taken pair by pair).
//
//   bench_logread parse FILE [RUNS]   first open without an index: MB/s, per core, against cat
//   bench_logread reopen FILE [RUNS]  open from the index to the first full envelope; memory
//   bench_logread zoom FILE [FRAMES]  envelopes of random ranges (zoom and pan) from the index
//   bench_logread gz FILE.gz [RUNS]   first open of a .gz against zcat

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_logread parse|reopen|zoom|gz FILE [RUNS]\n");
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
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
