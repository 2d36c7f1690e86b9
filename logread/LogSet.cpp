/*
 * Presents several log files as one series of polls and reduces any span of it to a fixed number
 * of columns. Open finds and indexes the files and sorts them by first poll, an order that the
 * grouping in ForEachPoll and the search for copies build on. Wide columns are filled from the
 * files' summaries; narrow ones from polls read through ForEachPoll and kept, with a margin, in a
 * cache behind a mutex. Refresh raises a generation number when the data changed, which makes the
 * kept polls stale. TOpenTask runs Open on its own thread, and PreviewEnvelope draws from a
 * preview in the same columns.
 */
#include "logread/LogSet.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "logread/PollStream.h"
#include "logread/Rotations.h"
#include "platform/base/Diagnostic.h"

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

  // Takes polls and buckets alike: a single poll passes its value as min, max and sum with a count
  // of 1. The first contribution replaces the initial zeros, which would otherwise pass for
  // measured extremes.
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
    // Both edges come from the same formula, so a column ends exactly where the next begins and
    // rounding leaves no hole: a span of 1000 ms in 3 columns is cut at 0, 333, 666 and 1000.
    c.FromMs = fromMs + (toMs - fromMs) * i / n;
    c.ToMs = fromMs + (toMs - fromMs) * (i + 1) / n;
    c.Polls = a.Polls;
    c.EmptyPolls = a.Empty;
    // A column without a single poll counts as a gap too, whatever the steps around it were.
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

// A summary bucket into the column of its first poll in [fromMs, toMs).
void AddBucket(std::vector<TAccumulator>& acc, const TBucket& b, int64_t fromMs, int64_t toMs) {
  const int columns = static_cast<int>(acc.size());
  // A bucket that began before the view is moved to the first column. It is counted whole,
  // including those of its polls that lie outside the view or in the next column.
  TAccumulator& a = acc[ColumnOf(std::max(b.FirstMs, fromMs), fromMs, toMs, columns)];
  a.Polls += b.Polls;
  a.Empty += b.EmptyPolls;
  if (b.MaxStepMs > kGapMs) a.Gap = true;
  for (int q = 0; q < kQuantities; ++q) a.AddValue(q, b.Min[q], b.Max[q], b.Sum[q], b.Count[q]);
}

// A bucket wider than a column, standing in for its polls until they are read: its extremes
// and mean in every column from its first poll to its last (but those `skip` marks), its counts
// shared out among them.
void SpreadBucket(std::vector<TAccumulator>& acc, const TBucket& b, int64_t fromMs, int64_t toMs,
                  const std::vector<char>* skip) {
  const int columns = static_cast<int>(acc.size());
  const size_t c0 = ColumnOf(std::max(b.FirstMs, fromMs), fromMs, toMs, columns);
  // The span excludes toMs, so a bucket reaching past it ends at the last instant inside.
  const size_t c1 = ColumnOf(std::min(b.LastMs, toMs - 1), fromMs, toMs, columns);
  const auto n = static_cast<uint32_t>(c1 - c0 + 1);
  for (size_t c = c0; c <= c1; ++c) {
    if (skip != nullptr && (*skip)[c] != 0) continue;
    TAccumulator& a = acc[c];
    // At least one poll, or Finish would show a gap in a column the bucket spans. 60 polls over 4
    // columns give 15 each, but 2 polls over 4 columns give 1 each, so these counts are
    // approximate.
    a.Polls += std::max(1u, b.Polls / n);
    a.Empty += b.EmptyPolls / n;
    // The bucket does not tell where its long step lies, so one column carries the mark for all of
    // them.
    if (c == c0 && b.MaxStepMs > kGapMs) a.Gap = true;
    for (int q = 0; q < kQuantities; ++q) {
      if (b.Count[q] == 0) continue;
      const uint32_t share = std::max(1u, b.Count[q] / n);
      // Scaling the sum with the share keeps the mean: a sum of 300 over 60 values with a share of
      // 15 adds 75, and 75 / 15 is still 5.
      a.AddValue(q, b.Min[q], b.Max[q], b.Sum[q] * share / b.Count[q], share);
    }
  }
}

