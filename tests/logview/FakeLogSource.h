#pragma once
// A log source held in memory, for the window's tests and its screenshot: two days of polls at
// 500 ms from local midnight, a daily swing, gaps of two hours and of half a minute, ten minutes of
// polls without values and a single-poll humidity spike. Queries scan the polls; that is fast
// enough here.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "logview/LogSource.h"
#include "logview/PreservationFigures.h"
#include "logview/ViewRange.h"

namespace vx::test {

class TFakeLogSource : public ILogSource {
 public:
  static constexpr std::int64_t kPeriodMs = 500;
  static constexpr double kSpikeRh = 95.0;

  // Where things are, as offsets from the first local midnight.
  static constexpr std::int64_t kGapFrom = 10 * kHourMs;  // day 1, 10:00 to 12:00: nothing
  static constexpr std::int64_t kGapTo = 12 * kHourMs;
  static constexpr std::int64_t kEmptyFrom = 15 * kHourMs;  // day 1, 15:00 to 15:10: no values
  static constexpr std::int64_t kEmptyTo = 15 * kHourMs + 10 * kMinuteMs;
  static constexpr std::int64_t kSpikeAt = kDayMs + 9 * kHourMs;  // day 2, 09:00:00
  // Day 2, 03:00:00 to 03:00:30: the program restarted, nothing for half a minute.
  static constexpr std::int64_t kShortGapFrom = kDayMs + 3 * kHourMs;
  static constexpr std::int64_t kShortGapTo = kShortGapFrom + 30 * kSecondMs;

  // Two days from local midnight of `firstDay`, in the time zone in force.
  // noise adds up to that much, pseudo-random, to every value: a room's own flicker.
  explicit TFakeLogSource(QDate firstDay = QDate(2026, 12, 14), std::int64_t lengthMs = 2 * kDayMs,
                          double noise = 0)
      : startMs_(QDateTime(firstDay, QTime(0, 0)).toMSecsSinceEpoch()), noise_(noise) {
    Grow(lengthMs / kPeriodMs);
  }

  std::int64_t StartMs() const { return startMs_; }
  static double Rh(std::int64_t offsetMs) { return 50 + 10 * Swing(offsetMs); }
  static double Temperature(std::int64_t offsetMs) { return 20 + 3 * Swing(offsetMs); }
  static double DewPoint(std::int64_t offsetMs) {
    return Temperature(offsetMs) - (100 - Rh(offsetMs)) / 5;
  }

  // Appends `count` polls after the last one, as a log being written would.
  void Grow(std::int64_t count) {
    std::int64_t offset = polls_.empty() ? 0 : polls_.back().InstantMs - startMs_ + kPeriodMs;
    for (std::int64_t i = 0; i < count; ++i, offset += kPeriodMs) {
      if (offset >= kGapFrom && offset < kGapTo) continue;
      if (offset >= kShortGapFrom && offset < kShortGapTo) continue;
      TLogPoll poll;
      poll.InstantMs = startMs_ + offset;
      poll.UtcOffsetSeconds = QDateTime::fromMSecsSinceEpoch(poll.InstantMs).offsetFromUtc();
      if (offset < kEmptyFrom || offset >= kEmptyTo) {
        poll.Values = {offset == kSpikeAt ? kSpikeRh : Rh(offset) + Noise(),
                       Temperature(offset) + Noise(), DewPoint(offset) + Noise()};
      }
      polls_.push_back(poll);
    }
    ++revision_;
  }

  // The log line of a poll: fixed three decimals, so that a re-formatting would show.
  static std::string LineOf(const TLogPoll& poll) {
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(poll.InstantMs, QTimeZone(poll.UtcOffsetSeconds));
    std::string line = local.toString(Qt::ISODateWithMs).toStdString();
    for (const auto& v : poll.Values) {
      line += ',';
      if (v) line += QString::number(*v, 'f', 3).toStdString();
    }
    return line;
  }
  const std::vector<TLogPoll>& All() const { return polls_; }

  TSkippedLines skipped;
  double progress = 1;
  bool following = false;
  bool pollsInHand = true;  // false: Polls() answers none, as a source still reading them

  TLogSpan Span() const override {
    if (polls_.empty()) return {};
    return {polls_.front().InstantMs, polls_.back().InstantMs};
  }
  std::uint64_t Revision() const override { return revision_; }
  double Progress() const override { return progress; }

  std::vector<TEnvelopeColumn> Envelope(std::int64_t fromMs, std::int64_t toMs,
                                        int columns) const override {
    // A recent answer again for the same question, so that repeated frames cost the drawing.
    for (const TMemo& m : memo_) {
      if (m.revision == revision_ && m.from == fromMs && m.to == toMs && m.columns == columns)
        return m.envelope;
    }
    std::vector<TEnvelopeColumn> out(static_cast<std::size_t>(std::max(columns, 0)));
    auto it = First(fromMs);
    for (int c = 0; c < columns; ++c) {
      const std::int64_t end = fromMs + (toMs - fromMs) * (c + 1) / columns;
      std::array<double, kQuantityCount> sum{};
      auto& col = out[static_cast<std::size_t>(c)];
      for (; it != polls_.end() && it->InstantMs < end; ++it) {
        for (std::size_t q = 0; q < kQuantityCount; ++q) {
          if (!it->Values[q]) continue;
          const double v = *it->Values[q];
          TColumnValues& cv = col.Values[q];
          cv.Min = cv.Count == 0 ? v : std::min(cv.Min, v);
          cv.Max = cv.Count == 0 ? v : std::max(cv.Max, v);
          sum[q] += v;
          ++cv.Count;
        }
      }
      for (std::size_t q = 0; q < kQuantityCount; ++q) {
        if (col.Values[q].Count > 0) col.Values[q].Mean = sum[q] / col.Values[q].Count;
      }
    }
    memo_[memoNext_++ % memo_.size()] = {revision_, fromMs, toMs, columns, out};
    return out;
  }

