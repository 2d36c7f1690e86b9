#pragma once
// Colours reach the canvas only when they differ from what it holds already.

#include <QRgb>

#include "platform/gui/Canvas.h"

namespace vx {

inline bool SameColor(QRgb a, QRgb b) {
  return ((a ^ b) & 0xffffffu) == 0;
}

inline void UsePenColor(TCanvas& canvas, QRgb color) {
  if (!SameColor(canvas.PenColor(), color)) canvas.SetPenColor(color);
}

inline void UseBrushColor(TCanvas& canvas, QRgb color) {
  if (!SameColor(canvas.BrushColor(), color)) canvas.SetBrushColor(color);
}

inline void UseFontColor(TCanvas& canvas, QRgb color) {
  if (!SameColor(canvas.FontColor(), color)) canvas.SetFontColor(color);
}

}  // namespace vx