// The same values, absent ones alike.
bool SameValues(const TPoll& a, const TPoll& b) {
  for (int q = 0; q < kQuantities; ++q) {
    // NaN differs from itself, so a plain comparison would call two polls with the same empty
    // field different.
    const bool na = std::isnan(a.Value[q]);
    if (na != std::isnan(b.Value[q]) || (!na && a.Value[q] != b.Value[q])) return false;
  }
  return true;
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
  // A folder another user could write to is not used (an index is trusted as read, and a
  // name there could be a link to any file of ours): said once, and the set is read without.
  if (!options.Index.CacheDir.empty()) {
    auto usable = PrepareCacheDir(options.Index.CacheDir);
    if (!usable) {
      WriteDiagnostic(TSeverity::Warning,
                      QStringLiteral("keeping no index of the log: %1").arg(usable.Error()));
      // Cleared in the set's own options, which Refresh passes on, so a later reopening neither
      // tries the folder again nor repeats the warning.
      set.options_.Index.CacheDir.clear();
    }
  }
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
      // Paths are compared in canonical form but kept as found. When the canonical form cannot be
      // had, the path itself stands in for it.
      if (seen.insert(ec ? p : canonical).second) set.paths_.push_back(p);
    }
  }
  std::set<std::pair<dev_t, ino_t>> seenFiles;
  for (const auto& p : set.paths_) {
    // The same file under another name (a hard link, a link to it): read once.
    struct stat st {};
    // A file that stat cannot reach is not skipped here; it goes on to TFileIndex::Open, and an
    // error there fails the whole set.
    if (::stat(p.c_str(), &st) == 0 && !seenFiles.insert({st.st_dev, st.st_ino}).second) continue;
    auto index = TFileIndex::Open(p, set.options_.Index, progress);
    if (!index) return TError{index.Error()};
    // An index found in the cache was not read through the preview: shown whole at once.
    if (progress != nullptr && progress->Preview != nullptr &&
        index->Origin() != TIndexOrigin::Built) {
      progress->Preview->AddCoarse(index->Summary().Level(TPreview::kLevel));
    }
    set.files_.push_back(std::move(*index));
  }
  // ForEachPoll groups overlapping files by looking only at the next one, which works only in this
  // order. Being stable, the sort keeps files with the same first poll in the order they were
  // found, and that decides whose polls win.
  std::stable_sort(
      set.files_.begin(), set.files_.end(),
      [](const TFileIndex& a, const TFileIndex& b) { return a.FirstMs() < b.FirstMs(); });
  set.UpdateSpan();
  return set;
}

void TLogSet::UpdateSpan() {
  // Runs on every update because files grow: a copy may stop matching its original, and copy_ must
  // have one entry for each file before the envelopes use it.
  FindCopies();
  bool any = false;
  for (const auto& f : files_) {
    if (f.Summary().Base().empty()) continue;
    firstMs_ = any ? std::min(firstMs_, f.FirstMs()) : f.FirstMs();
    lastMs_ = any ? std::max(lastMs_, f.LastMs()) : f.LastMs();
    any = true;
  }
}

void TLogSet::FindCopies() {
  // A file whose summaries are an earlier file's, bucket for bucket (a rotation kept both
  // plain and compressed, a copy beside the original), holds the same polls: the envelopes and
  // the counts take them once.
  copy_.assign(files_.size(), 0);
  copiedPolls_ = 0;
  for (size_t j = 1; j < files_.size(); ++j) {
    const auto& b = files_[j].Summary().Base();
    for (size_t i = 0; i < j && !b.empty(); ++i) {
      const auto& a = files_[i].Summary().Base();
      // Only files that are not copies themselves serve as originals, so of three equal files the
      // second and third are both matched to the first. Files without buckets are left out, or two
      // empty ones would match.
      if (copy_[i] == 0 && a.size() == b.size() &&
          std::memcmp(a.data(), b.data(), a.size() * sizeof(TBucket)) == 0) {
        copy_[j] = 1;
        copiedPolls_ += files_[j].Counts().Records;
        break;
      }
    }
  }
}

TReadCounts TLogSet::Counts() const {
  TReadCounts c;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (copy_[i] == 0) c += files_[i].Counts();
  }
  return c;
}

size_t TLogSet::MemoryBytes() const {
  size_t n = 0;
  // Copies are included, since their summaries stay in memory although the envelopes pass over
  // them. The kept polls are not part of this figure.
  for (const auto& f : files_) n += f.Summary().MemoryBytes();
  return n;
}

TLogSet::TKept TLogSet::Kept() const {
  std::lock_guard lock(cache_->Mutex);
  // The polls are handed out as a shared pointer, so a caller can go on reading them after another
  // thread has replaced the cache. Stale polls are returned as well, with Current false.
  return {cache_->Polls, cache_->From, cache_->To, cache_->Generation == generation_};
}

