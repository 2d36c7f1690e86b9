#include "report/PdfReport.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "platform/base/WholeFile.h"
#include "platform/format/FormatSettings.h"
#include "render/Palette.h"

namespace vx::report {

namespace {

constexpr double kMargin = 42;  // points
constexpr double kChartHeight = 230;
constexpr int kListedLines = 200;  // of stretches or excursions per list; the rest is counted

const char* const kNames[kQuantities] = {"Relative humidity", "Temperature", "Dew point"};
const char* const kShort[kQuantities] = {"rh", "t", "dp"};
const char* const kUnits[kQuantities] = {"%", "\u00b0C", "\u00b0C"};
const QRgb kColours[kQuantities] = {kHumidityColor, kTemperatureColor, kDewPointColor};

QSizeF PagePoints(QPageSize::PageSizeId id) {
  return QPageSize(id).size(QPageSize::Point);
}

// Numbers as the user writes them: the locale's decimal separator, never "-0.0".
class TNumbers {
 public:
  explicit TNumbers(QChar separator) : separator_(separator) {}
  QString operator()(double v, int decimals = 1) const {
    if (std::isnan(v)) return QStringLiteral("\u2013");
    QString s = QString::number(v, 'f', decimals);
    if (s.startsWith(u'-') && s.toDouble() == 0) s.remove(0, 1);
    s.replace(u'.', separator_);
    return s;
  }
  QString Percent(double share) const { return (*this)(share * 100.0) + QStringLiteral(" %"); }
  QString Hours(int64_t ms) const { return (*this)(static_cast<double>(ms) / 3'600'000.0); }