  std::vector<TEnvelopeColumn> Envelope(const std::vector<std::int64_t>& edges) const override {
    std::vector<TEnvelopeColumn> out;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      out.push_back(Envelope(edges[i], edges[i + 1], 1).front());
    }
    return out;
  }

  std::vector<TLogPoll> Polls(std::int64_t fromMs, std::int64_t toMs,
                              std::size_t limit) const override {
    std::vector<TLogPoll> out;
    if (!pollsInHand) return out;
    for (auto it = First(fromMs); it != polls_.end() && it->InstantMs < toMs; ++it) {
      if (out.size() == limit) break;
      out.push_back(*it);
    }
    return out;
  }

  TRangeStatistics Statistics(std::int64_t fromMs, std::int64_t toMs) const override {
    TRangeStatistics s;
    std::array<double, kQuantityCount> sum{};
    TPreservationFigures preservation;
    for (auto it = First(fromMs); it != polls_.end() && it->InstantMs < toMs; ++it) {
      ++s.Polls;
      preservation.Add(it->InstantMs, it->Values[1], it->Values[0]);
      for (std::size_t q = 0; q < kQuantityCount; ++q) {
        if (!it->Values[q]) continue;
        const double v = *it->Values[q];
        TQuantityStatistics& qs = s.Values[q];
        if (qs.Count == 0 || v < qs.Min) qs.Min = v, qs.MinMs = it->InstantMs;
        if (qs.Count == 0 || v > qs.Max) qs.Max = v, qs.MaxMs = it->InstantMs;
        sum[q] += v;
        ++qs.Count;
      }
    }
    for (std::size_t q = 0; q < kQuantityCount; ++q) {
      TQuantityStatistics& qs = s.Values[q];
      if (qs.Count > 0) qs.Mean = sum[q] / static_cast<double>(qs.Count);
      qs.MeasuredShare = std::min(
          1.0, static_cast<double>(qs.Count * kPeriodMs) / static_cast<double>(toMs - fromMs));
    }
    s.Preservation = preservation.Result();
    return s;
  }

  std::vector<TPollGap> Gaps(std::int64_t fromMs, std::int64_t toMs) const override {
    std::vector<TPollGap> gaps;
    auto it = First(fromMs);
    if (it != polls_.begin()) --it;  // a stretch that began before the range
    for (; it != polls_.end() && it + 1 != polls_.end() && it->InstantMs < toMs; ++it) {
      const std::int64_t from = it->InstantMs + kPeriodMs;
      const std::int64_t to = (it + 1)->InstantMs;
      if (to - from >= kMinGapMs && to > fromMs) gaps.push_back({from, to, to - from, true});
    }
    return gaps;
  }

  TSkippedLines Skipped() const override { return skipped; }
  std::vector<QString> Files() const override {
    return {QStringLiteral("/var/log/room/session.log.1"),
            QStringLiteral("/var/log/room/session.log")};
  }

  TResult<void> RawLines(std::int64_t fromMs, std::int64_t toMs,
                         const TLineSink& sink) const override {
    for (auto it = First(fromMs); it != polls_.end() && it->InstantMs < toMs; ++it) {
      if (!sink(LineOf(*it))) break;
    }
    return {};
  }

  void SetFollow(bool on) override { following = on; }

 private:
  static double Swing(std::int64_t offsetMs) {
    return std::sin(2 * std::numbers::pi * static_cast<double>(offsetMs % kDayMs) / kDayMs);
  }
  std::vector<TLogPoll>::const_iterator First(std::int64_t fromMs) const {
    return std::lower_bound(polls_.begin(), polls_.end(), fromMs,
                            [](const TLogPoll& p, std::int64_t ms) { return p.InstantMs < ms; });
  }

  double Noise() {
    if (noise_ == 0) return 0;
    seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;  // a fixed sequence
    return noise_ * (static_cast<double>(seed_ >> 11) / static_cast<double>(1ULL << 53) - 0.5);
  }

  struct TMemo {
    std::uint64_t revision = ~0ULL;
    std::int64_t from = 0, to = 0;
    int columns = 0;
    std::vector<TEnvelopeColumn> envelope;
  };
  mutable std::array<TMemo, 4> memo_;
  mutable std::size_t memoNext_ = 0;
  std::int64_t startMs_;
  double noise_;
  std::uint64_t seed_ = 1;
  std::vector<TLogPoll> polls_;
  std::uint64_t revision_ = 0;
};

}  // namespace vx::test
