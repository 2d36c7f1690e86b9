/*
 * Computes view ranges as plain values, with no state of its own. Zoom, pan, fixed-width and
 * whole-log moves each form a candidate range and leave it to ClampView to settle width and
 * position. OnTheLog instead cuts a view to the log and applies no minimum width.
 */
#include "logview/ViewRange.h"

#include <algorithm>
#include <cmath>

namespace vx {

TViewRange ClampView(TViewRange view, const TLogSpan& span) {
  if (span.Empty()) return view;
  // The last poll's own period is part of the log: [first, last] shows it.
  const std::int64_t spanWidth = span.LastMs + 1 - span.FirstMs;
  // At least a month, so the bounds of the clamp below stay in order even for a log of one poll.
  const std::int64_t maxWidth = std::max(spanWidth, kMonthMs);
  const std::int64_t width = std::clamp(view.Width(), kMinViewMs, maxWidth);
  if (width >= spanWidth) {
    // A one-day view of a two-hour log starting at 0 becomes -79,200,000 to 7,200,000.
    view.ToMs = span.LastMs + 1;
    view.FromMs = view.ToMs - width;
    return view;
  }
  std::int64_t from = std::clamp(view.FromMs, span.FirstMs, span.LastMs + 1 - width);
  return {from, from + width};
}

TViewRange ZoomView(const TViewRange& view, std::int64_t anchorMs, double factor,
                    const TLogSpan& span) {
  const double width = static_cast<double>(view.Width());
  // The anchor's place in the range, 0..1, stays where it was.
  const double at = std::clamp(static_cast<double>(anchorMs - view.FromMs) / width, 0.0, 1.0);
  // The minimum applies before the start is worked out, so the anchor keeps its place at the limit
  // too. Halving 0 to 3,600,000 around 900,000 (at = 0.25) gives 450,000 to 2,250,000.
  const auto newWidth = std::max<std::int64_t>(kMinViewMs, std::llround(width * factor));
  const std::int64_t from = anchorMs - std::llround(at * static_cast<double>(newWidth));
  return ClampView({from, from + newWidth}, span);
}

TViewRange PanView(const TViewRange& view, std::int64_t deltaMs, const TLogSpan& span) {
  return ClampView({view.FromMs + deltaMs, view.ToMs + deltaMs}, span);
}

TViewRange WidthView(const TViewRange& view, std::int64_t width, const TLogSpan& span) {
  return ClampView({view.ToMs - width, view.ToMs}, span);
}

TViewRange WholeView(const TLogSpan& span) {
  if (span.Empty()) return {};
  return ClampView({span.FirstMs, span.LastMs + 1}, span);
}

TViewRange OnTheLog(const TViewRange& view, const TLogSpan& span) {
  if (span.Empty()) return view;
  return {std::max(view.FromMs, span.FirstMs), std::min(view.ToMs, span.LastMs + 1)};
}

}  // namespace vx