TResult<TLogSet::TKept> TLogSet::ReadKept(int64_t fromMs, int64_t toMs) const {
  // A margin on both sides, so that zooming and panning within them reads nothing again.
  const int64_t margin = (toMs - fromMs) / 2;
  // Taken before the reading, so the result is never stamped with a generation newer than the data
  // it began with.
  const uint64_t generation = generation_;
  auto polls = Polls(fromMs - margin, toMs + margin);
  if (!polls) return TError{polls.Error()};
  TKept kept{std::make_shared<const std::vector<TPoll>>(std::move(*polls)), fromMs - margin,
             toMs + margin, true};
  // The lock covers only the exchange and not the reading above, so Kept does not wait for the
  // disk.
  std::lock_guard lock(cache_->Mutex);
  cache_->Polls = kept.Polls;
  cache_->From = kept.From;
  cache_->To = kept.To;
  cache_->Generation = generation;
  return kept;
}

TResult<bool> TLogSet::Keep(int64_t fromMs, int64_t toMs) const {
  if (toMs <= fromMs) return false;
  const TKept kept = Kept();
  // True means that polls were read; false means that those kept already cover the span, or that
  // the span is empty.
  if (kept.Current && kept.From <= fromMs && toMs <= kept.To) return false;
  auto read = ReadKept(fromMs, toMs);
  if (!read) return TError{read.Error()};
  return true;
}

bool TLogSet::KeptPolls(int64_t fromMs, int64_t toMs, std::vector<TPoll>& out) const {
  out.clear();
  if (toMs <= fromMs) return true;
  const TKept kept = Kept();
  auto it = std::lower_bound(kept.Polls->begin(), kept.Polls->end(), fromMs,
                             [](const TPoll& p, int64_t t) { return p.InstantMs < t; });
  for (; it != kept.Polls->end() && it->InstantMs < toMs; ++it) out.push_back(*it);
  // `out` holds whatever was kept of the span even when this is false, so a caller can use the
  // part while the rest is read.
  return kept.Current && kept.From <= fromMs && toMs <= kept.To;
}

std::vector<TColumn> TLogSet::SummaryEnvelope(int64_t fromMs, int64_t toMs, int columns) const {
  std::vector<TAccumulator> acc(static_cast<size_t>(columns));
  // The callers have ruled out zero columns and an empty span, which would divide by zero here or
  // in ColumnOf.
  const int64_t columnMs = (toMs - fromMs) / columns;
  // The coarsest level with at least two buckets a column, or the base.
  int level = 0;
  while (level + 1 < TSummary::kLevels && TSummary::WidthMs(level + 1) * 2 <= columnMs) ++level;
  const int64_t width = TSummary::WidthMs(level);
  for (size_t i = 0; i < files_.size(); ++i) {
    if (copy_[i] != 0) continue;
    const auto& buckets = files_[i].Summary().Level(level);
    // Keys count widths, so the search starts at the bucket that contains fromMs and not at the
    // first one beginning after it.
    auto it = std::lower_bound(buckets.begin(), buckets.end(), FloorDiv(fromMs, width),
                               [](const TBucket& b, int64_t k) { return b.Key < k; });
    for (; it != buckets.end() && it->FirstMs < toMs; ++it) {
      if (it->LastMs >= fromMs) AddBucket(acc, *it, fromMs, toMs);
    }
  }
  return Finish(acc, fromMs, toMs);
}

