#pragma once
// The trend chart: the whole history on a W x H canvas, humidity over 0..100 %RH, temperature
// and dew point over 0..50 degrees C, one column per slot, repainted in full on every call.

#include "platform/format/DateTime.h"
#include "platform/format/FormatSettings.h"
#include "platform/gui/Canvas.h"
#include "sample/history/RecData.h"

namespace vx {

// recIndex names the slot whose values the header shows; any index outside 0..719 (-1 before
// the first tick) shows the absent value instead.
void DrawTrendChart(TCanvas& canvas, int w, int h, const TRecDataArray& ary, int recIndex,
                    TDateTime now, const TFormatSettings& fs);

}  // namespace vx
