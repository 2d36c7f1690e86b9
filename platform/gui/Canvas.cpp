#include "platform/gui/Canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <unordered_map>
#include <vector>

namespace vx {
namespace {

constexpr QRgb kOpaque = 0xff000000u;

// Coordinates are held within this range so that every product in the line and edge stepping
// fits in 64 bits; a point that far out is off any image anyway.
constexpr std::int64_t kCoordLimit = std::int64_t{1} << 24;

std::int64_t ClampCoord(std::int64_t v) {
  return std::clamp(v, -kCoordLimit, kCoordLimit);
}

bool IsDirect32(QImage::Format f) {
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
         f == QImage::Format_ARGB32_Premultiplied;
}

// One row piece of a glyph, relative to the pen position and the top of the text cell.
struct TSpan {
  int Dy;
  int Dx;
  int Len;
};

struct TGlyph {
  int Advance = 0;
  std::vector<TSpan> Spans;
};

// floor(a / b) for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// A polygon edge stepping down the rows top <= y < bottom; its crossing with the current row is
// x + rem / dy exactly, 0 <= rem < dy.
struct TEdge {
  std::int64_t Top, Bottom;
  std::int64_t X, Rem, Dy;
  std::int64_t Step, StepRem;
};

struct TCrossing {
  std::int64_t X, Rem, Dy;
  bool operator<(const TCrossing& o) const { return X != o.X ? X < o.X : Rem * o.Dy < o.Rem * Dy; }
};

}  // namespace

struct TCanvas::TImpl {
  explicit TImpl(QImage& img)
      : Image(&img), Metrics(Qfont), LineHeight(Metrics.height()), Ascent(Metrics.ascent()) {}

  QImage* Image;
  QRgb Pen = qRgb(0, 0, 0) | kOpaque;
  QRgb Brush = qRgb(255, 255, 255) | kOpaque;
  QRgb Font = qRgb(0, 0, 0) | kOpaque;
  TPenStyle Style = TPenStyle::Solid;
  QFont Qfont = DefaultFont();
  QFontMetrics Metrics;
  // Asking the metrics locks the font database each time: keep what the text calls need.
  int LineHeight;
  int Ascent;
  QPoint Pos;
  int DotPhase = 0;  // position in the 1-on, 2-off pattern of the next pixel
  TCanvasTrace* Trace = nullptr;

  // Glyphs are rasterised once per character and then copied span by span.
  std::unordered_map<char32_t, TGlyph> Glyphs;
  std::vector<const TGlyph*> Run;
  std::vector<TCrossing> Crossings;
  std::vector<TEdge> Edges;

  // Valid from Begin() to the end of the operation; Begin() detaches a shared image, so a
  // copy taken between two operations keeps its pixels.
  std::uint32_t* Bits = nullptr;
  qsizetype Stride = 0;
  int W = 0;
  int H = 0;

  static QFont DefaultFont() {
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(11);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
  }

  void Begin() {
    if (!Image->isNull() && !IsDirect32(Image->format())) Image->convertTo(QImage::Format_RGB32);
    W = Image->width();
    H = Image->height();
    Bits = Image->isNull() ? nullptr : reinterpret_cast<std::uint32_t*>(Image->bits());
    Stride = Image->isNull() ? 0 : Image->bytesPerLine() / 4;
  }

  std::uint32_t* Row(std::int64_t y) { return Bits + static_cast<qsizetype>(y) * Stride; }

  // Pixels x0 <= x < x1 of row y.
  void HSpan(std::int64_t y, std::int64_t x0, std::int64_t x1, QRgb c) {
    if (y < 0 || y >= H) return;
    x0 = std::max<std::int64_t>(x0, 0);
    x1 = std::min<std::int64_t>(x1, W);
    if (x0 >= x1) return;
    std::uint32_t* const first = Row(y) + x0;
    const auto count = static_cast<std::size_t>(x1 - x0);
    if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
      // The C library picks the widest stores the processor has; a plain loop gets SSE2 only.
      if (count >= 32) {
        std::wmemset(reinterpret_cast<wchar_t*>(first), static_cast<wchar_t>(c), count);
        return;
      }
    }
    std::fill(first, first + count, c);
  }

  void Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void FillPolygon(std::span<const QPoint> points);
  const TGlyph& Glyph(char32_t code, QStringView chars);
  void Layout(const QString& text);
};

