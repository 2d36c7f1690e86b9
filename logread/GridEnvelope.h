#pragma once
// Columns between given edges (a chart's grid of whole minutes, hours or days), gathered from the
// summaries so that no bucket counts in two columns: each column takes the coarsest buckets
// that lie inside it whole, and finer ones towards its edges. Exact where the edges fall on
// whole minutes; elsewhere a minute counts in the column in which it begins.

#include <cstdint>
#include <vector>

#include "logread/LogSet.h"
#include "logread/Preview.h"

namespace vx::logread {

// Column i covers [edges[i], edges[i + 1]); `edges` ascending. Never reads a file.
std::vector<TColumn> SummaryColumns(const TLogSet& set, const std::vector<int64_t>& edges);

// The same from what a first open has read so far: its buckets (eight minutes and more) count in
// the column of their first poll.
std::vector<TColumn> PreviewColumns(const TPreview& preview, const std::vector<int64_t>& edges);

}  // namespace vx::logread
