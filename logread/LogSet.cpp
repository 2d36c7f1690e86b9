#include "logread/LogSet.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "logread/PollStream.h"
#include "logread/Rotations.h"

namespace vx::logread {
namespace {

// Min, max and sum of one column being gathered.
struct TAccumulator {
  uint32_t Polls = 0;
  uint32_t Empty = 0;
  uint32_t Count[kQuantities] = {};
  double Min[kQuantities] = {};
  double Max[kQuantities] = {};
  double Sum[kQuantities] = {};
  bool Gap = false;

  void AddValue(int q, double min, double max, double sum, uint32_t count) {
    if (count == 0) return;
    if (Count[q] == 0) {
      Min[q] = min;
      Max[q] = max;
    } else {
      Min[q] = std::min(Min[q], min);
      Max[q] = std::max(Max[q], max);
    }
    Count[q] += count;
    Sum[q] += sum;
  }
};

std::vector<TColumn> Finish(const std::vector<TAccumulator>& acc, int64_t fromMs, int64_t toMs) {
  const auto n = static_cast<int64_t>(acc.size());
  std::vector<TColumn> out(acc.size());
  for (int64_t i = 0; i < n; ++i) {
    const TAccumulator& a = acc[static_cast<size_t>(i)];
    TColumn& c = out[static_cast<size_t>(i)];
    c.FromMs = fromMs + (toMs - fromMs) * i / n;
    c.ToMs = fromMs + (toMs - fromMs) * (i + 1) / n;
    c.Polls = a.Polls;
    c.EmptyPolls = a.Empty;
    c.Gap = a.Gap || a.Polls == 0;
    for (int q = 0; q < kQuantities; ++q) {
      c.Measured[q] = a.Count[q];
      if (a.Count[q] == 0) continue;
      c.Min[q] = a.Min[q];
      c.Max[q] = a.Max[q];
      c.Mean[q] = a.Sum[q] / a.Count[q];
    }
  }
  return out;
}

// The column of an instant in [fromMs, toMs).
size_t ColumnOf(int64_t t, int64_t fromMs, int64_t toMs, int columns) {
  // Spans up to 29 000 years times 10 000 columns stay inside int64.
  const int64_t i = (t - fromMs) * columns / (toMs - fromMs);
  return static_cast<size_t>(std::clamp<int64_t>(i, 0, columns - 1));
}

}  // namespace

TOpenOptions DefaultOpenOptions() {
  TOpenOptions o;
  o.Index.CacheDir = DefaultCacheDir();
  return o;
}

TResult<TLogSet> TLogSet::Open(const std::vector<std::filesystem::path>& files,
                               const TOpenOptions& options, TProgress* progress) {
  TLogSet set;
  set.given_ = files;
  set.options_ = options;
  std::set<std::filesystem::path> seen;
  for (const auto& f : files) {
    std::vector<std::filesystem::path> found;
    if (options.FindRotations) found = FindRotations(f);
    if (std::find(found.begin(), found.end(), f) == found.end() &&
        std::find_if(found.begin(), found.end(), [&](const auto& p) {
          std::error_code ec;
          return std::filesystem::equivalent(p, f, ec);
        }) == found.end()) {
      found.push_back(f);  // reported below when it cannot be opened
    }
    for (auto& p : found) {
      std::error_code ec;
      auto canonical = std::filesystem::weakly_canonical(p, ec);
      if (seen.insert(ec ? p : canonical).second) set.paths_.push_back(p);
    }
  }
  for (const auto& p : set.paths_) {
    auto index = TFileIndex::Open(p, options.Index, progress);
    if (!index) return TError{index.Error()};
    set.files_.push_back(std::move(*index));
  }
  std::stable_sort(
      set.files_.begin(), set.files_.end(),
      [](const TFileIndex& a, const TFileIndex& b) { return a.FirstMs() < b.FirstMs(); });
  set.UpdateSpan();
  return set;
}

void TLogSet::UpdateSpan() {
  bool any = false;
  for (const auto& f : files_) {
    if (f.Summary().Base().empty()) continue;
    firstMs_ = any ? std::min(firstMs_, f.FirstMs()) : f.FirstMs();
    lastMs_ = any ? std::max(lastMs_, f.LastMs()) : f.LastMs();
    any = true;
  }
}

TReadCounts TLogSet::Counts() const {
  TReadCounts c;
  for (const auto& f : files_) c += f.Counts();
  return c;
}

size_t TLogSet::MemoryBytes() const {
  size_t n = 0;
  for (const auto& f : files_) n += f.Summary().MemoryBytes();
  return n;
}

TResult<std::vector<TColumn>> TLogSet::Envelope(int64_t fromMs, int64_t toMs, int columns) const {
  if (columns <= 0 || toMs <= fromMs) return std::vector<TColumn>{};
  std::vector<TAccumulator> acc(static_cast<size_t>(columns));
  const int64_t columnMs = (toMs - fromMs) / columns;
  if (columnMs < TSummary::kBaseWidthMs) {
    // Zoomed in: the polls themselves.
    std::lock_guard lock(cache_->Mutex);
    TPollCache& cache = *cache_;
    if (cache.Generation != generation_ || fromMs < cache.From || toMs > cache.To) {
      const int64_t margin = (toMs - fromMs) / 2;
      auto polls = Polls(fromMs - margin, toMs + margin);
      if (!polls) return TError{polls.Error()};
      cache.Polls = std::move(*polls);
      cache.From = fromMs - margin;
      cache.To = toMs + margin;
      cache.Generation = generation_;
    }
    auto it = std::lower_bound(cache.Polls.begin(), cache.Polls.end(), fromMs,
                               [](const TPoll& p, int64_t t) { return p.InstantMs < t; });
    int64_t previous =
        it != cache.Polls.begin() ? std::prev(it)->InstantMs : std::numeric_limits<int64_t>::min();
    for (; it != cache.Polls.end() && it->InstantMs < toMs; ++it) {
      const TPoll& p = *it;
      TAccumulator& a = acc[ColumnOf(p.InstantMs, fromMs, toMs, columns)];
      ++a.Polls;
      if (p.Empty()) ++a.Empty;
      if (previous != std::numeric_limits<int64_t>::min() && p.InstantMs - previous > kGapMs) {
        a.Gap = true;
      }
      previous = p.InstantMs;
      for (int q = 0; q < kQuantities; ++q) {
        if (!std::isnan(p.Value[q])) a.AddValue(q, p.Value[q], p.Value[q], p.Value[q], 1);
      }
    }
    return Finish(acc, fromMs, toMs);
  }
  // The coarsest level with at least two buckets a column, or the base.
  int level = 0;
  while (level + 1 < TSummary::kLevels && TSummary::WidthMs(level + 1) * 2 <= columnMs) ++level;
  const int64_t width = TSummary::WidthMs(level);
  for (const auto& f : files_) {
    const auto& buckets = f.Summary().Level(level);
    auto it = std::lower_bound(buckets.begin(), buckets.end(), FloorDiv(fromMs, width),
                               [](const TBucket& b, int64_t k) { return b.Key < k; });
    for (; it != buckets.end() && it->FirstMs < toMs; ++it) {
      if (it->LastMs < fromMs) continue;
      TAccumulator& a = acc[ColumnOf(std::max(it->FirstMs, fromMs), fromMs, toMs, columns)];
      a.Polls += it->Polls;
      a.Empty += it->EmptyPolls;
      if (it->MaxStepMs > kGapMs) a.Gap = true;
      for (int q = 0; q < kQuantities; ++q) {
        a.AddValue(q, it->Min[q], it->Max[q], it->Sum[q], it->Count[q]);
      }
    }
  }
  return Finish(acc, fromMs, toMs);
}

TResult<std::vector<TPoll>> TLogSet::Polls(int64_t fromMs, int64_t toMs) const {
  std::vector<TPoll> polls;
  auto r = ForEachPoll(fromMs, toMs, [&](const TPoll& p) {
    polls.push_back(p);
    return true;
  });
  if (!r) return TError{r.Error()};
  return polls;
}

TResult<void> TLogSet::ForEachPoll(int64_t fromMs, int64_t toMs,
                                   const std::function<bool(const TPoll&)>& visit) const {
  if (toMs <= fromMs) return {};
  // Files in order of their first poll; files whose spans overlap are read together an hour at
  // a time, a file alone is streamed.
  size_t i = 0;
  while (i < files_.size()) {
    size_t j = i + 1;
    int64_t groupLast = files_[i].LastMs();
    while (j < files_.size() && !files_[j].Summary().Base().empty() &&
           files_[j].FirstMs() <= groupLast) {
      groupLast = std::max(groupLast, files_[j].LastMs());
      ++j;
    }
    if (j == i + 1) {
      auto r = StreamFile(files_[i], fromMs, toMs, visit);
      if (!r) return TError{r.Error()};
      if (!*r) return {};
    } else {
      const int64_t hour = kWindowBuckets * TSummary::kBaseWidthMs;
      const int64_t start = std::max(fromMs, files_[i].FirstMs());
      const int64_t stop = std::min(toMs, groupLast + 1);
      for (int64_t w = FloorDiv(start, hour) * hour; w < stop; w += hour) {
        std::vector<TPoll> polls;
        const int64_t a = std::max(w, start);
        const int64_t b = std::min(w + hour, stop);
        for (size_t k = i; k < j; ++k) {
          auto r = StreamFile(files_[k], a, b, [&](const TPoll& p) {
            polls.push_back(p);
            return true;
          });
          if (!r) return TError{r.Error()};
        }
        std::stable_sort(polls.begin(), polls.end(),
                         [](const TPoll& x, const TPoll& y) { return x.InstantMs < y.InstantMs; });
        for (const TPoll& p : polls) {
          if (!visit(p)) return {};
        }
      }
    }
    i = j;
  }
  return {};
}

TResult<bool> TLogSet::Refresh() {
  bool changed = false;
  bool reopen = false;
  for (auto& f : files_) {
    const uint64_t before = f.DataLength();
    auto r = f.Refresh(options_.Index);
    if (!r) return TError{r.Error()};
    if (!*r) reopen = true;
    changed = changed || f.DataLength() != before;
  }
  if (!reopen && options_.FindRotations) {
    size_t count = 0;
    for (const auto& g : given_) count += FindRotations(g).size();
    reopen = count != paths_.size();
  }
  if (reopen) {
    auto again = Open(given_, options_);
    if (!again) return TError{again.Error()};
    const uint64_t generation = generation_;
    *this = std::move(*again);
    generation_ = generation + 1;
    return true;
  }
  UpdateSpan();
  if (changed) ++generation_;
  return changed;
}

TOpenTask::TOpenTask(std::vector<std::filesystem::path> files, TOpenOptions options)
    : progress_(std::make_unique<TProgress>()),
      finished_(std::make_unique<std::atomic<bool>>(false)) {
  thread_ = std::thread([this, files = std::move(files), options = std::move(options)] {
    result_ = std::make_unique<TResult<TLogSet>>(TLogSet::Open(files, options, progress_.get()));
    finished_->store(true);
  });
}

TOpenTask::~TOpenTask() {
  progress_->Cancel.store(true);
  if (thread_.joinable()) thread_.join();
}

TResult<TLogSet> TOpenTask::Take() {
  if (thread_.joinable()) thread_.join();
  if (!result_) return TError{QStringLiteral("the log was handed over already")};
  auto r = std::move(*result_);
  result_.reset();
  return r;
}

}  // namespace vx::logread
