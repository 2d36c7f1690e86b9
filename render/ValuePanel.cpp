/*
 * Blacks out the whole panel, then draws the text at the shared placement, unshifted, one colour
 * serving both segments and lines.
 */
#include "render/ValuePanel.h"

#include "render/CanvasChanges.h"
#include "render/Draw7SegStringUnit.h"

namespace vx {

void DrawValuePanel(TCanvas& canvas, int width, int height, const QString& text, QRgb color) {
  UseBrushColor(canvas, kBlack);
  canvas.FillRect(0, 0, width, height);
  Draw7SegString(canvas, kBlack, color, color, text, kPanelScaleX, kPanelScaleY, kPanelLeft,
                 kPanelTop, 0);
}

}  // namespace vx
