#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "logread/FileIndex.h"
#include "logread/LogSet.h"
#include "tests/logread/LogFiles.h"

namespace vx::logread {
namespace {

using namespace vx::logread::testing;
namespace fs = std::filesystem;

constexpr int64_t kDec1 = 1796083200000;  // 2026-12-01T00:00:00Z
constexpr int kPolls = 4000;              // 200 KB: more than the 64 KiB that name the index

class FileIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.CacheDir = Path("cache");
    WriteFile(Path("s.csv"), Header() + Polls(kDec1, 500, kPolls));
  }
  fs::path Path(const std::string& name) const {
    return fs::path(dir_.path().toStdString()) / name;
  }
  TFileIndex Open(const std::string& name) {
    auto index = TFileIndex::Open(Path(name), options_);
    EXPECT_TRUE(index.Ok()) << (index.Ok() ? "" : index.Error().toStdString());
    return std::move(*index);
  }
  std::vector<fs::path> CacheFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(Path("cache"))) out.push_back(e.path());
    return out;
  }
  QTemporaryDir dir_;
  TIndexOptions options_;
};

// Totals of a summary, to compare an index with a reading from scratch.
struct TTotals {
  uint64_t Polls = 0;
  double Sum = 0;
  uint32_t MaxStep = 0;
  bool operator==(const TTotals&) const = default;
};

TTotals Totals(const TFileIndex& index) {
  TTotals t;
  for (const TBucket& b : index.Summary().Base()) {
    t.Polls += b.Polls;
    t.Sum += b.Sum[0];
    t.MaxStep = std::max(t.MaxStep, b.MaxStepMs);
  }
  return t;
}

TEST_F(FileIndexTest, ReopenUsesTheIndexAndARenameKeepsIt) {
  const TFileIndex first = Open("s.csv");
  EXPECT_EQ(first.Origin(), TIndexOrigin::Built);
  ASSERT_EQ(CacheFiles().size(), 1u);
  const TFileIndex again = Open("s.csv");
  EXPECT_EQ(again.Origin(), TIndexOrigin::Reused);
  EXPECT_EQ(Totals(again), Totals(first));
  EXPECT_EQ(again.Counts().Records, static_cast<uint64_t>(kPolls));
  fs::rename(Path("s.csv"), Path("s.csv.1"));
  const TFileIndex renamed = Open("s.csv.1");
  EXPECT_EQ(renamed.Origin(), TIndexOrigin::Reused);
  EXPECT_EQ(Totals(renamed), Totals(first));
  EXPECT_EQ(CacheFiles().size(), 1u);
}

