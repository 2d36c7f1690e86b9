#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "logread/LogSet.h"
#include "logread/PollStream.h"
#include "tests/logread/LogFiles.h"

namespace vx::logread {
namespace {

using namespace vx::logread::testing;
namespace fs = std::filesystem;

// 2026-12-01T00:00:00Z
constexpr int64_t kDec1 = 1796083200000;
constexpr int64_t kHour = 3600'000;

class LogSetTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const {
    return fs::path(dir_.path().toStdString()) / name;
  }
  TOpenOptions Options() const {
    TOpenOptions o;
    o.Index.CacheDir = Path("cache");
    return o;
  }
  std::vector<TPoll> All(const TLogSet& set) const {
    auto polls =
        set.Polls(std::numeric_limits<int64_t>::min() / 2, std::numeric_limits<int64_t>::max() / 2);
    EXPECT_TRUE(polls.Ok()) << (polls.Ok() ? "" : polls.Error().toStdString());
    return polls.Ok() ? *polls : std::vector<TPoll>{};
  }
  QTemporaryDir dir_;
};

bool Ascending(const std::vector<TPoll>& polls) {
  return std::is_sorted(polls.begin(), polls.end(),
                        [](const TPoll& a, const TPoll& b) { return a.InstantMs < b.InstantMs; });
}

// Each naming of rotations, plain and compressed: the newest file given, the others found, the
// polls read as one series in time order. Files that only look alike stay out.
TEST_F(LogSetTest, FindsRotationsInEveryNaming) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Older;  // oldest first; the given file holds the newest hour
  };
  const std::vector<TCase> cases = {
      {"numbered", {"s.csv.2", "s.csv.1"}},
      {"numbered gz", {"s.csv.3.gz", "s.csv.2.gz", "s.csv.1"}},
      {"dated", {"s.csv-20261201", "s.csv-20261202"}},
      {"dated gz", {"s.csv-20261201.gz", "s.csv-20261202.gz"}},
      {"mixed", {"s.csv-20261130.gz", "s.csv.2.gz", "s.csv.1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    int64_t t = kDec1;
    for (const std::string& name : c.Older) {
      const std::string text = Header() + Polls(t, 500, 7200);
      if (name.ends_with(".gz")) {
        WriteGz(root / name, text);
      } else {
        WriteFile(root / name, text);
      }
      t += kHour;
    }
    WriteFile(root / "s.csv", Header() + Polls(t, 500, 7200));
    WriteFile(root / "s.csv.bak", Header() + Polls(t + 10 * kHour, 500, 10));
    WriteFile(root / "s.csvx", Header() + Polls(t + 10 * kHour, 500, 10));
    TOpenOptions options;
    options.Index.CacheDir = root / "cache";
    auto set = TLogSet::Open({root / "s.csv"}, options);
    ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
    EXPECT_EQ(set->Files().size(), c.Older.size() + 1);
    const std::vector<TPoll> polls = All(*set);
    ASSERT_EQ(polls.size(), 7200 * (c.Older.size() + 1));
    EXPECT_TRUE(Ascending(polls));
    EXPECT_EQ(polls.front().InstantMs, kDec1);
    EXPECT_EQ(polls.back().InstantMs, t + 7199 * 500);
    EXPECT_EQ(set->Counts().Headers, c.Older.size() + 1);
  }
}

// A file that is no session log is refused with its name; a fragment or a bad line is not a
// reason to refuse.
TEST_F(LogSetTest, RefusesForeignFilesOnly) {
  struct TCase {
    const char* Name;
    std::string Text;
    bool Gz;
    bool Refused;
  };
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  const std::vector<TCase> cases = {
      {"other.csv", "Date;Time;RH\n1;2;3\n", false, true},
      {"binary.bin", binary, false, true},
      {"other.csv.gz", "a,b,c\n", true, true},
      {"noline.txt", std::string(70000, 'x'), false, true},
      {"empty.csv", "", false, false},
      {"header-only.csv", Header(), false, false},
      {"no-header.csv", Polls(kDec1, 500, 3), false, false},
      {"fragment-only.csv", "2026-12-01T01:00:00.000+01:0", false, false},
      {"crlf.csv",
       "time,rh_percent,temperature_c,dewpoint_c\r\n2026-12-01T01:00:00.000+01:00,1,2,3\r\n", false,
       false},
      {"bad-lines.csv", Header() + "junk\n" + Polls(kDec1, 500, 3), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Gz) {
      WriteGz(Path(c.Name), c.Text);
    } else {
      WriteFile(Path(c.Name), c.Text);
    }
    auto set = TLogSet::Open({Path(c.Name)}, Options());
    EXPECT_EQ(!set.Ok(), c.Refused);
    if (!set.Ok()) {
      EXPECT_NE(set.Error().toStdString().find(Path(c.Name).string()), std::string::npos)
          << set.Error().toStdString();
    }
  }
}

// The hour that repeats when summer time ends, a line out of order, a fragment at the end, a
// bad line: placed, counted, and the polls handed out in time order.
TEST_F(LogSetTest, PlacesPollsByInstant) {
  // 2026-10-25T00:00:00Z is 02:00 summer time; Berlin goes back to 02:00 at 01:00Z.
  const int64_t start = 1792882800000 - kHour;  // 2026-10-24T23:00:00Z, 01:00 summer time
  std::string text = Header() + Polls(start, 10'000, 1080);  // three hours, 02:00 twice
  const std::string late = Line(start + 1234, 1, 2, 3);      // written after its time
  text += late + "garbage line\n" + Polls(start + 1080 * 10'000, 10'000, 5);
  text += "2026-10-25T03:0";  // cut off while written
  WriteFile(Path("dst.csv"), text);
  auto set = TLogSet::Open({Path("dst.csv")}, Options());
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  const TReadCounts counts = set->Counts();
  EXPECT_EQ(counts.Records, 1086u);
  EXPECT_EQ(counts.OutOfOrder, 1u);
  EXPECT_EQ(counts.BadLines, 1u);
  EXPECT_EQ(counts.Fragments, 1u);
  const std::vector<TPoll> polls = All(*set);
  ASSERT_EQ(polls.size(), 1086u);
  EXPECT_TRUE(Ascending(polls));
  EXPECT_EQ(polls[1].InstantMs, start + 1234);
  // Ten-second steps throughout, also across the repeated hour.
  for (size_t i = 3; i < polls.size(); ++i) {
    ASSERT_EQ(polls[i].InstantMs - polls[i - 1].InstantMs, 10'000) << i;
  }
  // The fragment is read once it is complete.
  AppendFile(Path("dst.csv"), "0:50.000+01:00,1,2,3\n");
  auto changed = set->Refresh();
  ASSERT_TRUE(changed.Ok()) << changed.Error().toStdString();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(set->Counts().Fragments, 0u);
  EXPECT_EQ(All(*set).size(), 1087u);
}

// A file that is gone, its rotations still there: an error that names it, not a crash.
TEST_F(LogSetTest, MissingFileIsNamed) {
  WriteFile(Path("gone.csv.1"), Header() + Polls(kDec1, 500, 10));
  auto set = TLogSet::Open({Path("gone.csv")}, Options());
  ASSERT_FALSE(set.Ok());
  EXPECT_NE(set.Error().toStdString().find(Path("gone.csv").string()), std::string::npos);
}

// A line written hours after its time, in a file read in several blocks: the polls of its hour
// wait for it, and every poll comes out in time order.
TEST_F(LogSetTest, LateLineFarAwayIsPlacedInItsHour) {
  std::string text = Header() + Polls(kDec1, 500, 120'000);  // 5.6 MB, 16.7 hours
  text += Line(kDec1 + 250, 1, 2, 3);
  text += Polls(kDec1 + 120'000 * 500, 500, 10);
  WriteFile(Path("late.csv"), text);
  auto set = TLogSet::Open({Path("late.csv")}, Options());
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  EXPECT_EQ(set->Counts().OutOfOrder, 1u);
  const std::vector<TPoll> polls = All(*set);
  ASSERT_EQ(polls.size(), 120'011u);
  EXPECT_TRUE(Ascending(polls));
  EXPECT_EQ(polls[1].InstantMs, kDec1 + 250);
}

// A spike of one poll in a year of polls is in the envelope of the whole year, and the mean
// of a column is the mean of its polls.
TEST_F(LogSetTest, EnvelopeKeepsASinglePollSpike) {
  const int64_t year = 365 * 24 * kHour;
  const int64_t start = kDec1 - year;
  const int64_t step = 300'000;  // every five minutes: a year in a test's time
  const int count = static_cast<int>(year / step);
  std::string text = Header();
  const int spikeAt = count / 3 + 7;
  // Polls every 500 ms for the hour around the spike, so that its minute holds many polls.
  const int64_t spikeMs = start + step * spikeAt + 250'000;
  int polls = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t t = start + step * i;
    const int64_t stepHere = (t >= spikeMs - kHour / 2 && t < spikeMs + kHour / 2) ? 500 : step;
    for (int64_t u = t; u < t + step; u += stepHere, ++polls) {
      text += Line(u, u == spikeMs ? 99.5 : 50, 20, u == spikeMs + 500 ? -30 : 10);
    }
  }
  WriteFile(Path("year.csv"), text);
  auto set = TLogSet::Open({Path("year.csv")}, Options());
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  for (int columns : {1, 700, 1920}) {
    SCOPED_TRACE(columns);
    auto env = set->Envelope(start, start + year, columns);
    ASSERT_TRUE(env.Ok());
    ASSERT_EQ(env->size(), static_cast<size_t>(columns));
    uint64_t measured = 0;
    int spikes = 0, dips = 0;
    for (const TColumn& c : *env) {
      measured += c.Measured[0];
      if (c.Max[0] == 99.5) {
        ++spikes;
        EXPECT_LE(c.FromMs, spikeMs);
        EXPECT_GT(c.ToMs, spikeMs);
      }
      if (c.Min[2] == -30) ++dips;
      if (c.Measured[1] > 0) {
        EXPECT_DOUBLE_EQ(c.Mean[1], 20);
      }
    }
    EXPECT_EQ(measured, static_cast<uint64_t>(polls));
    EXPECT_EQ(spikes, 1);
    EXPECT_EQ(dips, 1);
  }
}

// A pause of the program and a run of polls without reply are gaps, in the summaries' envelope
// and in the polls' own envelope alike; steady polls are none.
TEST_F(LogSetTest, ShowsPausesAndEmptyPollsAsGaps) {
  // Two hours of polls every 500 ms; at 00:30 a pause of 10 s; at 01:30 a minute without reply.
  std::string text = Header();
  const int64_t pauseFrom = kDec1 + 30 * 60'000;
  const int64_t emptyFrom = kDec1 + 90 * 60'000;
  for (int64_t t = kDec1; t < kDec1 + 2 * kHour; t += 500) {
    if (t >= pauseFrom && t < pauseFrom + 10'000) continue;
    const bool empty = t >= emptyFrom && t < emptyFrom + 60'000;
    text += empty ? Line(t, kAbsent, kAbsent, kAbsent) : Line(t, 45, 21, 8);
  }
  WriteFile(Path("gaps.csv"), text);
  auto set = TLogSet::Open({Path("gaps.csv")}, Options());
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  // 60 columns of 2 minutes (summaries) and 240 of 30 s (the polls).
  for (int columns : {60, 240}) {
    SCOPED_TRACE(columns);
    auto env = set->Envelope(kDec1, kDec1 + 2 * kHour, columns);
    ASSERT_TRUE(env.Ok());
    for (const TColumn& c : *env) {
      const bool pauseEnds = c.FromMs <= pauseFrom + 10'000 && pauseFrom + 10'000 < c.ToMs;
      EXPECT_EQ(c.Gap, pauseEnds) << c.FromMs - kDec1;
      const bool allEmpty = c.FromMs >= emptyFrom && c.ToMs <= emptyFrom + 60'000;
      if (allEmpty) {
        EXPECT_EQ(c.Measured[0], 0u);
        EXPECT_EQ(c.EmptyPolls, c.Polls);
        EXPECT_TRUE(std::isnan(c.Mean[0]));
      } else {
        EXPECT_GT(c.Measured[0], 0u);
      }
    }
  }
  // Beyond the log: nothing measured, a gap; until the log grows there and is followed.
  const int64_t end = kDec1 + 2 * kHour;
  auto after = set->Envelope(end, end + 60'000, 120);
  ASSERT_TRUE(after.Ok());
  for (const TColumn& c : *after) EXPECT_TRUE(c.Gap && c.Polls == 0);
  AppendFile(Path("gaps.csv"), Polls(end, 500, 120));
  auto changed = set->Refresh();
  ASSERT_TRUE(changed.Ok() && *changed);
  after = set->Envelope(end, end + 60'000, 120);
  ASSERT_TRUE(after.Ok());
  for (const TColumn& c : *after) EXPECT_TRUE(!c.Gap && c.Polls == 1);
}

// Opening on a thread of its own: the progress reaches the file's size, and the set handed
// over is the one a direct open gives. A task dropped unfinished is cancelled and joined.
TEST_F(LogSetTest, OpensOnAThreadWithProgress) {
  WriteFile(Path("big.csv"), Header() + Polls(kDec1, 500, 400'000));  // 19 MB: several parts
  TOpenOptions options = Options();
  options.Index.CacheDir.clear();
  options.Index.Threads = 2;
  TOpenTask task({Path("big.csv")}, options);
  auto set = task.Take();
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  EXPECT_TRUE(task.Finished());
  EXPECT_EQ(task.Progress().BytesDone.load(), fs::file_size(Path("big.csv")));
  EXPECT_EQ(task.Progress().BytesTotal.load(), fs::file_size(Path("big.csv")));
  EXPECT_EQ(set->Counts().Records, 400'000u);
  auto direct = TLogSet::Open({Path("big.csv")}, options);
  ASSERT_TRUE(direct.Ok());
  auto a = set->Envelope(set->FirstMs(), set->LastMs() + 1, 333);
  auto b = direct->Envelope(set->FirstMs(), set->LastMs() + 1, 333);
  ASSERT_TRUE(a.Ok() && b.Ok());
  for (size_t i = 0; i < a->size(); ++i) {
    EXPECT_EQ((*a)[i].Polls, (*b)[i].Polls);
    EXPECT_EQ((*a)[i].Gap, (*b)[i].Gap) << i;
    EXPECT_EQ((*a)[i].Max[0], (*b)[i].Max[0]);
  }
  // No gap in steady polls, the join of the two threads' parts included.
  for (const TColumn& c : *a) EXPECT_FALSE(c.Gap);
  { TOpenTask dropped({Path("big.csv")}, options); }
}

// While a first open reads, what is read already is there to draw: held at a hand-over, the
// preview has the polls of the part read and gaps where the readers have not come yet; once
// read, it has every poll, as the set's summaries at its width. Plain on one reader and on two
// (the second starts mid-file), and .gz.
TEST_F(LogSetTest, APreviewHoldsThePartReadBeforeTheEnd) {
  constexpr int kPolls = 400'000;  // 18 MB: hand-overs every 4 MB
  const std::string text = Header() + Polls(kDec1, 500, kPolls);
  WriteFile(Path("big.csv"), text);
  WriteGz(Path("big.csv.gz"), text);
  const int64_t endMs = kDec1 + int64_t{500} * kPolls;
  struct TCase {
    const char* File;
    unsigned Threads;
  };
  for (const TCase& c : {TCase{"big.csv", 1}, TCase{"big.csv", 2}, TCase{"big.csv.gz", 1}}) {
    SCOPED_TRACE(std::string(c.File) + ", threads " + std::to_string(c.Threads));
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    TPreview preview([&] {
      std::unique_lock lock(mutex);
      if (release) return;
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
    });
    TProgress progress;
    progress.Preview = &preview;
    TOpenOptions options = Options();
    options.Index.CacheDir.clear();
    options.Index.Threads = c.Threads;
    options.FindRotations = false;
    std::optional<TResult<TLogSet>> opened;
    {
      std::jthread reader(
          [&] { opened.emplace(TLogSet::Open({Path(c.File)}, options, &progress)); });
      // Let the reader go however this block is left.
      struct TRelease {
        std::mutex& Mutex;
        std::condition_variable& Changed;
        bool& Release;
        ~TRelease() {
          {
            const std::lock_guard lock(Mutex);
            Release = true;
          }
          Changed.notify_all();
        }
      } letGo{mutex, changed, release};
      {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
      }
      EXPECT_LT(progress.BytesDone.load(), progress.BytesTotal.load()) << "read in part";
      int64_t first = 0;
      int64_t last = 0;
      ASSERT_TRUE(preview.Span(first, last));
      EXPECT_GE(first, kDec1);
      EXPECT_LT(last, endMs);
      const auto part = PreviewEnvelope(preview, kDec1, endMs, 200);
      const auto drawn = std::count_if(part.begin(), part.end(),
                                       [](const TColumn& column) { return column.Polls > 0; });
      EXPECT_GT(drawn, 0);
      EXPECT_LT(drawn, 200) << "the part not read yet is a gap";
    }
    ASSERT_TRUE(opened && opened->Ok()) << (opened ? opened->Error().toStdString() : "");
    const TLogSet& set = opened->Value();
    // Two days in columns of an hour (7.5 buckets of eight minutes each) and of 12 hours
    // (11.25 of 64 minutes), as the set's summaries at those widths; both end on a bucket's end.
    for (const int columns : {48, 4}) {
      const auto whole = PreviewEnvelope(preview, kDec1, kDec1 + 48 * kHour, columns);
      const auto summaries = set.Envelope(kDec1, kDec1 + 48 * kHour, columns);
      ASSERT_TRUE(summaries.Ok());
      uint64_t polls = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        polls += whole[i].Polls;
        EXPECT_EQ(whole[i].Polls, (*summaries)[i].Polls) << i;
        EXPECT_EQ(whole[i].Max[0], (*summaries)[i].Max[0]) << i;
        EXPECT_EQ(whole[i].Min[1], (*summaries)[i].Min[1]) << i;
      }
      EXPECT_EQ(polls, uint64_t{7200} * 48);
    }
  }
}

// One line of 128 MiB between polls, in plain text and in a .gz: one unreadable line, every poll
// around it read, on opening and when the polls are streamed, with no more memory than short
// lines take (the line is never kept).
TEST_F(LogSetTest, AnEndlessLineIsSkippedWithoutBeingKept) {
  const std::string head = Header() + Polls(kDec1, 500, 1000);
  const std::string tail = Polls(kDec1 + 1000 * 500, 500, 1000);
  const std::string chunk(1 << 20, 'x');
  for (const bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gz" : "plain");
    const fs::path file = Path(gz ? "long.csv.gz" : "long.csv");
    if (gz) {
      gzFile f = gzopen(file.c_str(), "wb1");
      ASSERT_NE(f, nullptr);
      gzwrite(f, head.data(), static_cast<unsigned>(head.size()));
      for (int i = 0; i < 128; ++i) gzwrite(f, chunk.data(), static_cast<unsigned>(chunk.size()));
      gzwrite(f, "\n", 1);
      gzwrite(f, tail.data(), static_cast<unsigned>(tail.size()));
      gzclose(f);
    } else {
      std::ofstream out(file, std::ios::binary);
      out << head;
      for (int i = 0; i < 128; ++i) out << chunk;
      out << "\n" << tail;
    }
    TOpenOptions options = Options();
    options.Index.Threads = 2;
    options.FindRotations = false;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    auto set = TLogSet::Open({file}, options);
    ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
    const std::vector<TPoll> polls = All(*set);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(set->Counts().BadLines, 1u);
    EXPECT_EQ(set->Counts().Records, 2000u);
    EXPECT_EQ(set->Counts().Fragments, 0u);
    ASSERT_EQ(polls.size(), 2000u);
    EXPECT_TRUE(Ascending(polls));
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks resident in its quarantine (256 MB by default): the
    // peak says nothing of what the reader keeps. The plain build checks it.
    (void)before;
    (void)after;
#else
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
#endif
  }
}

// A .gz of two members (files joined with cat) whose last trailer gives the size of a few
// lines only: the progress counts the compressed bytes read and ends at the file's size.
TEST_F(LogSetTest, GzProgressCountsTheCompressedBytes) {
  WriteGz(Path("a.gz"), Header() + Polls(kDec1, 500, 100'000));
  WriteGz(Path("b.gz"), Polls(kDec1 + 100'000 * 500, 500, 3));
  {
    std::ofstream out(Path("s.csv.gz"), std::ios::binary);
    out << std::ifstream(Path("a.gz"), std::ios::binary).rdbuf()
        << std::ifstream(Path("b.gz"), std::ios::binary).rdbuf();
  }
  TOpenOptions options = Options();
  options.FindRotations = false;
  TOpenTask task({Path("s.csv.gz")}, options);
  auto set = task.Take();
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  EXPECT_EQ(set->Counts().Records, 100'003u);
  EXPECT_EQ(task.Progress().BytesTotal.load(), fs::file_size(Path("s.csv.gz")));
  EXPECT_EQ(task.Progress().BytesDone.load(), fs::file_size(Path("s.csv.gz")));
}

// The same data in several files counts once: a rotation kept plain and compressed, a hard
// link, the same path twice, a copy beside the original. An instant two files hold with other
// values counts with the first file's values, and the conflict is counted.
TEST_F(LogSetTest, EachPollCountsOnce) {
  const std::string older = Header() + Polls(kDec1, 500, 2000);
  const std::string newer = Header() + Polls(kDec1 + kHour, 500, 2000);
  // The older polls with other humidities in every tenth line.
  std::string otherValues = Header();
  for (int i = 0; i < 2000; ++i) {
    const int64_t t = kDec1 + 500 * i;
    otherValues += Line(t, i % 10 == 0 ? 99 : 40 + (i % 200) * 0.125, 20 + (i % 50) * 0.25,
                        5 + (i % 10) * 0.5);
  }
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Files;  // name, text ("=NAME": a link)
    std::vector<std::string> Given;
    size_t Read;  // files read
    uint64_t Merged;
    uint64_t Conflicts;
    uint64_t Copied;  // polls of a file that repeats an earlier one whole
  };
  const std::vector<TCase> cases = {
      {"rotation kept plain and compressed",
       {{"s.csv.1", older}, {"s.csv.1.gz", older}, {"s.csv", newer}},
       {"s.csv"},
       3,
       2000,
       0,
       2000},
      {"hard link", {{"s.csv", older}, {"link.csv", "=s.csv"}}, {"s.csv", "link.csv"}, 1, 0, 0, 0},
      {"the same path twice", {{"s.csv", older}}, {"s.csv", "s.csv"}, 1, 0, 0, 0},
      {"a copy beside the original",
       {{"s.csv", older}, {"copy.csv", older}},
       {"s.csv", "copy.csv"},
       2,
       2000,
       0,
       2000},
      {"other values at the same instants",
       {{"s.csv", older}, {"other.csv", otherValues}},
       {"s.csv", "other.csv"},
       2,
       1800,
       200,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    for (const auto& [name, text] : c.Files) {
      if (text.starts_with("=")) {
        fs::create_hard_link(root / text.substr(1), root / name);
      } else if (name.ends_with(".gz")) {
        WriteGz(root / name, text);
      } else {
        WriteFile(root / name, text);
      }
    }
    std::vector<fs::path> given;
    for (const std::string& g : c.Given) given.push_back(root / g);
    TOpenOptions options;
    options.Index.CacheDir = root / "cache";
    auto set = TLogSet::Open(given, options);
    ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
    EXPECT_EQ(set->Files().size(), c.Read);
    std::vector<TPoll> polls;
    TMergeCounts merged;
    auto r = set->ForEachPoll(
        -kHour * 1'000'000, kHour * 1'000'000,
        [&](const TPoll& p) {
          polls.push_back(p);
          return true;
        },
        &merged);
    ASSERT_TRUE(r.Ok()) << r.Error().toStdString();
    const bool withNewer = c.Files.back().second == newer;
    ASSERT_EQ(polls.size(), withNewer ? 4000u : 2000u);
    EXPECT_TRUE(Ascending(polls));
    EXPECT_EQ(merged.Merged, c.Merged);
    EXPECT_EQ(merged.Conflicts, c.Conflicts);
    // The first file's values: never the other humidity.
    EXPECT_TRUE(
        std::none_of(polls.begin(), polls.end(), [](const TPoll& p) { return p.Value[0] == 99; }));
    for (size_t i = 1; i < polls.size(); ++i) {
      ASSERT_GT(polls[i].InstantMs, polls[i - 1].InstantMs) << "no instant twice, poll " << i;
    }
    // A whole copy is taken once in the counts and in the envelopes of the summaries and of
    // the polls too.
    EXPECT_EQ(set->CopiedPolls(), c.Copied);
    if (c.Copied > 0 || c.Read == 1) {
      EXPECT_EQ(set->Counts().Records, polls.size());
      for (const int64_t columnMs : {int64_t{3'600'000}, int64_t{30'000}}) {
        const int64_t span = set->LastMs() + 1 - set->FirstMs();
        const int columns = static_cast<int>(std::max<int64_t>(1, span / columnMs));
        auto env = set->Envelope(set->FirstMs(), set->LastMs() + 1, columns);
        ASSERT_TRUE(env.Ok());
        uint64_t inColumns = 0;
        for (const TColumn& column : *env) inColumns += column.Polls;
        EXPECT_EQ(inColumns, polls.size()) << "columns of " << columnMs << " ms";
      }
    }
  }
}

// Threads of this process now.
size_t ThreadsNow() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

// Allowed one core (as under `taskset -c 0`), a reader starts no thread beside the caller's: a
// first open reads in one part (one thread hands over to the preview), and the polls are
// streamed on the caller's thread.
TEST_F(LogSetTest, ReadsOnTheCoresItMayUse) {
  WriteFile(Path("big.csv"), Header() + Polls(kDec1, 500, 400'000));  // 19 MB
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int core = 0;
  while (!CPU_ISSET(core, &all)) ++core;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  struct TRestore {
    cpu_set_t Set;
    ~TRestore() { sched_setaffinity(0, sizeof Set, &Set); }
  } restore{all};
  std::mutex mutex;
  std::set<std::thread::id> readers;
  TPreview preview([&] {
    const std::lock_guard lock(mutex);
    readers.insert(std::this_thread::get_id());
  });
  TProgress progress;
  progress.Preview = &preview;
  TOpenOptions options = Options();
  options.FindRotations = false;
  auto set = TLogSet::Open({Path("big.csv")}, options, &progress);
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  EXPECT_EQ(set->Counts().Records, 400'000u);
  EXPECT_EQ(readers.size(), 1u) << "threads that read a part";
  const size_t before = ThreadsNow();
  size_t most = before;
  size_t seen = 0;
  auto r = StreamFile(set->Files().front(), kDec1, kDec1 + 400'000 * 500, [&](const TPoll&) {
    if (++seen % 50'000 == 0) most = std::max(most, ThreadsNow());
    return true;
  });
  ASSERT_TRUE(r.Ok()) << r.Error().toStdString();
  EXPECT_EQ(seen, 400'000u);
  EXPECT_EQ(most, before) << "threads while streaming";
}

// Two logs given together that overlap in time (two programs on one probe, a copy taken while
// the other ran): their polls come out in time order, and a view zoomed to under a minute a
// column holds every poll of both.
TEST_F(LogSetTest, OverlappingLogsComeOutInTimeOrder) {
  WriteFile(Path("a.csv"), Header() + Polls(kDec1, 1000, 7200));        // whole seconds
  WriteFile(Path("b.csv"), Header() + Polls(kDec1 + 500, 1000, 7200));  // the half seconds
  TOpenOptions options = Options();
  options.FindRotations = false;
  auto set = TLogSet::Open({Path("a.csv"), Path("b.csv")}, options);
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  const std::vector<TPoll> polls = All(*set);
  ASSERT_EQ(polls.size(), 14'400u);
  EXPECT_TRUE(Ascending(polls));
  // A minute in the middle, in columns of a second: two polls each, from the polls themselves.
  const int64_t from = kDec1 + 30 * 60'000;
  auto env = set->Envelope(from, from + 60'000, 60);
  ASSERT_TRUE(env.Ok()) << env.Error().toStdString();
  for (const TColumn& c : *env) EXPECT_EQ(c.Polls, 2u) << c.FromMs - from;
  std::vector<TPoll> kept;
  EXPECT_TRUE(set->KeptPolls(from, from + 60'000, kept));
  EXPECT_EQ(kept.size(), 120u);
  auto zoomed = set->Polls(from, from + 60'000);
  ASSERT_TRUE(zoomed.Ok());
  EXPECT_EQ(zoomed->size(), 120u);
}

// A log followed while it grows, refreshed after every few polls: one summary bucket a minute
// however often it is refreshed, the same summaries as an open from scratch.
TEST_F(LogSetTest, FollowingKeepsOneBucketAMinute) {
  WriteFile(Path("f.csv"), Header() + Polls(kDec1, 500, 10));
  TOpenOptions options = Options();
  options.FindRotations = false;
  auto set = TLogSet::Open({Path("f.csv")}, options);
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  for (int i = 10; i < 1200; i += 5) {  // ten minutes, five polls at a time
    AppendFile(Path("f.csv"), Polls(kDec1 + 500 * i, 500, 5));
    auto changed = set->Refresh();
    ASSERT_TRUE(changed.Ok() && *changed) << i;
  }
  const auto& base = set->Files().front().Summary().Base();
  EXPECT_EQ(base.size(), 10u);
  uint64_t polls = 0;
  for (const TBucket& b : base) {
    EXPECT_EQ(b.Polls, 120u);
    polls += b.Polls;
  }
  EXPECT_EQ(polls, 1200u);
  options.Index.CacheDir.clear();
  auto scratch = TLogSet::Open({Path("f.csv")}, options);
  ASSERT_TRUE(scratch.Ok());
  EXPECT_EQ(scratch->Files().front().Summary().Base().size(), base.size());
  EXPECT_EQ(set->Files().front().Summary().Level(1).size(),
            scratch->Files().front().Summary().Level(1).size());
}

// A .gz that is whole reports no cut-off line; one cut short (a copy interrupted, a disk
// full) reports one, wherever it was cut.
TEST_F(LogSetTest, ACutGzReportsItsCutLine) {
  const std::string text = Header() + Polls(kDec1, 500, 20'000);
  WriteGz(Path("whole.csv.gz"), text);
  std::string gz;
  {
    std::ifstream in(Path("whole.csv.gz"), std::ios::binary);
    gz.assign(std::istreambuf_iterator<char>(in), {});
  }
  TOpenOptions options = Options();
  options.FindRotations = false;
  auto whole = TLogSet::Open({Path("whole.csv.gz")}, options);
  ASSERT_TRUE(whole.Ok()) << whole.Error().toStdString();
  EXPECT_EQ(whole->Counts().Fragments, 0u);
  EXPECT_EQ(whole->Counts().Records, 20'000u);
  for (const size_t keep : {gz.size() / 2, gz.size() * 9 / 10, gz.size() - 9}) {
    SCOPED_TRACE(keep);
    const fs::path cut = Path("cut" + std::to_string(keep) + ".csv.gz");
    WriteFile(cut, gz.substr(0, keep));
    for (const TIndexOrigin origin : {TIndexOrigin::Built, TIndexOrigin::Reused}) {
      auto set = TLogSet::Open({cut}, options);
      ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
      EXPECT_EQ(set->Files().front().Origin(), origin);
      EXPECT_EQ(set->Counts().Fragments, 1u);
      EXPECT_LT(set->Counts().Records, 20'000u + (keep == gz.size() - 9 ? 1 : 0));
    }
  }
  auto again = TLogSet::Open({Path("whole.csv.gz")}, options);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(again->Files().front().Origin(), TIndexOrigin::Reused);
  EXPECT_EQ(again->Counts().Fragments, 0u);
}

// A rotation that appears beside files that did not change (a .2.gz copied back, an old log
// restored) joins the set at the next refresh.
TEST_F(LogSetTest, ARotationThatAppearsJoinsAtTheNextRefresh) {
  WriteFile(Path("s.csv.1"), Header() + Polls(kDec1 + kHour, 500, 7200));
  WriteFile(Path("s.csv"), Header() + Polls(kDec1 + 2 * kHour, 500, 7200));
  auto set = TLogSet::Open({Path("s.csv")}, Options());
  ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
  ASSERT_EQ(set->Files().size(), 2u);
  WriteGz(Path("s.csv.2.gz"), Header() + Polls(kDec1, 500, 7200));
  auto changed = set->Refresh();
  ASSERT_TRUE(changed.Ok()) << changed.Error().toStdString();
  EXPECT_TRUE(*changed);
  EXPECT_EQ(set->Files().size(), 3u);
  EXPECT_EQ(set->FirstMs(), kDec1);
  const std::vector<TPoll> polls = All(*set);
  EXPECT_EQ(polls.size(), 3u * 7200);
  EXPECT_TRUE(Ascending(polls));
}

}  // namespace
}  // namespace vx::logread
