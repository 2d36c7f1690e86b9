#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Sets an environment variable for the scope, or unsets it (nullopt), and puts it back after.
class TEnv {
 public:
  TEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~TEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  TEnv(const TEnv&) = delete;
  TEnv& operator=(const TEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The cache is the user's own: from XDG_CACHE_HOME or HOME when they are absolute, else none
// (no shared folder every user can make first).
TEST(CacheDirTest, ComesFromTheUsersOwnFoldersOnly) {
  struct TCase {
    std::optional<std::string> Xdg;
    std::optional<std::string> Home;
    std::string Expected;
  };
  const std::vector<TCase> cases = {
      {"/x/cache", "/home/u", "/x/cache/velmorixhc2"},
      {std::nullopt, "/home/u", "/home/u/.cache/velmorixhc2"},
      {"relative", "/home/u", "/home/u/.cache/velmorixhc2"},
      {std::nullopt, std::nullopt, ""},
      {"", "", ""},
      {"relative", "also-relative", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Xdg.value_or("(unset)") + " " + c.Home.value_or("(unset)"));
    TEnv xdg("XDG_CACHE_HOME", c.Xdg);
    TEnv home("HOME", c.Home);
    EXPECT_EQ(DefaultCacheDir().string(), c.Expected);
  }
}

// A cache folder that another user owns or may write to is not used: the set is read without
// an index, and nothing is written there.
TEST_F(FileIndexTest, CacheFolderOthersCanWriteIsNotUsed) {
  struct TCase {
    const char* Name;
    mode_t Mode;
    uid_t Owner;
  };
  const uid_t me = ::geteuid();
  std::vector<TCase> cases = {
      {"world-writable", 0777, me},
      {"group-writable", 0770, me},
      {"own, sticky and world-writable", 01777, me},
  };
  if (me == 0) cases.push_back({"another user's", 0700, 65534});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = Path(std::string("cache-") + std::to_string(c.Mode));
    fs::create_directory(dir);
    ASSERT_EQ(::chmod(dir.c_str(), c.Mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
    TOpenOptions options;
    options.Index.CacheDir = dir;
    for (int open = 0; open < 2; ++open) {
      auto set = TLogSet::Open({Path("s.csv")}, options);
      ASSERT_TRUE(set.Ok()) << set.Error().toStdString();
      EXPECT_EQ(set->Counts().Records, static_cast<uint64_t>(kPolls));
      EXPECT_EQ(set->Files().front().Origin(), TIndexOrigin::Built);
      TIndexOptions direct;
      direct.CacheDir = dir;
      auto alone = TFileIndex::Open(Path("s.csv"), direct);
      ASSERT_TRUE(alone.Ok());
      EXPECT_EQ(alone->Origin(), TIndexOrigin::Built);
    }
    EXPECT_TRUE(fs::is_empty(dir));
  }
  // The folder is made for the user alone when it is missing.
  const fs::path fresh = Path("parent/fresh");
  options_.CacheDir = fresh;
  (void)Open("s.csv");
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Open("s.csv").Origin(), TIndexOrigin::Reused);
}

// Saving the index never writes through a name someone laid beforehand: a link where the old
// temporary name would be leaves its target as it was.
TEST_F(FileIndexTest, SavingFollowsNoPlantedLink) {
  const fs::path cacheFile = Open("s.csv").CacheFile();
  fs::remove(cacheFile);
  const fs::path victim = Path("victim");
  WriteFile(victim, "precious\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  // Links at every name a writer of this process could pick by its pid, and at the index's own.
  for (const std::string& suffix :
       std::vector<std::string>{".tmp" + std::to_string(::getpid()), ".tmp", ".new", ".XXXXXX"}) {
    fs::create_symlink(victim, cacheFile.string() + suffix);
  }
  const TFileIndex built = Open("s.csv");
  EXPECT_EQ(built.Origin(), TIndexOrigin::Built);
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cacheFile)));
  EXPECT_EQ(Open("s.csv").Origin(), TIndexOrigin::Reused);
}

// An index far larger than its log can have is refused by its size, before it is read: a
// gigabyte of index beside a 200 KB log costs neither memory nor time.
TEST_F(FileIndexTest, OversizedIndexIsRefusedBeforeItIsRead) {
  const TFileIndex first = Open("s.csv");
  ASSERT_EQ(::truncate(first.CacheFile().c_str(), off_t{1} << 30), 0);  // sparse: no disk used
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  const auto t0 = std::chrono::steady_clock::now();
  const TFileIndex index = Open("s.csv");
  const auto took = std::chrono::steady_clock::now() - t0;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_EQ(index.Origin(), TIndexOrigin::Built);
  EXPECT_EQ(Totals(index), Totals(first));
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kB more at the peak";
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(Open("s.csv").Origin(), TIndexOrigin::Reused);  // written again at its own size
}

// A log edited in place at the same length, past the first 64 KiB and before its last line,
// is read again: on opening, and when a followed set is refreshed.
TEST_F(FileIndexTest, EditInPlaceAtTheSameLengthIsReadAgain) {
  const std::string text = Header() + Polls(kDec1, 500, kPolls);
  const size_t at = text.find('\n', 120'000) + 1;  // a line past the first 64 KiB
  const size_t comma = text.find(',', at);
  std::string edited = text;
  edited.replace(comma + 1, 2, "99");  // humidity 4x.xxx becomes 99.xxx
  ASSERT_EQ(edited.size(), text.size());
  auto edit = [&] {
    const auto before = fs::last_write_time(Path("s.csv"));
    {
      std::fstream f(Path("s.csv"), std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(comma + 1));
      f.write("99", 2);
    }
    // As an editor's save a moment later: a clock tick of the file system can be coarse.
    fs::last_write_time(Path("s.csv"), before + std::chrono::seconds(1));
  };
  auto maxRh = [](const TFileIndex& index) {
    float m = 0;
    for (const TBucket& b : index.Summary().Base()) m = std::max(m, b.Max[0]);
    return m;
  };
  ASSERT_LT(maxRh(Open("s.csv")), 99.0f);
  edit();
  const TFileIndex index = Open("s.csv");
  EXPECT_EQ(index.Origin(), TIndexOrigin::Built);
  EXPECT_GE(maxRh(index), 99.0f);

  WriteFile(Path("s.csv"), text);
  TOpenOptions options;
  options.Index.CacheDir = Path("cache");
  auto set = TLogSet::Open({Path("s.csv")}, options);
  ASSERT_TRUE(set.Ok());
  auto max = [&] {
    auto env = set->Envelope(set->FirstMs(), set->LastMs() + 1, 1);
    return env.Ok() ? env->front().Max[0] : 0.0;
  };
  ASSERT_LT(max(), 99.0);
  edit();
  auto changed = set->Refresh();
  ASSERT_TRUE(changed.Ok()) << changed.Error().toStdString();
  EXPECT_TRUE(*changed);
  EXPECT_GE(max(), 99.0);
}

}  // namespace
}  // namespace vx::logread