std::vector<TColumn> TLogSet::FromKept(const TKept& kept, int64_t fromMs, int64_t toMs, int columns,
                                       bool& exact) const {
  const auto n = static_cast<size_t>(columns);
  std::vector<TAccumulator> acc(n);
  exact = kept.Current && kept.From <= fromMs && toMs <= kept.To;
  // Polls go only into the columns they cover whole; the summaries stand in for the rest.
  std::vector<char> covered(n, 1);
  if (!exact) {
    for (size_t i = 0; i < n; ++i) {
      const int64_t a = fromMs + (toMs - fromMs) * static_cast<int64_t>(i) / columns;
      const int64_t b = fromMs + (toMs - fromMs) * static_cast<int64_t>(i + 1) / columns;
      // With polls kept up to 1000 and a view from 500 to 1500 in 4 columns, the two columns up to
      // 1000 are covered and the other two are left to the summaries.
      covered[i] = kept.From <= a && b <= kept.To ? 1 : 0;
    }
  }
  const std::vector<TPoll>& polls = *kept.Polls;
  auto it = std::lower_bound(polls.begin(), polls.end(), fromMs,
                             [](const TPoll& p, int64_t t) { return p.InstantMs < t; });
  // The last poll before the view, so that a gap crossing its left edge still marks the column
  // where polls resume.
  int64_t previous =
      it != polls.begin() ? std::prev(it)->InstantMs : std::numeric_limits<int64_t>::min();
  for (; it != polls.end() && it->InstantMs < toMs; ++it) {
    const TPoll& p = *it;
    const size_t column = ColumnOf(p.InstantMs, fromMs, toMs, columns);
    const bool gap =
        previous != std::numeric_limits<int64_t>::min() && p.InstantMs - previous > kGapMs;
    // Moved on before the test for coverage, so that a step is measured from the poll just before
    // it even when that one fell into a column not covered.
    previous = p.InstantMs;
    if (covered[column] == 0) continue;
    TAccumulator& a = acc[column];
    ++a.Polls;
    if (p.Empty()) ++a.Empty;
    if (gap) a.Gap = true;
    for (int q = 0; q < kQuantities; ++q) {
      if (!std::isnan(p.Value[q])) a.AddValue(q, p.Value[q], p.Value[q], p.Value[q], 1);
    }
  }
  if (!exact) {
    for (size_t i = 0; i < files_.size(); ++i) {
      if (copy_[i] != 0) continue;
      const auto& base = files_[i].Summary().Base();
      auto b = std::lower_bound(base.begin(), base.end(), FloorDiv(fromMs, TSummary::kBaseWidthMs),
                                [](const TBucket& x, int64_t k) { return x.Key < k; });
      for (; b != base.end() && b->FirstMs < toMs; ++b) {
        // The covered columns are passed over, or their polls would count twice. The buckets are
        // spread because both callers come here only with columns narrower than a base bucket.
        if (b->LastMs >= fromMs) SpreadBucket(acc, *b, fromMs, toMs, &covered);
      }
    }
  }
  return Finish(acc, fromMs, toMs);
}

std::vector<TColumn> TLogSet::KeptEnvelope(int64_t fromMs, int64_t toMs, int columns,
                                           bool& exact) const {
  // Stays true for wide columns, where the summaries are also all that Envelope would use. This
  // method never reads a file and so cannot fail; Envelope reads what is missing.
  exact = true;
  if (columns <= 0 || toMs <= fromMs) return {};
  if ((toMs - fromMs) / columns >= TSummary::kBaseWidthMs) {
    return SummaryEnvelope(fromMs, toMs, columns);
  }
  return FromKept(Kept(), fromMs, toMs, columns, exact);
}

