#include "platform/format/ColumnGrid.h"

#include <QDateTime>
#include <algorithm>
#include <array>

namespace vx {
namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// Every length below a day that divides it, from the second up.
constexpr std::array kSteps = {
    kSecond,      2 * kSecond,  3 * kSecond,  4 * kSecond,  5 * kSecond,  6 * kSecond,
    10 * kSecond, 12 * kSecond, 15 * kSecond, 20 * kSecond, 30 * kSecond, kMinute,
    2 * kMinute,  3 * kMinute,  4 * kMinute,  5 * kMinute,  6 * kMinute,  10 * kMinute,
    12 * kMinute, 15 * kMinute, 20 * kMinute, 30 * kMinute, kHour,        2 * kHour,
    3 * kHour,    4 * kHour,    6 * kHour,    8 * kHour,    12 * kHour,
};

// A zone, or the process's local time when null.
using TZone = const QTimeZone*;

std::int64_t InstantOf(const QDate& date, const QTime& time, TZone zone) {
  // Where a zone skips the time itself, the toolkit moves on to the first time that exists.
  return (zone != nullptr ? QDateTime(date, time, *zone) : QDateTime(date, time))
      .toMSecsSinceEpoch();
}

std::int64_t MidnightOf(const QDate& date, TZone zone) {
  return InstantOf(date, QTime(0, 0), zone);
}

QDate DateOf(std::int64_t ms, TZone zone) {
  return (zone != nullptr ? QDateTime::fromMSecsSinceEpoch(ms, *zone)
                          : QDateTime::fromMSecsSinceEpoch(ms))
      .date();
}

// Columns shorter than a day: within each local day from its midnight; up to an hour by elapsed
// time (a 23 or 25 h day holds a whole number of them), from 2 h on at the wall-clock hours.
// Only those from the last edge at or before fromMs to the first at or after toMs.
void DayColumns(std::vector<std::int64_t>& edges, std::int64_t stepMs, const QDate& date,
                std::int64_t midnight, std::int64_t next, std::int64_t fromMs, std::int64_t toMs,
                TZone zone) {
  if (stepMs <= kHour || next - midnight == kDay) {
    const std::int64_t skip = fromMs > midnight ? (fromMs - midnight) / stepMs : 0;
    for (std::int64_t t = midnight + skip * stepMs; t < next; t += stepMs) {
      edges.push_back(t);
      if (t >= toMs) return;
    }
    return;
  }
  for (std::int64_t wall = 0; wall < kDay; wall += stepMs) {
    const auto hour = static_cast<int>(wall / kHour);
    const std::int64_t t = InstantOf(date, QTime(hour, 0), zone);
    if (t >= midnight && t < next && (edges.empty() || t > edges.back())) edges.push_back(t);
  }
}

TColumnGrid GridIn(std::int64_t fromMs, std::int64_t toMs, int maxColumns, TZone zone) {
  TColumnGrid grid;
  if (toMs <= fromMs || maxColumns < 1) return grid;
  const std::int64_t wanted = (toMs - fromMs + maxColumns - 1) / maxColumns;
  const auto* step =
      std::find_if(kSteps.begin(), kSteps.end(), [wanted](std::int64_t s) { return s >= wanted; });
  // A day earlier than the first instant's date: its midnight is surely at or before it.
  QDate date = DateOf(fromMs, zone).addDays(-1);
  if (step == kSteps.end()) {
    grid.Days = static_cast<int>((wanted + kDay - 1) / kDay);
    // Counted from a fixed day, so that panning keeps the same columns.
    const std::int64_t n = grid.Days;
    date = date.addDays(-(((date.toJulianDay() % n) + n) % n));
    for (;; date = date.addDays(grid.Days)) {
      const std::int64_t midnight = MidnightOf(date, zone);
      if (midnight <= fromMs) grid.Edges.clear();
      grid.Edges.push_back(midnight);
      if (midnight >= toMs) break;
    }
    return grid;
  }
  grid.StepMs = *step;
  std::int64_t midnight = MidnightOf(date, zone);
  for (;; date = date.addDays(1)) {
    const std::int64_t next = MidnightOf(date.addDays(1), zone);
    if (next <= fromMs) {
      midnight = next;
      continue;
    }
    DayColumns(grid.Edges, grid.StepMs, date, midnight, next, fromMs, toMs, zone);
    midnight = next;
    if (midnight >= toMs) break;
  }
  if (grid.Edges.empty() || grid.Edges.back() < toMs) grid.Edges.push_back(midnight);
  // The whole columns that reach into the range.
  const auto first = std::upper_bound(grid.Edges.begin(), grid.Edges.end(), fromMs);
  grid.Edges.erase(grid.Edges.begin(), first - 1);
  const auto last = std::lower_bound(grid.Edges.begin(), grid.Edges.end(), toMs);
  grid.Edges.erase(last + 1, grid.Edges.end());
  return grid;
}

}  // namespace

TColumnGrid ColumnGridFor(std::int64_t fromMs, std::int64_t toMs, int maxColumns,
                          const QTimeZone& zone) {
  return GridIn(fromMs, toMs, maxColumns, &zone);
}

TColumnGrid ColumnGridFor(std::int64_t fromMs, std::int64_t toMs, int maxColumns) {
  return GridIn(fromMs, toMs, maxColumns, nullptr);
}

int ColumnOfInstant(const std::vector<std::int64_t>& edges, std::int64_t instantMs) {
  const auto after = std::upper_bound(edges.begin(), edges.end(), instantMs);
  if (after == edges.end()) return static_cast<int>(edges.size()) - 1;
  return static_cast<int>(after - edges.begin()) - 1;
}

}  // namespace vx
