#include <gtest/gtest.h>
#include <malloc.h>

#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "logread/PollStream.h"
#include "tests/logread/LogFiles.h"

namespace vx::logread {
namespace {

using namespace vx::logread::testing;
namespace fs = std::filesystem;

constexpr int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z
constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kAll = std::numeric_limits<int64_t>::max() / 2;

// A log written line by line, with the polls it holds in file order.
struct TWrittenLog {
  std::string Text = Header();
  std::vector<TPoll> Polls;

  void Poll(int64_t t, double rh, double temperature, double dp) {
    Text += Line(t, rh, temperature, dp);
    TPoll p;
    p.InstantMs = t;
    p.Value[0] = rh;
    p.Value[1] = temperature;
    p.Value[2] = dp;
    Polls.push_back(p);
  }
  void Steady(int64_t from, int64_t stepMs, int count) {
    for (int i = 0; i < count; ++i) {
      Poll(from + stepMs * i, 40 + (i % 97) * 0.25, 20 + (i % 13) * 0.5, 5 + (i % 7) * 0.125);
    }
  }

  // What a reader must hand out: the polls in [fromMs, toMs) by instant, equal ones in file order.
  std::vector<TPoll> Expected(int64_t fromMs, int64_t toMs) const {
    std::vector<TPoll> out;
    std::copy_if(Polls.begin(), Polls.end(), std::back_inserter(out),
                 [&](const TPoll& p) { return p.InstantMs >= fromMs && p.InstantMs < toMs; });
    std::stable_sort(out.begin(), out.end(),
                     [](const TPoll& a, const TPoll& b) { return a.InstantMs < b.InstantMs; });
    return out;
  }
};

// Three and a half hours every 10 s with what a real log meets: a line written two hours after
// its time, lines a little late, two polls of the same instant, an empty poll, a pause of the
// program across a whole hour, a header after a restart, a bad line and a line cut off at the end.
TWrittenLog MixedLog() {
  TWrittenLog log;
  log.Steady(kDec1, 10'000, 360);                              // 00:00 to 01:00
  log.Poll(kDec1 + 3 * kMinute + 2'500, 1, 2, 3);              // a little late
  log.Poll(kDec1 + 3 * kMinute + 2'500, 4, 5, 6);              // the same instant again
  log.Poll(kDec1 + kHour + 5'000, kAbsent, kAbsent, kAbsent);  // empty
  log.Steady(kDec1 + kHour + 10'000, 10'000, 300);             // to 01:50
  log.Text += "garbage line\n";
  log.Text += Header();                        // restarted after a pause
  log.Steady(kDec1 + 3 * kHour, 10'000, 200);  // 03:00 to 03:33, 02:00 left out
  log.Poll(kDec1 + 20 * kMinute, 7, 8, 9);     // written hours late
  log.Poll(kDec1 + 30 * kMinute, 12, 13, 14);  // two more, tying with a poll of their own hour
  log.Poll(kDec1 + 30 * kMinute, 15, 16, 17);
  log.Poll(kDec1 + 3 * kHour + 10'000, 10, 11, kAbsent);  // ties with a poll before it
  log.Steady(kDec1 + 3 * kHour + 2'000'000, 10'000, 40);
  log.Text += "2026-12-01T04:4";  // cut off while written
  return log;
}

class PollStream : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const {
    return fs::path(dir_.path().toStdString()) / name;
  }
  TFileIndex Index(const fs::path& p) const {
    auto index = TFileIndex::Open(p, TIndexOptions{});
    EXPECT_TRUE(index.Ok()) << (index.Ok() ? "" : index.Error().toStdString());
    return std::move(*index);
  }
  QTemporaryDir dir_;
};

void ExpectSame(const std::vector<TPoll>& got, const std::vector<TPoll>& want,
                const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].InstantMs, want[i].InstantMs) << what << ", poll " << i;
    // Bit for bit, absent values included.
    for (int q = 0; q < kQuantities; ++q) {
      ASSERT_EQ(std::bit_cast<uint64_t>(got[i].Value[q]), std::bit_cast<uint64_t>(want[i].Value[q]))
          << what << ", poll " << i << ", quantity " << q;
    }
  }
}

TResult<std::vector<TPoll>> Stream(const TFileIndex& file, int64_t fromMs, int64_t toMs,
                                   const TStreamOptions& options) {
  std::vector<TPoll> polls;
  auto r = StreamFile(
      file, fromMs, toMs,
      [&](const TPoll& p) {
        polls.push_back(p);
        return true;
      },
      options);
  if (!r) return TError{r.Error()};
  EXPECT_TRUE(*r);
  return polls;
}

// Blocks from a byte (every line crosses edges) to larger than the file, one block in flight
// or many, two and three threads: the same sequence as the single reader, and as the log says.
TEST_F(PollStream, BlocksGiveTheSingleReadersSequence) {
  const TWrittenLog log = MixedLog();
  WriteFile(Path("mixed.csv"), log.Text);
  const TFileIndex file = Index(Path("mixed.csv"));
  ASSERT_EQ(file.Counts().OutOfOrder, 6u);
  struct TRange {
    int64_t From, To;
  };
  const TRange ranges[] = {
      {-kAll, kAll},
      {kDec1 + 3 * kMinute + 2'500, kDec1 + 3 * kHour + 10'001},  // from a tie, to a tie
      {kDec1 + 40 * kMinute + 250, kDec1 + 3 * kHour + 33 * kMinute},
  };
  struct TCase {
    unsigned Threads;
    size_t BlockBytes;
    size_t InFlightBytes;
  };
  const TCase cases[] = {
      {2, 1, 1},     {2, 7, 64},      {3, 46, 46 * 3}, {2, 47, 1 << 20},     {3, 48, 48},
      {2, 100, 300}, {3, 1000, 1000}, {2, 4096, 8192}, {2, 30'000, 1 << 20},
  };
  for (const TRange& range : ranges) {
    const std::vector<TPoll> want = log.Expected(range.From, range.To);
    ASSERT_GT(want.size(), 500u);
    auto single = Stream(file, range.From, range.To, TStreamOptions{1});
    ASSERT_TRUE(single.Ok()) << single.Error().toStdString();
    ExpectSame(*single, want, "single reader");
    for (const TCase& c : cases) {
      const std::string what = "threads " + std::to_string(c.Threads) + ", blocks of " +
                               std::to_string(c.BlockBytes) + ", " +
                               std::to_string(c.InFlightBytes) + " in flight, from " +
                               std::to_string(range.From - kDec1);
      auto blocks = Stream(file, range.From, range.To,
                           TStreamOptions{c.Threads, c.BlockBytes, c.InFlightBytes});
      ASSERT_TRUE(blocks.Ok()) << what << ": " << blocks.Error().toStdString();
      ExpectSame(*blocks, *single, what);
    }
  }
}

// `visit` says stop: nothing more is handed out, the threads end, and the polls handed out are
// the first ones of the sequence.
TEST_F(PollStream, StopsWhenAsked) {
  const TWrittenLog log = MixedLog();
  WriteFile(Path("mixed.csv"), log.Text);
  const TFileIndex file = Index(Path("mixed.csv"));
  const std::vector<TPoll> want = log.Expected(-kAll, kAll);
  const size_t stops[] = {1, 361, want.size() / 2, want.size()};
  const TStreamOptions options[] = {{1}, {2, 64, 256}, {3, 2048, 1 << 20}};
  for (const TStreamOptions& o : options) {
    for (const size_t stop : stops) {
      const std::string what =
          "threads " + std::to_string(o.Threads) + ", stop after " + std::to_string(stop);
      std::vector<TPoll> got;
      auto r = StreamFile(
          file, -kAll, kAll,
          [&](const TPoll& p) {
            got.push_back(p);
            return got.size() < stop;
          },
          o);
      ASSERT_TRUE(r.Ok()) << what << ": " << r.Error().toStdString();
      EXPECT_FALSE(*r) << what;
      ExpectSame(got, std::vector<TPoll>(want.begin(), want.begin() + static_cast<ptrdiff_t>(stop)),
                 what);
    }
  }
}

// One reader of a long range (a .gz is read so) holds the hours not yet handed out, not every
// poll it has read: 600 000 polls are 19 MB, which the heap must not hold on top of its buffers.
TEST_F(PollStream, TheSingleReaderKeepsOnlyWhatIsNotHandedOut) {
  TWrittenLog log;
  log.Steady(kDec1, 500, 600'000);
  WriteFile(Path("long.csv"), log.Text);
  log.Text.clear();
  log.Text.shrink_to_fit();
  const TFileIndex file = Index(Path("long.csv"));
  // In use on the heap, the blocks mapped apart (large vectors) included.
  const auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const size_t before = inUse();
  size_t most = before;
  size_t seen = 0;
  auto r = StreamFile(
      file, -kAll, kAll,
      [&](const TPoll&) {
        if (++seen % 4096 == 0) most = std::max(most, inUse());
        return true;
      },
      TStreamOptions{1});
  ASSERT_TRUE(r.Ok()) << r.Error().toStdString();
  EXPECT_EQ(seen, 600'000U);
  // Its buffers take about 21 MB here whatever the range; every poll kept would add 19 MB more.
  EXPECT_LT(most - before, size_t{30} << 20) << "bytes held while streaming";
}

// The file became shorter after its index was made: an error naming it, on both roads.
TEST_F(PollStream, FileThatBecameShorterIsAnError) {
  TWrittenLog log;
  log.Steady(kDec1, 500, 20'000);
  WriteFile(Path("short.csv"), log.Text);
  const TFileIndex file = Index(Path("short.csv"));
  fs::resize_file(Path("short.csv"), log.Text.size() / 3);
  const TStreamOptions options[] = {{1}, {2, 4096, 16384}, {2, 64 << 10, 1 << 20}};
  for (const TStreamOptions& o : options) {
    size_t handedOut = 0;
    auto r = StreamFile(
        file, -kAll, kAll,
        [&](const TPoll&) {
          ++handedOut;
          return true;
        },
        o);
    ASSERT_FALSE(r.Ok()) << "threads " << o.Threads;
    EXPECT_NE(r.Error().toStdString().find("short.csv became shorter"), std::string::npos)
        << r.Error().toStdString();
    EXPECT_LT(handedOut, log.Polls.size() / 3);
  }
}

// A log in reverse or shuffled order: every hour is complete only at the end of the file, and
// the polls come out in time order holding memory of the order of the polls themselves (about
// 10 MB here), not of one copy per hour handed out (400 MB).
TEST_F(PollStream, DisorderCostsNoMoreMemoryThanThePolls) {
  TWrittenLog ordered;
  ordered.Steady(kDec1, 1000, 300'000);  // 83 hours
  std::vector<size_t> reversed(ordered.Polls.size());
  for (size_t i = 0; i < reversed.size(); ++i) reversed[i] = reversed.size() - 1 - i;
  std::vector<size_t> shuffled(ordered.Polls.size());
  for (size_t i = 0; i < shuffled.size(); ++i) shuffled[i] = (i * 7919) % shuffled.size();
  const auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  struct TCase {
    const char* Name;
    const std::vector<size_t>* Order;
  };
  for (const TCase& c : {TCase{"reversed", &reversed}, TCase{"shuffled", &shuffled}}) {
    TWrittenLog log;
    for (const size_t i : *c.Order) {
      const TPoll& p = ordered.Polls[i];
      log.Poll(p.InstantMs, p.Value[0], p.Value[1], p.Value[2]);
    }
    WriteFile(Path("disorder.csv"), log.Text);
    const std::vector<TPoll> want = log.Expected(-kAll, kAll);
    log = TWrittenLog{};
    const TFileIndex file = Index(Path("disorder.csv"));
    // One bucket a minute, as in order.
    ASSERT_EQ(file.Summary().Base().size(), 5000u) << c.Name;
    for (const TBucket& b : file.Summary().Base()) ASSERT_EQ(b.Polls, 60u) << c.Name;
    for (const TStreamOptions& o : {TStreamOptions{1}, TStreamOptions{2, 64 << 10, 1 << 20}}) {
      const std::string what = std::string(c.Name) + ", threads " + std::to_string(o.Threads);
      const size_t before = inUse();
      size_t most = before;
      size_t at = 0;
      bool same = true;
      auto r = StreamFile(
          file, -kAll, kAll,
          [&](const TPoll& p) {
            if (at % 4096 == 0) most = std::max(most, inUse());
            same = same && at < want.size() && p.InstantMs == want[at].InstantMs &&
                   p.Value[0] == want[at].Value[0];
            ++at;
            return true;
          },
          o);
      ASSERT_TRUE(r.Ok()) << what << ": " << r.Error().toStdString();
      EXPECT_EQ(at, want.size()) << what;
      EXPECT_TRUE(same) << what;
      EXPECT_LT(most - before, size_t{48} << 20) << what << ": bytes held while streaming";
    }
  }
}

}  // namespace
}  // namespace vx::logread