void TCanvas::TImpl::Line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  x0 = ClampCoord(x0);
  y0 = ClampCoord(y0);
  x1 = ClampCoord(x1);
  y1 = ClampCoord(y1);
  const std::int64_t dx = x1 - x0;
  const std::int64_t dy = y1 - y0;
  const std::int64_t n = std::max(std::abs(dx), std::abs(dy));  // pixels painted
  if (n == 0) return;
  const int phase = DotPhase;
  DotPhase = static_cast<int>((phase + n) % 3);
  const bool dotted = Style == TPenStyle::Dot;

  if (!dotted && dy == 0) {
    HSpan(y0, dx > 0 ? x0 : x1 + 1, dx > 0 ? x1 : x0 + 1, Pen);
    return;
  }

  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const std::int64_t a0 = xMajor ? x0 : y0;
  const std::int64_t b0 = xMajor ? y0 : x0;
  const std::int64_t da = xMajor ? dx : dy;
  const std::int64_t db = xMajor ? dy : dx;
  const std::int64_t sa = da > 0 ? 1 : -1;
  const std::int64_t sb = db < 0 ? -1 : 1;
  const std::int64_t adb = std::abs(db);
  const std::int64_t extentA = xMajor ? W : H;
  const std::int64_t extentB = xMajor ? H : W;

  // Only the steps whose major coordinate lies on the image are walked.
  std::int64_t iLo = 0;
  std::int64_t iHi = 0;
  if (sa > 0) {
    iLo = std::max<std::int64_t>(0, -a0);
    iHi = std::min(n, extentA - a0);
  } else {
    iLo = std::max<std::int64_t>(0, a0 - extentA + 1);
    iHi = std::min(n, a0 + 1);
  }
  if (iLo >= iHi) return;

  // Minor offset of step i: (2 i |db| + n) div 2n, the nearest pixel to the true line, kept
  // as quotient and remainder so that each step is one addition.
  const std::int64_t twoN = 2 * n;
  std::int64_t q = 0;
  std::int64_t r = n;
  if (iLo > 0) {  // only a line clipped at its start needs the division
    const std::int64_t num = 2 * iLo * adb + n;
    q = num / twoN;
    r = num % twoN;
  }
  int dot = static_cast<int>((phase + iLo) % 3);
  for (std::int64_t i = iLo; i < iHi; ++i) {
    const std::int64_t a = a0 + sa * i;
    const std::int64_t b = b0 + sb * q;
    if (b >= 0 && b < extentB) {
      const QRgb c = (!dotted || dot == 0) ? Pen : Brush;
      if (xMajor) {
        Row(b)[a] = c;
      } else {
        Row(a)[b] = c;
      }
    }
    if (++dot == 3) dot = 0;
    r += 2 * adb;
    if (r >= twoN) {
      r -= twoN;
      ++q;
    }
  }
}

void TCanvas::TImpl::FillPolygon(std::span<const QPoint> points) {
  std::int64_t top = kCoordLimit;
  std::int64_t bottom = -kCoordLimit;
  for (const QPoint& p : points) {
    top = std::min(top, ClampCoord(p.y()));
    bottom = std::max(bottom, ClampCoord(p.y()));
  }
  const std::int64_t yBegin = std::max<std::int64_t>(top, 0);
  const std::int64_t yEnd = std::min<std::int64_t>(bottom + 1, H);
  if (yBegin >= yEnd) return;

  Edges.clear();
  for (size_t i = 0; i < points.size(); ++i) {
    const QPoint& p = points[i];
    const QPoint& q = points[(i + 1) % points.size()];
    std::int64_t xa = ClampCoord(p.x()), ya = ClampCoord(p.y());
    std::int64_t xb = ClampCoord(q.x()), yb = ClampCoord(q.y());
    if (ya == yb) continue;
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    // Half-open in y, so a vertex shared by two edges is counted once.
    if (yb <= yBegin || ya >= yEnd) continue;
    TEdge e{};
    e.Top = ya;
    e.Bottom = yb;
    e.Dy = yb - ya;
    const std::int64_t dx = xb - xa;
    e.Step = FloorDiv(dx, e.Dy);
    e.StepRem = dx - e.Step * e.Dy;
    const std::int64_t first = std::max(ya, yBegin);
    const std::int64_t num = (first - ya) * dx;
    const std::int64_t whole = FloorDiv(num, e.Dy);
    e.X = xa + whole;
    e.Rem = num - whole * e.Dy;
    e.Top = first;
    Edges.push_back(e);
  }

  for (std::int64_t y = yBegin; y < yEnd; ++y) {
    Crossings.clear();
    for (TEdge& e : Edges) {
      if (y < e.Top || y >= e.Bottom) continue;
      // Keep the crossings sorted as they come; a row rarely has more than two.
      const TCrossing c{e.X, e.Rem, e.Dy};
      Crossings.push_back(c);
      for (size_t k = Crossings.size() - 1; k > 0 && c < Crossings[k - 1]; --k)
        std::swap(Crossings[k], Crossings[k - 1]);
      e.X += e.Step;
      e.Rem += e.StepRem;
      if (e.Rem >= e.Dy) {
        e.Rem -= e.Dy;
        ++e.X;
      }
    }
    for (size_t k = 0; k + 1 < Crossings.size(); k += 2) {
      const std::int64_t from = Crossings[k].X + (Crossings[k].Rem != 0);  // ceil
      const std::int64_t to = Crossings[k + 1].X;                          // floor
      HSpan(y, from, to + 1, Brush);
    }
  }
}