TResult<std::vector<TColumn>> TLogSet::Envelope(int64_t fromMs, int64_t toMs, int columns) const {
  if (columns <= 0 || toMs <= fromMs) return std::vector<TColumn>{};
  if ((toMs - fromMs) / columns >= TSummary::kBaseWidthMs) {
    return SummaryEnvelope(fromMs, toMs, columns);
  }
  // Zoomed in: the polls themselves, those kept or read again (and kept).
  TKept kept = Kept();
  if (!kept.Current || fromMs < kept.From || toMs > kept.To) {
    auto read = ReadKept(fromMs, toMs);
    if (!read) return TError{read.Error()};
    kept = std::move(*read);
  }
  // Not looked at afterwards: the kept polls cover the span by now, so no summary stands in for
  // them.
  bool exact = true;
  return FromKept(kept, fromMs, toMs, columns, exact);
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
                                   const std::function<bool(const TPoll&)>& visit,
                                   TMergeCounts* merged) const {
  if (toMs <= fromMs) return {};
  TMergeCounts counts;
  // Files in order of their first poll; files whose spans overlap are read together an hour at
  // a time, a file alone is streamed.
  size_t i = 0;
  while (i < files_.size()) {
    size_t j = i + 1;
    int64_t groupLast = files_[i].LastMs();
    while (j < files_.size() && !files_[j].Summary().Base().empty() &&
           files_[j].FirstMs() <= groupLast) {
      // The end of the group grows with its files: spans 0 to 10, 5 to 20 and 15 to 30 form one
      // group although the first and the last do not touch.
      groupLast = std::max(groupLast, files_[j].LastMs());
      ++j;
    }
    if (j == i + 1) {
      auto r = StreamFile(files_[i], fromMs, toMs, visit);
      if (!r) return TError{r.Error()};
      if (!*r) break;
    } else {
      struct TFrom {
        TPoll Poll;
        size_t File;
      };
      const int64_t hour = kWindowBuckets * TSummary::kBaseWidthMs;
      const int64_t start = std::max(fromMs, files_[i].FirstMs());
      const int64_t stop = std::min(toMs, groupLast + 1);
      bool go = true;
      std::vector<TFrom> polls;
      // Windows start on whole hours and are clipped to the span: from 10:20 the first reads 10:20
      // to 11:00. They do not overlap, so equal instants of different files always meet in the
      // same window.
      for (int64_t w = FloorDiv(start, hour) * hour; go && w < stop; w += hour) {
        polls.clear();
        const int64_t a = std::max(w, start);
        const int64_t b = std::min(w + hour, stop);
        for (size_t k = i; k < j; ++k) {
          auto r = StreamFile(files_[k], a, b, [&](const TPoll& p) {
            polls.push_back({p, k});
            return true;
          });
          if (!r) return TError{r.Error()};
        }
        // By instant, equal instants in the order of the files and within a file.
        std::stable_sort(polls.begin(), polls.end(), [](const TFrom& x, const TFrom& y) {
          return x.Poll.InstantMs < y.Poll.InstantMs;
        });
        for (size_t r = 0; go && r < polls.size();) {
          size_t e = r + 1;
          while (e < polls.size() && polls[e].Poll.InstantMs == polls[r].Poll.InstantMs) ++e;
          // An instant that several files hold: the first file's polls of it count.
          const size_t first = polls[r].File;
          for (size_t k = r; go && k < e; ++k) {
            const TFrom& p = polls[k];
            // The first file's polls of this instant are all visited, repeated ones included. If
            // it holds 45.0 and another file 45.0 as well, the other is merged; if the other holds
            // 46.0, it is counted as a conflict and not visited.
            if (p.File == first) {
              go = visit(p.Poll);
            } else if (std::any_of(polls.begin() + static_cast<ptrdiff_t>(r),
                                   polls.begin() + static_cast<ptrdiff_t>(e), [&](const TFrom& q) {
                                     return q.File == first && SameValues(q.Poll, p.Poll);
                                   })) {
              ++counts.Merged;
            } else {
              ++counts.Conflicts;
            }
          }
          r = e;
        }
      }
      if (!go) break;
    }
    i = j;
  }
  if (merged != nullptr) {
    // Added to what is there, so a caller can total several calls. After an error nothing is
    // added.
    merged->Merged += counts.Merged;
    merged->Conflicts += counts.Conflicts;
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
    // The assignment below brings in the new set's own generation, so the old number is saved and
    // raised by one, which keeps it growing across a reopening.
    const uint64_t generation = generation_;
    *this = std::move(*again);
    generation_ = generation + 1;
    return true;
  }
  UpdateSpan();
  // From here on Kept reports the polls read earlier as not current, and the next Envelope or Keep
  // of a zoomed view reads again.
  if (changed) ++generation_;
  return changed;
}

std::vector<TColumn> PreviewEnvelope(const TPreview& preview, int64_t fromMs, int64_t toMs,
                                     int columns) {
  if (columns <= 0 || toMs <= fromMs) return {};
  std::vector<TAccumulator> acc(static_cast<size_t>(columns));
  const int64_t columnMs = (toMs - fromMs) / columns;
  // A preview bucket wider than a column would leave the columns after its first one looking like
  // gaps, so it is spread over them.
  const bool spread = columnMs < TSummary::WidthMs(TPreview::kLevel);
  preview.Visit(fromMs, toMs, columnMs, [&](const TBucket& b) {
    if (spread) {
      SpreadBucket(acc, b, fromMs, toMs, nullptr);
    } else {
      AddBucket(acc, b, fromMs, toMs);
    }
  });
  return Finish(acc, fromMs, toMs);
}

TOpenTask::TOpenTask(std::vector<std::filesystem::path> files, TOpenOptions options)
    : preview_(std::make_unique<TPreview>()),
      progress_(std::make_unique<TProgress>()),
      finished_(std::make_unique<std::atomic<bool>>(false)) {
  progress_->Preview = preview_.get();
  // The thread writes its result through `this`, so the task must outlive it at the same place;
  // the preview and the progress are set up before it starts.
  thread_ = std::thread([this, files = std::move(files), options = std::move(options)] {
    result_ = std::make_unique<TResult<TLogSet>>(TLogSet::Open(files, options, progress_.get()));
    // Set after the result is stored, so whoever sees true finds the result complete.
    finished_->store(true);
  });
}

TOpenTask::~TOpenTask() {
  progress_->Cancel.store(true);
  // Destroying a joinable std::thread ends the program, so the task asks for cancellation and then
  // waits.
  if (thread_.joinable()) thread_.join();
}

TResult<TLogSet> TOpenTask::Take() {
  // Blocks until the opening is done. The result can be taken once; a second call gets the error
  // below.
  if (thread_.joinable()) thread_.join();
  if (!result_) return TError{QStringLiteral("the log was handed over already")};
  auto r = std::move(*result_);
  result_.reset();
  return r;
}

}  // namespace vx::logread