// A grown file extends its index, the pause between the old and the new polls included.
TEST_F(FileIndexTest, GrowthExtendsTheIndex) {
  (void)Open("s.csv");
  AppendFile(Path("s.csv"), Polls(kDec1 + kPolls * 500 + 9'500, 500, 100));
  const TFileIndex grown = Open("s.csv");
  EXPECT_EQ(grown.Origin(), TIndexOrigin::Extended);
  EXPECT_EQ(grown.Counts().Records, static_cast<uint64_t>(kPolls + 100));
  TIndexOptions none;
  auto scratch = TFileIndex::Open(Path("s.csv"), none);
  ASSERT_TRUE(scratch.Ok());
  EXPECT_EQ(Totals(grown), Totals(*scratch));
  EXPECT_EQ(Totals(grown).MaxStep, 10'000u);
  EXPECT_EQ(Open("s.csv").Origin(), TIndexOrigin::Reused);
}

// A file that no longer holds what was indexed is read again: shorter than the index, or with
// other lines where the last indexed line stood.
TEST_F(FileIndexTest, ChangedFileIsReadAgain) {
  struct TCase {
    const char* Name;
    std::string Text;
  };
  const std::string head = Header() + Polls(kDec1, 500, kPolls / 2);
  const std::vector<TCase> cases = {
      {"truncated", head},
      {"rewritten tail", head + Polls(kDec1 + kPolls * 250 + 3, 500, kPolls / 2 + 10)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(Path("s.csv"), Header() + Polls(kDec1, 500, kPolls));
    (void)Open("s.csv");
    WriteFile(Path("s.csv"), c.Text);
    const TFileIndex index = Open("s.csv");
    EXPECT_EQ(index.Origin(), TIndexOrigin::Built);
    TIndexOptions none;
    auto scratch = TFileIndex::Open(Path("s.csv"), none);
    ASSERT_TRUE(scratch.Ok());
    EXPECT_EQ(Totals(index), Totals(*scratch));
  }
}

// A damaged or foreign index is rebuilt, never trusted.
TEST_F(FileIndexTest, DamagedIndexIsRebuilt) {
  const TFileIndex first = Open("s.csv");
  const fs::path& cache = first.CacheFile();
  std::string good;
  {
    std::ifstream in(cache, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 200u);
  struct TCase {
    const char* Name;
    std::string Bytes;
  };
  std::string flipped = good;
  flipped[good.size() / 2] ^= 0x10;
  std::string shorter = good.substr(0, good.size() - 9);
  std::string version = good;
  version[8] = 9;  // another version of the format
  const std::vector<TCase> cases = {
      {"a byte flipped", flipped},         {"cut short", shorter},
      {"other version", version},          {"empty", ""},
      {"foreign", std::string(4096, 'x')},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(cache, c.Bytes);
    const TFileIndex index = Open("s.csv");
    EXPECT_EQ(index.Origin(), TIndexOrigin::Built);
    EXPECT_EQ(Totals(index), Totals(first));
    EXPECT_EQ(Open("s.csv").Origin(), TIndexOrigin::Reused);  // written again whole
  }
}

// A .gz keeps access points: a late range is inflated from the point before it, also when the
// points come from the index; the bytes are those of the file.
TEST_F(FileIndexTest, GzAccessPointsReadLateRanges) {
  std::string text = Header() + Polls(kDec1, 500, 40'000);  // about 2 MB
  // Two members, as `cat a.gz b.gz` makes them.
  WriteGz(Path("a.gz"), text.substr(0, text.size() / 3));
  WriteGz(Path("b.gz"), text.substr(text.size() / 3));
  {
    std::ofstream out(Path("s.csv.1.gz"), std::ios::binary);
    out << std::ifstream(Path("a.gz"), std::ios::binary).rdbuf()
        << std::ifstream(Path("b.gz"), std::ios::binary).rdbuf();
  }
  options_.GzSpacing = 64 << 10;
  for (TIndexOrigin origin : {TIndexOrigin::Built, TIndexOrigin::Reused}) {
    const TFileIndex index = Open("s.csv.1.gz");
    EXPECT_EQ(index.Origin(), origin);
    EXPECT_EQ(index.Counts().Records, 40'000u);
    EXPECT_EQ(index.DataLength(), text.size());
    for (uint64_t from :
         {uint64_t{0}, uint64_t{70'000}, text.size() / 3 - 10, text.size() - 5000}) {
      SCOPED_TRACE(from);
      std::string got;
      auto r = index.ReadRange(from, from + 3000, [&](const char* d, size_t n) {
        got.append(d, n);
        return true;
      });
      ASSERT_TRUE(r.Ok()) << r.Error().toStdString();
      EXPECT_EQ(got, text.substr(from, 3000));
    }
  }
}

// The index stays small beside its log, plain or compressed.
TEST_F(FileIndexTest, IndexIsATenthOfTheLogAtMost) {
  const std::string day = Header() + Polls(kDec1, 500, 172'800);
  WriteFile(Path("day.csv"), day);
  WriteGz(Path("day.csv.1.gz"), day);
  for (const char* name : {"day.csv", "day.csv.1.gz"}) {
    SCOPED_TRACE(name);
    const TFileIndex index = Open(name);
    EXPECT_LE(fs::file_size(index.CacheFile()) * 10, fs::file_size(Path(name)));
    EXPECT_EQ(Open(name).Origin(), TIndexOrigin::Reused);
  }
}

}  // namespace
}  // namespace vx::logread
