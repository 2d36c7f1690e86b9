#pragma once
// The PDF's page machinery: numbers and lengths as printed, fonts, and the cursor that lays
// lines and table rows down a page and turns to the next.

#include <QFont>
#include <QPainter>
#include <QPdfWriter>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <cstdint>
#include <vector>

namespace vx::report {

inline constexpr double kPageMargin = 42;  // points

// Numbers as the user writes them: the locale's decimal separator, never "-0.0". Every figure
// is rounded to the digits shown, never cut.
class TNumbers {
 public:
  explicit TNumbers(QChar separator) : separator_(separator) {}
  QString operator()(double v, int decimals = 1) const;
  QString Percent(double share) const { return (*this)(share * 100.0) + QStringLiteral(" %"); }
  QString Hours(int64_t ms) const { return (*this)(static_cast<double>(ms) / 3'600'000.0); }
  // "2 h 08 min" from an hour on, "4 min 31 s" from a minute on, "14.9 s" below: each rounded
  // at its last digit, so that 127.999 min is 2 h 08 min and 59.97 s is 1 min 0 s.
  QString Length(int64_t ms) const;
  // A local instant to a tenth of a second, "2026-11-01 14:03:07.4" (rounded): polls 500 ms
  // apart, one stretch's end and the next one's start differ in the last digit.
  QString Instant(int64_t ms, const QTimeZone& zone) const;

 private:
  QChar separator_;
};

QFont Font(double points, bool bold = false);

// Lays the report out page by page; run once without a painter to count the pages, so that
// every footer can say "page 2 of 5" and a list can name the page its rest goes on.
class TPages {
 public:
  TPages(QPdfWriter* writer, QPainter* painter, QSizeF page, int total)
      : writer_(writer), painter_(painter), page_(page), total_(total), y_(kPageMargin) {}

  double Left() const { return kPageMargin; }
  double Width() const { return page_.width() - 2 * kPageMargin; }
  double Y() const { return y_; }
  QPainter* Painter() const { return painter_; }
  int Page() const { return number_; }
  void Advance(double h) { y_ += h; }

  // Room for `h` points below the cursor, else a new page; true when it turned.
  bool Need(double h);
  void NewPage();
  void Finish() { Footer(); }

  // One line of text in a cell [x, x+w); the cursor is not moved.
  void Text(double x, double w, const QString& text, const QFont& font,
            Qt::Alignment align = Qt::AlignLeft, QColor colour = Qt::black);
  // A line of text across the page, the cursor moved below it.
  void Line(const QString& text, const QFont& font);
  // Text wrapped over the page's width, the cursor moved below it.
  void Paragraph(const QString& text, const QFont& font);
  // The first page's footnote.
  void Footnote(const QString& text) { footnote_ = text; }

 private:
  double Bottom() const { return page_.height() - kPageMargin - 30; }
  void Footer();

  QPdfWriter* writer_;
  QPainter* painter_;
  QSizeF page_;
  int total_;
  double y_;
  int number_ = 1;
  QString footnote_;
};

// A table row: cells at fixed fractions of the width, the first left-aligned, the others
// right-aligned. A cell may hold "\n": the row is then as many lines high.
void Row(TPages& pages, const std::vector<double>& widths, const QStringList& cells,
         const QFont& font);

}  // namespace vx::report
