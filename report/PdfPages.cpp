/*
 * Formats the report's figures and lays text out at a cursor that moves down the page. Text draws
 * at the cursor and leaves it there; Line, Paragraph and Row first ask Need for room, then draw
 * and move it on. Need turns the page through NewPage, which puts the footer on the page being
 * left. Without painter and writer nothing is drawn, yet cursor and page number move alike.
 */
#include "report/PdfPages.h"

#include <QDateTime>
#include <QImage>
#include <cmath>

namespace vx::report {

QString TNumbers::operator()(double v, int decimals) const {
  if (std::isnan(v)) return QStringLiteral("\u2013");
  QString s = QString::number(v, 'f', decimals);
  if (s.startsWith(u'-') && s.toDouble() == 0) s.remove(0, 1);
  s.replace(u'.', separator_);
  return s;
}

QString TNumbers::Length(int64_t ms) const {
  // Units are chosen after rounding, so 59,960 ms gives 600 tenths and prints as 1 min 0 s, not
  // 60.0 s.
  const int64_t tenths = (ms + 50) / 100;
  // No-break spaces: a length is never wrapped apart.
  if (tenths < 600) {
    return (*this)(static_cast<double>(tenths) / 10.0) + QStringLiteral("\u00a0s");
  }
  const int64_t s = (ms + 500) / 1000;
  if (s < 3600) return QStringLiteral("%1\u00a0min %2\u00a0s").arg(s / 60).arg(s % 60);
  const int64_t min = (ms + 30'000) / 60'000;
  return QStringLiteral("%1\u00a0h %2\u00a0min")
      .arg(min / 60)
      .arg(min % 60, 2, 10, QLatin1Char('0'));
}

QString TNumbers::Instant(int64_t ms, const QTimeZone& zone) const {
  // Rounds to the nearest tenth before the date is made, so 23:59:59.960 carries into the next
  // day. The remainder is taken twice to stay within 0 to 99 for a negative `ms` too.
  const int64_t rounded = (ms + 50 - (((ms + 50) % 100) + 100) % 100);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(rounded, zone);
  return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + separator_ +
         QString::number(at.time().msec() / 100);
}

QFont Font(double points, bool bold) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// True tells the caller that a new page began, so it can repeat a table head.
bool TPages::Need(double h) {
  if (y_ + h <= Bottom()) return false;
  NewPage();
  return true;
}

void TPages::NewPage() {
  // Must come first: it draws on the old page with the old number.
  Footer();
  if (writer_ != nullptr) writer_->newPage();
  ++number_;
  y_ = kPageMargin;
}

void TPages::Text(double x, double w, const QString& text, const QFont& font, Qt::Alignment align,
                  QColor colour) {
  if (painter_ == nullptr) return;
  painter_->setFont(font);
  painter_->setPen(colour);
  const auto lines = static_cast<double>(text.count(u'\n') + 1);
  painter_->drawText(QRectF(x, y_, w, font.pointSizeF() * 1.5 * lines),
                     static_cast<int>(align | Qt::AlignVCenter), text);
}

void TPages::Line(const QString& text, const QFont& font) {
  const double h = font.pointSizeF() * 1.5;
  Need(h);
  Text(Left(), Width(), text, font);
  y_ += h;
}

void TPages::Paragraph(const QString& text, const QFont& font) {
  // Measured on a device of 72 dots an inch, as the writer's, without a painter too: the dry
  // run must turn the pages where the real one does.
  static const QImage points = [] {
    QImage image(1, 1, QImage::Format_Mono);
    image.setDotsPerMeterX(2835);  // 72 / 0.0254
    image.setDotsPerMeterY(2835);
    return image;
  }();
  const QFontMetricsF metrics(font, &points);
  // The flags and width match those of drawText below, or the height reserved would not be that of
  // the text drawn.
  const QRectF box =
      metrics.boundingRect(QRectF(0, 0, Width(), 10'000), Qt::AlignLeft | Qt::TextWordWrap, text);
  const double h = box.height() + font.pointSizeF() * 0.5;
  Need(h);
  if (painter_ != nullptr) {
    painter_->setFont(font);
    painter_->setPen(Qt::black);
    painter_->drawText(QRectF(Left(), y_, Width(), h), Qt::AlignLeft | Qt::TextWordWrap, text);
  }
  y_ += h;
}

void TPages::Footer() {
  if (painter_ == nullptr) return;
  const double y = page_.height() - kPageMargin - 22;
  if (number_ == 1 && !footnote_.isEmpty()) {
    painter_->setPen(QPen(Qt::black, 0.5));
    painter_->drawLine(QPointF(Left(), y), QPointF(Left() + 120, y));
    painter_->setFont(Font(7));
    painter_->drawText(QRectF(Left(), y + 2, Width(), 20),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, footnote_);
  }
  painter_->setFont(Font(8));
  // Written as each page is left, so total_ must be known before drawing starts.
  painter_->drawText(QRectF(Left(), page_.height() - kPageMargin, Width(), 12), Qt::AlignRight,
                     QStringLiteral("Page %1 of %2").arg(number_).arg(total_));
}

void Row(TPages& pages, const std::vector<double>& widths, const QStringList& cells,
         const QFont& font) {
  qsizetype lines = 1;
  // The cell with the most lines sets the row's height.
  for (const QString& cell : cells) lines = std::max(lines, cell.count(u'\n') + 1);
  const double h = font.pointSizeF() * 1.5 * static_cast<double>(lines);
  pages.Need(h);
  double x = pages.Left();
  for (int i = 0; i < cells.size() && i < static_cast<int>(widths.size()); ++i) {
    const double w = widths[static_cast<size_t>(i)] * pages.Width();
    pages.Text(x, w - 4, cells[i], font, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
    x += w;
  }
  pages.Advance(h);
}

}  // namespace vx::report
