/*
 * Stores the arguments of each drawing call it is told of, so a test can compare them with an
 * expected list afterwards.
 */
#pragma once
// Records what a canvas is asked to draw, in order.

#include <QPoint>
#include <QRgb>
#include <QString>
#include <span>
#include <vector>

#include "platform/gui/Canvas.h"

namespace vx::test {

struct TRect4 {
  int L, T, R, B;
  friend bool operator==(const TRect4&, const TRect4&) = default;
};

struct TTextCall {
  int X, Y;
  QString Text;
  friend bool operator==(const TTextCall&, const TTextCall&) = default;
};

class TRecordingTrace : public TCanvasTrace {
 public:
  // Every kind of call has its own list, so the order within a kind is kept but not the order
  // between, say, a fill and a text.
  std::vector<QRgb> PenColors, BrushColors, FontColors;
  std::vector<TRect4> Fills, Ellipses;
  std::vector<std::vector<QPoint>> Polygons;
  std::vector<TTextCall> Texts;

  void OnPenColor(QRgb c) override { PenColors.push_back(c); }
  void OnBrushColor(QRgb c) override { BrushColors.push_back(c); }
  void OnFontColor(QRgb c) override { FontColors.push_back(c); }
  void OnFillRect(int l, int t, int r, int b) override { Fills.push_back({l, t, r, b}); }
  void OnEllipse(int l, int t, int r, int b) override { Ellipses.push_back({l, t, r, b}); }
  // The span only refers to the caller's points, so they are copied to outlast the call.
  void OnPolygon(std::span<const QPoint> p) override { Polygons.emplace_back(p.begin(), p.end()); }
  void OnTextOut(int x, int y, const QString& text) override { Texts.push_back({x, y, text}); }
};

}  // namespace vx::test