const TGlyph& TCanvas::TImpl::Glyph(char32_t code, QStringView chars) {
  if (const auto it = Glyphs.find(code); it != Glyphs.end()) return it->second;

  const QString s = chars.toString();
  TGlyph g;
  g.Advance = std::max(Metrics.horizontalAdvance(s), 0);
  // Room on every side for glyphs that reach beyond their cell.
  const int pad = LineHeight;
  QImage img(g.Advance + 2 * pad, LineHeight + 2 * pad, QImage::Format_RGB32);
  img.fill(0u);
  {
    QPainter p(&img);
    p.setFont(Qfont);
    p.setPen(Qt::white);
    p.drawText(QPoint(pad, pad + Ascent), s);
  }
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(img.constScanLine(y));
    for (int x = 0; x < img.width();) {
      if ((row[x] & 0xffffffu) == 0) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < img.width() && (row[x] & 0xffffffu) != 0) ++x;
      g.Spans.push_back({y - pad, start - pad, x - start});
    }
  }
  return Glyphs.emplace(code, std::move(g)).first->second;
}

void TCanvas::TImpl::Layout(const QString& text) {
  Run.clear();
  const QStringView view(text);
  for (qsizetype i = 0; i < view.size();) {
    qsizetype len = 1;
    char32_t code = view[i].unicode();
    if (view[i].isHighSurrogate() && i + 1 < view.size() && view[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(view[i], view[i + 1]);
      len = 2;
    }
    Run.push_back(&Glyph(code, view.sliced(i, len)));
    i += len;
  }
}

TCanvas::TCanvas(QImage& image) : impl_(std::make_unique<TImpl>(image)) {
  impl_->Begin();
}
TCanvas::~TCanvas() = default;

QRgb TCanvas::PenColor() const {
  return impl_->Pen;
}
void TCanvas::SetPenColor(QRgb color) {
  if (impl_->Trace) impl_->Trace->OnPenColor(color);
  impl_->Pen = color | kOpaque;
}
TPenStyle TCanvas::PenStyle() const {
  return impl_->Style;
}
void TCanvas::SetPenStyle(TPenStyle style) {
  if (impl_->Trace) impl_->Trace->OnPenStyle(style);
  impl_->Style = style;
}
QRgb TCanvas::BrushColor() const {
  return impl_->Brush;
}
void TCanvas::SetBrushColor(QRgb color) {
  if (impl_->Trace) impl_->Trace->OnBrushColor(color);
  impl_->Brush = color | kOpaque;
}
QRgb TCanvas::FontColor() const {
  return impl_->Font;
}
void TCanvas::SetFontColor(QRgb color) {
  if (impl_->Trace) impl_->Trace->OnFontColor(color);
  impl_->Font = color | kOpaque;
}
const QFont& TCanvas::Font() const {
  return impl_->Qfont;
}

void TCanvas::FillRect(int left, int top, int right, int bottom) {
  if (impl_->Trace) impl_->Trace->OnFillRect(left, top, right, bottom);
  TImpl& d = *impl_;
  d.Begin();
  const std::int64_t y0 = std::max(top, 0);
  const std::int64_t y1 = std::min(bottom, d.H);
  for (std::int64_t y = y0; y < y1; ++y) d.HSpan(y, left, right, d.Brush);
}

void TCanvas::MoveTo(int x, int y) {
  if (impl_->Trace) impl_->Trace->OnMoveTo(x, y);
  impl_->Pos = {x, y};
  impl_->DotPhase = 0;
}

QPoint TCanvas::PenPos() const {
  return impl_->Pos;
}

void TCanvas::LineTo(int x, int y) {
  if (impl_->Trace) impl_->Trace->OnLineTo(x, y);
  TImpl& d = *impl_;
  d.Begin();
  d.Line(d.Pos.x(), d.Pos.y(), x, y);
  d.Pos = {x, y};
}

void TCanvas::PolyLineTo(std::span<const QPoint> points) {
  TImpl& d = *impl_;
  if (d.Trace) {
    for (const QPoint& p : points) d.Trace->OnLineTo(p.x(), p.y());
  }
  if (points.empty()) return;
  d.Begin();
  QPoint from = d.Pos;
  for (const QPoint& p : points) {
    d.Line(from.x(), from.y(), p.x(), p.y());
    from = p;
  }
  d.Pos = from;
}

void TCanvas::Polygon(std::span<const QPoint> points) {
  if (impl_->Trace) impl_->Trace->OnPolygon(points);
  if (points.empty()) return;
  TImpl& d = *impl_;
  d.Begin();
  d.FillPolygon(points);
  // The outline has its own dot pattern; a line path in progress keeps its own.
  const int phase = d.DotPhase;
  d.DotPhase = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    const QPoint& p = points[i];
    const QPoint& q = points[(i + 1) % points.size()];
    d.Line(p.x(), p.y(), q.x(), q.y());
  }
  d.DotPhase = phase;
}