 private:
  QChar separator_;
};

QFont Font(double points, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Lays the report out page by page; run once without a painter to count the pages, so that
// every footer can say "page 2 of 5".
class TPages {
 public:
  TPages(QPdfWriter* writer, QPainter* painter, QSizeF page, int total)
      : writer_(writer), painter_(painter), page_(page), total_(total), y_(kMargin) {}

  double Left() const { return kMargin; }
  double Width() const { return page_.width() - 2 * kMargin; }
  double Y() const { return y_; }
  QPainter* Painter() const { return painter_; }
  int Page() const { return number_; }
  void Advance(double h) { y_ += h; }

  // Room for `h` points below the cursor, else a new page.
  bool Need(double h) {
    if (y_ + h <= Bottom()) return false;
    NewPage();
    return true;
  }
  void NewPage() {
    Footer();
    if (writer_ != nullptr) writer_->newPage();
    ++number_;
    y_ = kMargin;
  }
  void Finish() { Footer(); }

  // One line of text in a cell [x, x+w); the cursor is not moved.
  void Text(double x, double w, const QString& text, const QFont& font,
            Qt::Alignment align = Qt::AlignLeft, QColor colour = Qt::black) {
    if (painter_ == nullptr) return;
    painter_->setFont(font);
    painter_->setPen(colour);
    painter_->drawText(QRectF(x, y_, w, font.pointSizeF() * 1.5),
                       static_cast<int>(align | Qt::AlignVCenter), text);
  }
  // A line of text across the page, the cursor moved below it.
  void Line(const QString& text, const QFont& font) {
    const double h = font.pointSizeF() * 1.5;
    Need(h);
    Text(Left(), Width(), text, font);
    y_ += h;
  }
  void Footnote(const QString& text) { footnote_ = text; }

 private:
  double Bottom() const { return page_.height() - kMargin - 30; }
  void Footer() {
    if (painter_ == nullptr) return;
    const double y = page_.height() - kMargin - 22;
    if (number_ == 1 && !footnote_.isEmpty()) {
      painter_->setPen(QPen(Qt::black, 0.5));
      painter_->drawLine(QPointF(Left(), y), QPointF(Left() + 120, y));
      painter_->setFont(Font(7));
      painter_->drawText(QRectF(Left(), y + 2, Width(), 20),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, footnote_);
    }
    painter_->setFont(Font(8));
    painter_->drawText(QRectF(Left(), page_.height() - kMargin, Width(), 12), Qt::AlignRight,
                       QStringLiteral("Page %1 of %2").arg(number_).arg(total_));
  }

  QPdfWriter* writer_;
  QPainter* painter_;
  QSizeF page_;
  int total_;
  double y_;
  int number_ = 1;
  QString footnote_;
};

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `span`.
double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

void DrawChart(TPages& pages, const TReportContent& c, const TNumbers& num) {
  pages.Need(kChartHeight + 40);
  QPainter* p = pages.Painter();
  const double labelWidth = 28;
  const QRectF area(pages.Left() + labelWidth, pages.Y() + 14, pages.Width() - labelWidth,
                    kChartHeight - 34);
  if (p != nullptr) {
    // The range of every value drawn.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const auto& col : c.Chart) {
      for (int q = 0; q < kQuantities; ++q) {
        if (col.Measured[q] == 0) continue;
        lo = std::min(lo, col.Min[q]);
        hi = std::max(hi, col.Max[q]);
      }
    }
    if (!std::isfinite(lo)) {
      lo = 0;
      hi = 100;
    }
    if (hi - lo < 1) {
      lo -= 0.5;
      hi += 0.5;
    }
    const double step = NiceStep(hi - lo, 6);
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    const auto yOf = [&](double v) { return area.bottom() - (v - lo) / (hi - lo) * area.height(); };
    const int64_t from = c.Stats.FromMs;
    const int64_t span = std::max<int64_t>(1, c.Stats.ToMs - from);
    const auto xOf = [&](int64_t ms) {
      return area.left() +
             static_cast<double>(ms - from) / static_cast<double>(span) * area.width();
    };

    p->save();
    p->setClipRect(area);
    // Bands, shaded in their quantity's colour.
    for (const TBandStats& b : c.Stats.Bands) {
      QColor colour(kColours[static_cast<int>(b.Band.Quantity)]);
      colour.setAlpha(50);
      const double top = std::isnan(b.Band.Upper) ? area.top() : yOf(b.Band.Upper);
      const double bottom = std::isnan(b.Band.Lower) ? area.bottom() : yOf(b.Band.Lower);
      p->fillRect(QRectF(area.left(), top, area.width(), bottom - top), colour);
    }
    // Grid.
    p->setPen(QPen(QColor(210, 210, 210), 0.4));
    for (double v = lo; v <= hi + step / 2; v += step)
      p->drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
    // Envelope where a column holds more than a poll, then the mean line broken at gaps.
    const auto n = static_cast<double>(c.Chart.size());
    for (int q = 0; q < kQuantities; ++q) {
      QColor envelope(kColours[q]);
      envelope.setAlpha(140);
      p->setPen(QPen(envelope, area.width() / n));
      QPainterPath line;
      bool open = false;
      for (size_t i = 0; i < c.Chart.size(); ++i) {
        const auto& col = c.Chart[i];
        const double x = area.left() + (static_cast<double>(i) + 0.5) / n * area.width();
        if (col.Measured[q] == 0) {
          open = false;
          continue;
        }
        if (col.Max[q] > col.Min[q])
          p->drawLine(QPointF(x, yOf(col.Min[q])), QPointF(x, yOf(col.Max[q])));
        const QPointF at(x, yOf(col.Mean[q]));
        if (open) {
          line.lineTo(at);
        } else {
          line.moveTo(at);
          line.lineTo(at + QPointF(0.01, 0));
        }
        open = true;
      }
      p->setPen(QPen(QColor(kColours[q]), 1.0));
      p->setBrush(Qt::NoBrush);
      p->drawPath(line);
    }
    p->restore();
    // Frame, value labels, time labels.
    p->setPen(QPen(Qt::black, 0.6));
    p->drawRect(area);
    p->setFont(Font(7));
    for (double v = lo; v <= hi + step / 2; v += step) {
      p->drawText(QRectF(pages.Left(), yOf(v) - 5, labelWidth - 3, 10),
                  Qt::AlignRight | Qt::AlignVCenter, num(v, step < 1 ? 1 : 0));
    }
    // Time ticks at local midnights (or hours for a short period), at most about ten.
    const int64_t hour = 3'600'000;
    const int64_t steps[] = {hour,      3 * hour,   6 * hour,   12 * hour, 24 * hour,
                             48 * hour, 168 * hour, 336 * hour, 720 * hour};
    int64_t tick = steps[std::size(steps) - 1];
    for (int64_t s : steps) {
      if (span / s <= 10) {
        tick = s;
        break;
      }
    }
    QDateTime at = QDateTime::fromMSecsSinceEpoch(from, c.Zone);
    at = tick >= 24 * hour ? QDateTime(at.date(), QTime(0, 0), c.Zone)
                           : QDateTime(at.date(), QTime(at.time().hour(), 0), c.Zone);
    for (int guard = 0; guard < 100 && at.toMSecsSinceEpoch() < c.Stats.ToMs; ++guard) {
      const int64_t ms = at.toMSecsSinceEpoch();
      if (ms >= from) {
        const double x = xOf(ms);
        p->drawLine(QPointF(x, area.bottom()), QPointF(x, area.bottom() + 3));
        const QString label = tick >= 24 * hour ? at.toString(QStringLiteral("MM-dd"))
                                                : at.toString(QStringLiteral("MM-dd HH:mm"));
        p->drawText(QRectF(x - 30, area.bottom() + 3, 60, 10), Qt::AlignHCenter | Qt::AlignTop,
                    label);
      }
      at = tick >= 24 * hour ? at.addDays(tick / (24 * hour)) : at.addSecs(tick / 1000);
    }
    // Legend: black text beside a swatch, readable on white whatever the colour.
    double x = area.left();
    for (int q = 0; q < kQuantities; ++q) {
      p->fillRect(QRectF(x, pages.Y() + 3, 8, 8), QColor(kColours[q]));
      p->setPen(QPen(Qt::black, 0.3));
      p->drawRect(QRectF(x, pages.Y() + 3, 8, 8));
      const QString name =
          QStringLiteral("%1 (%2)").arg(QLatin1String(kNames[q]), QString::fromUtf8(kUnits[q]));
      p->drawText(QRectF(x + 11, pages.Y(), 130, 14), Qt::AlignLeft | Qt::AlignVCenter, name);
      x += 130;
    }
  }
  pages.Advance(kChartHeight);
}

// A table row: cells at fixed fractions of the width.
void Row(TPages& pages, const std::vector<double>& widths, const QStringList& cells,
         const QFont& font) {
  const double h = font.pointSizeF() * 1.5;
  pages.Need(h);
  double x = pages.Left();
  for (int i = 0; i < cells.size() && i < static_cast<int>(widths.size()); ++i) {
    const double w = widths[static_cast<size_t>(i)] * pages.Width();
    pages.Text(x, w - 4, cells[i], font, i == 0 ? Qt::AlignLeft : Qt::AlignRight);
    x += w;
  }
  pages.Advance(h);
}

QString Heading(const char* text) {
  return QString::fromUtf8(text);
}

QString BandText(const TBand& b, const TNumbers& num) {
  const int q = static_cast<int>(b.Quantity);
  QString range;
  if (std::isnan(b.Lower)) {
    range = QStringLiteral("\u2264 %1").arg(num(b.Upper));
  } else if (std::isnan(b.Upper)) {
    range = QStringLiteral("\u2265 %1").arg(num(b.Lower));
  } else {
    range = QStringLiteral("%1 to %2").arg(num(b.Lower), num(b.Upper));
  }
  return QStringLiteral("%1 %2 %3")
      .arg(QLatin1String(kShort[q]), range, QString::fromUtf8(kUnits[q]));
}

void Layout(TPages& pages, const TReportContent& c, const TNumbers& num) {
  const TStatisticsResult& s = c.Stats;
  const QFont title = Font(16, true);
  const QFont head = Font(11, true);
  const QFont body = Font(8.5);
  const QFont bold = Font(8.5, true);

  pages.Footnote(
      QStringLiteral("Every poll with a value weighs 500 ms: times and shares are counted from "
                     "the polls. %1 polls in the period, %2 of them empty (no value). Standard "
                     "deviation: of the population (divided by the number of polls).")
          .arg(s.Polls)
          .arg(s.EmptyPolls));
  pages.Line(QStringLiteral("Climate report"), title);
  pages.Advance(4);
  const int offset = c.Zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(s.FromMs, c.Zone));
  pages.Line(QStringLiteral("Period: %1").arg(PeriodText(s.FromMs, s.ToMs, c.Zone)), bold);
  pages.Line(QStringLiteral("Time zone: %1 (UTC%2%3 at the start); all times below are local")
                 .arg(QString::fromUtf8(c.Zone.id()),
                      offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                 .arg(QTime(0, 0).addSecs(std::abs(offset)).toString(QStringLiteral("HH:mm"))),
             body);
  const int shown = std::min<int>(static_cast<int>(c.Files.size()), 5);
  QString files = c.Files.mid(0, shown).join(QStringLiteral(", "));
  if (c.Files.size() > shown) files += QStringLiteral(" and %1 more").arg(c.Files.size() - shown);
  pages.Line(QStringLiteral("Files read: %1").arg(files), body);
  for (const QString& notice : NoticeLines(c)) pages.Line(notice, bold);
  pages.Line(
      QStringLiteral("Made by VelmorixHC2 %1 on %2")
          .arg(c.Version, c.MadeAt.toOffsetFromUtc(c.MadeAt.offsetFromUtc()).toString(Qt::ISODate)),
      body);
  pages.Advance(8);
  DrawChart(pages, c, num);

  pages.Line(Heading("Per quantity"), head);
  const std::vector<double> qw = {0.12, 0.08, 0.2, 0.08, 0.2, 0.08, 0.08, 0.08, 0.08};
  Row(pages, qw,
      {QStringLiteral("Quantity"), QStringLiteral("Min"), QStringLiteral("at"),
       QStringLiteral("Max"), QStringLiteral("at"), QStringLiteral("Mean"),
       QStringLiteral("Std dev"), QStringLiteral("Hours"), QStringLiteral("Share")},
      bold);
  for (int q = 0; q < kQuantities; ++q) {
    const TQuantityStats& x = s.Quantity[q];
    const bool any = x.Measured > 0;
    Row(pages, qw,
        {QStringLiteral("%1 (%2)").arg(QLatin1String(kShort[q]), QString::fromUtf8(kUnits[q])),
         num(x.Min), any ? LocalText(x.MinAtMs, c.Zone) : QString(), num(x.Max),
         any ? LocalText(x.MaxAtMs, c.Zone) : QString(), num(x.Mean, 2), num(x.StdDev, 2),
         num.Hours(x.MeasuredMs), num.Percent(x.MeasuredShare)},
        body);
  }
  pages.Advance(6);
  // Not measured: the humidity's stretches (the probe gives all three or none); another
  // quantity's are listed only when they differ.
  for (int q = 0; q < kQuantities; ++q) {
    const TQuantityStats& x = s.Quantity[q];
    if (q > 0 && x.NotMeasuredMs == s.Quantity[0].NotMeasuredMs) continue;
    pages.Line(QStringLiteral("Not measured (%1): %2 in all; stretches of 5 s or more listed, %3 "
                              "shorter (%4)")
                   .arg(QLatin1String(kShort[q]), LengthText(x.NotMeasuredMs))
                   .arg(x.UnlistedStretches)
                   .arg(LengthText(x.UnlistedMs)),
               bold);
    const int listed = std::min<int>(static_cast<int>(x.Stretches.size()), kListedLines);
    for (int i = 0; i < listed; ++i) {
      const TStretch& st = x.Stretches[static_cast<size_t>(i)];
      pages.Line(QStringLiteral("    from %1 for %2")
                     .arg(LocalText(st.StartMs, c.Zone), LengthText(st.LengthMs)),
                 body);
    }
    if (static_cast<int>(x.Stretches.size()) > listed) {
      pages.Line(
          QStringLiteral("    and %1 more").arg(x.Stretches.size() - static_cast<size_t>(listed)),
          body);
    }
  }

  if (!s.Bands.empty()) {
    pages.Advance(8);
    pages.Line(
        Heading("Per band (hours and share of the measured time; a value on a bound is inside)"),
        head);
    const std::vector<double> bw = {0.22, 0.26, 0.26, 0.26};
    Row(pages, bw,
        {QStringLiteral("Band"), QStringLiteral("Inside"), QStringLiteral("Below"),
         QStringLiteral("Above")},
        bold);
    for (const TBandStats& b : s.Bands) {
      const auto cell = [&](int64_t ms, uint64_t polls) {
        return QStringLiteral("%1 h  %2").arg(num.Hours(ms), num.Percent(b.Share(polls)));
      };
      Row(pages, bw,
          {BandText(b.Band, num), cell(b.InsideMs(), b.Inside), cell(b.BelowMs(), b.Below),
           cell(b.AboveMs(), b.Above)},
          body);
    }
    for (const TBandStats& b : s.Bands) {
      pages.Advance(4);
      pages.Line(
          QStringLiteral("Excursions outside %1: %2 of a minute or more; %3 shorter (%4 in all)")
              .arg(BandText(b.Band, num))
              .arg(b.Excursions.size())
              .arg(b.ShortExcursions)
              .arg(LengthText(b.ShortExcursionMs)),
          bold);
      const int listed = std::min<int>(static_cast<int>(b.Excursions.size()), kListedLines);
      const std::vector<double> ew = {0.0, 0.31, 0.29, 0.15, 0.25};  // room for "(before) "
      if (listed > 0) {
        Row(pages, ew,
            {QString(), QStringLiteral("Start"), QStringLiteral("End"), QStringLiteral("Length"),
             QStringLiteral("Extreme")},
            bold);
      }
      for (int i = 0; i < listed; ++i) {
        const TExcursion& e = b.Excursions[static_cast<size_t>(i)];
        Row(pages, ew,
            {QString(),
             (e.FromPeriodStart ? QStringLiteral("(before) ") : QString()) +
                 LocalText(e.StartMs, c.Zone),
             LocalText(e.EndMs, c.Zone) + (e.ToPeriodEnd ? QStringLiteral(" (on)") : QString()),
             LengthText(e.DurationMs()),
             QStringLiteral("%1 %2 %3")
                 .arg(e.Side == TSide::Below ? QStringLiteral("lowest") : QStringLiteral("highest"),
                      num(e.Extreme),
                      QString::fromUtf8(kUnits[static_cast<int>(b.Band.Quantity)]))},
            body);
      }
      if (static_cast<int>(b.Excursions.size()) > listed) {
        pages.Line(QStringLiteral("    and %1 more")
                       .arg(b.Excursions.size() - static_cast<size_t>(listed)),
                   body);
      }
    }
  }

  pages.Advance(8);
  pages.Line(Heading("Daily swing (maximum minus minimum of a local day)"), head);
  const std::vector<double> sw = {0.3, 0.2, 0.25, 0.25};
  Row(pages, sw,
      {QStringLiteral("Quantity"), QStringLiteral("Largest"), QStringLiteral("on"),
       QStringLiteral("Mean of the days")},
      bold);
  for (int q = 0; q < kQuantities; ++q) {
    double sum = 0;
    int n = 0;
    for (const TDayStats& d : s.Days) {
      if (d.Measured[q] == 0) continue;
      sum += d.Swing(q);
      ++n;
    }
    const TQuantityStats& x = s.Quantity[q];
    Row(pages, sw,
        {QStringLiteral("%1 (%2)").arg(QLatin1String(kNames[q]), QString::fromUtf8(kUnits[q])),
         num(x.LargestSwing),
         x.LargestSwingDay.isValid() ? x.LargestSwingDay.toString(Qt::ISODate) : QString(),
         n > 0 ? num(sum / n) : num(logread::kAbsent)},
        body);
  }

  // The days, on pages of their own, the header repeated on each.
  pages.NewPage();
  const std::vector<double> dw = {0.12,  0.06,  0.08,  0.082, 0.082, 0.082,
                                  0.082, 0.082, 0.082, 0.082, 0.082, 0.082};
  const QFont small = Font(7.5);
  const QFont smallBold = Font(7.5, true);
  const QStringList header = {
      QStringLiteral("Day"),    QStringLiteral("Hours"),   QStringLiteral("Measured"),
      QStringLiteral("rh min"), QStringLiteral("rh mean"), QStringLiteral("rh max"),
      QStringLiteral("t min"),  QStringLiteral("t mean"),  QStringLiteral("t max"),
      QStringLiteral("dp min"), QStringLiteral("dp mean"), QStringLiteral("dp max")};
  pages.Line(Heading("Days (local time; a day cut by summer time has 23 or 25 hours)"), head);
  Row(pages, dw, header, smallBold);
  for (const TDayStats& d : s.Days) {
    if (pages.Need(small.pointSizeF() * 1.5)) Row(pages, dw, header, smallBold);
    if (d.NoPolls()) {
      pages.Line(QStringLiteral("No polls from %1 to %2")
                     .arg(LocalText(d.StartMs, c.Zone), LocalText(d.EndMs, c.Zone)),
                 small);
      continue;
    }
    QStringList cells = {d.Date.toString(Qt::ISODate),
                         num(static_cast<double>(d.LengthMs()) / 3'600'000.0),
                         num.Percent(d.MeasuredShare)};
    for (int q = 0; q < kQuantities; ++q) cells << num(d.Min[q]) << num(d.Mean[q]) << num(d.Max[q]);
    Row(pages, dw, cells, small);
  }
  pages.Finish();
}

}  // namespace

QPageSize::PageSizeId PageSizeFor(const QLocale& locale) {
  if (locale.measurementSystem() == QLocale::ImperialUSSystem) return QPageSize::Letter;
  switch (locale.territory()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Philippines:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::Venezuela:
    case QLocale::CostaRica:
    case QLocale::Guatemala:
    case QLocale::PuertoRico:
      return QPageSize::Letter;
    default:
      return QPageSize::A4;
  }
}

int ChartColumnsFor(QPageSize::PageSizeId size) {
  return static_cast<int>((PagePoints(size).width() - 2 * kMargin - 28) * 2);
}

TResult<void> WritePdf(const TReportContent& content, const QString& path, const QLocale& locale) {
  const QPageSize::PageSizeId sizeId = PageSizeFor(locale);
  const QSizeF page = PagePoints(sizeId);
  const TNumbers num(TFormatSettings::FromLocale(locale).DecimalSeparator);

  TPages dry(nullptr, nullptr, page, 0);
  Layout(dry, content, num);
  const int total = dry.Page();

  TWholeFile file(path);
  if (auto begun = file.Begin(); !begun) return begun;
  {
    QPdfWriter writer(&file);
    writer.setPageSize(QPageSize(sizeId));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);  // a device unit is a point
    writer.setTitle(QStringLiteral("Climate report %1")
                        .arg(PeriodText(content.Stats.FromMs, content.Stats.ToMs, content.Zone)));
    writer.setCreator(QStringLiteral("VelmorixHC2 %1").arg(content.Version));
    QPainter painter;
    if (!painter.begin(&writer)) {
      return TError{QStringLiteral("%1: the PDF could not be started").arg(path)};
    }
    painter.setRenderHint(QPainter::Antialiasing);
    TPages pages(&writer, &painter, page, total);
    Layout(pages, content, num);
    painter.end();
  }
  return file.Commit();
}

}  // namespace vx::report