void TCanvas::Ellipse(int x1, int y1, int x2, int y2) {
  if (impl_->Trace) impl_->Trace->OnEllipse(x1, y1, x2, y2);
  TImpl& d = *impl_;
  d.Begin();
  std::int64_t l = ClampCoord(std::min(x1, x2));
  std::int64_t r = ClampCoord(std::max(x1, x2));
  std::int64_t t = ClampCoord(std::min(y1, y2));
  std::int64_t b = ClampCoord(std::max(y1, y2));
  if (r <= l || b <= t) return;
  // Pixel (x, y) belongs to the ellipse when its centre (x + 0.5, y + 0.5) lies inside.
  const double cx = static_cast<double>(l + r) / 2;
  const double cy = static_cast<double>(t + b) / 2;
  const double ax = static_cast<double>(r - l) / 2;
  const double ay = static_cast<double>(b - t) / 2;
  struct TRowSpan {
    std::int64_t Lo = 0, Hi = -1;  // inclusive; empty when hi < lo
  };
  const auto span = [&](std::int64_t y) {
    TRowSpan s;
    if (y < t || y >= b) return s;
    const double v = (static_cast<double>(y) + 0.5 - cy) / ay;
    if (v * v > 1) return s;
    const double half = ax * std::sqrt(1 - v * v);
    s.Lo = static_cast<std::int64_t>(std::ceil(cx - half - 0.5));
    s.Hi = static_cast<std::int64_t>(std::floor(cx + half - 0.5));
    return s;
  };
  const std::int64_t yBegin = std::max<std::int64_t>(t, 0);
  const std::int64_t yEnd = std::min<std::int64_t>(b, d.H);
  for (std::int64_t y = yBegin; y < yEnd; ++y) {
    const TRowSpan s = span(y);
    if (s.Hi < s.Lo) continue;
    const TRowSpan up = span(y - 1);
    const TRowSpan down = span(y + 1);
    // The inside: pixels whose four neighbours all belong to the ellipse.
    const std::int64_t inLo = std::max({s.Lo + 1, up.Lo, down.Lo});
    const std::int64_t inHi = std::min({s.Hi - 1, up.Hi, down.Hi});
    if (up.Hi < up.Lo || down.Hi < down.Lo || inHi < inLo) {
      d.HSpan(y, s.Lo, s.Hi + 1, d.Pen);
      continue;
    }
    d.HSpan(y, s.Lo, inLo, d.Pen);
    d.HSpan(y, inLo, inHi + 1, d.Brush);
    d.HSpan(y, inHi + 1, s.Hi + 1, d.Pen);
  }
}

QSize TCanvas::TextExtent(const QString& text) {
  TImpl& d = *impl_;
  d.Layout(text);
  std::int64_t width = 0;
  for (const TGlyph* g : d.Run) width += g->Advance;
  return {static_cast<int>(std::min<std::int64_t>(width, kCoordLimit)), d.LineHeight};
}

void TCanvas::TextOut(int x, int y, const QString& text) {
  if (impl_->Trace) impl_->Trace->OnTextOut(x, y, text);
  TImpl& d = *impl_;
  d.Layout(text);
  d.Begin();
  std::int64_t width = 0;
  for (const TGlyph* g : d.Run) width += g->Advance;
  const std::int64_t top = y;
  for (std::int64_t row = std::max<std::int64_t>(top, 0);
       row < std::min<std::int64_t>(top + d.LineHeight, d.H); ++row)
    d.HSpan(row, x, x + width, d.Brush);
  std::int64_t penX = x;
  for (const TGlyph* g : d.Run) {
    for (const TSpan& s : g->Spans) d.HSpan(top + s.Dy, penX + s.Dx, penX + s.Dx + s.Len, d.Font);
    penX += g->Advance;
  }
}

QImage& TCanvas::Image() {
  return *impl_->Image;
}

void TCanvas::SetTrace(TCanvasTrace* trace) {
  impl_->Trace = trace;
}

}  // namespace vx
