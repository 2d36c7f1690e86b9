// One whole redraw after a reply: the three value panels and the full trend chart with every
// slot present, against a straightforward QPainter redraw of the same picture (one drawLine per
// segment, one drawText per label, nothing prepared in advance).
//
// Goals: median at most 0.5 ms, and at most 0.35 times the straightforward redraw. The ratio of
// the medians is printed after the runs. Build it in Release.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/history/RecData.h"
#include "platform/Canvas.h"
#include "platform/DisplayFormat.h"
#include "render/Draw7SegStringUnit.h"
#include "render/TrendChart.h"
#include "render/ValuePanel.h"

namespace vx {
namespace {

constexpr int kPanelW = 409;
constexpr int kPanelH = 137;
constexpr int kChartW = 338;
constexpr int kChartH = 424;
constexpr std::array<QRgb, 3> kPanelColors{kHumidityPanelColor, kTemperaturePanelColor,
                                           kDewPointPanelColor};

// The state one reply leaves behind: a full history and the three display texts.
struct TScene {
  TScene() {
    int index = -1;
    InitRecDataAry(history, index);
    const TDateTime start = 46371.0 + 10.0 / 24;
    for (int j = 0; j < 719; ++j) {
      AdvanceRecDataAry(history, index, start + j * 0.5 / 86400);
      history[static_cast<size_t>(index)].RH = 45 + 10 * std::sin(j / 60.0);
      history[static_cast<size_t>(index)].Temp = 23 + 2 * std::cos(j / 80.0);
      history[static_cast<size_t>(index)].DP = 11 + std::sin(j / 30.0);
    }
    recIndex = index;  // 718: every slot but the always empty 719 is present
    now = history[static_cast<size_t>(recIndex)].Stamp;
  }

  TRecDataArray history;
  int recIndex = -1;
  TDateTime now = 0;
  TFormatSettings fs;
};

// Long-lived bitmaps, as the image boxes hold them.
struct TTargets {
  std::array<QImage, 3> panels{QImage(kPanelW, kPanelH, QImage::Format_RGB32),
                               QImage(kPanelW, kPanelH, QImage::Format_RGB32),
                               QImage(kPanelW, kPanelH, QImage::Format_RGB32)};
  QImage chart{kChartW, kChartH, QImage::Format_RGB32};
};

std::array<QString, 3> DisplayTexts(const TScene& s) {
  const TRecData& cur = s.history[static_cast<size_t>(s.recIndex)];
  return {FormatFloat1(cur.RH, s.fs.DecimalSeparator),
          FormatFloat1(cur.Temp, s.fs.DecimalSeparator),
          FormatFloat1(cur.DP, s.fs.DecimalSeparator)};
}

// ---- The program's redraw -------------------------------------------------------------------

struct TCanvases {
  explicit TCanvases(TTargets& t)
      : panels{std::make_unique<TCanvas>(t.panels[0]), std::make_unique<TCanvas>(t.panels[1]),
               std::make_unique<TCanvas>(t.panels[2])},
        chart(t.chart) {}
  std::array<std::unique_ptr<TCanvas>, 3> panels;
  TCanvas chart;
};

// The measured call: everything the reply box's change handler draws. Reply decoding, when it
// joins, goes in front of the drawing here.
void Redraw(const TScene& scene, TCanvases& c) {
  const std::array<QString, 3> texts = DisplayTexts(scene);
  for (size_t i = 0; i < 3; ++i)
    DrawValuePanel(*c.panels[i], kPanelW, kPanelH, texts[i], kPanelColors[i]);
  DrawTrendChart(c.chart, kChartW, kChartH, scene.history, scene.recIndex, scene.now, scene.fs);
}

// ---- The straightforward redraw -------------------------------------------------------------

QFont PlainFont() {
  QFont f(QStringLiteral("Sans Serif"));
  f.setPixelSize(11);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

void PlainText(QPainter& p, int x, int y, const QString& text, QRgb color) {
  p.setPen(QColor(color));
  p.drawText(QPoint(x, y + p.fontMetrics().ascent()), text);
}

void PlainPanel(QImage& img, const QString& text, QRgb color) {
  QPainter p(&img);
  p.fillRect(img.rect(), Qt::black);
  const auto n = static_cast<int>(text.size() - text.count(u'.'));
  p.fillRect(QRect(QPoint(0, 0), QPoint(100 + CellsWidth(9.0, n) - 1, 123)), Qt::black);
  p.setPen(QColor(color));
  p.setBrush(QColor(color));
  int k = 0;
  for (const QChar ch : text) {
    if (ch != u'.') ++k;
    const QString pattern = CharTo7Seg(QStringView(&ch, 1));
    const QPoint corner = CellCorner(9.0, 8.0, k - 1, 100, 10);
    if (pattern == u".") {
      const TPointBox b = PointBox(9.0, 8.0, corner);
      p.drawEllipse(QRect(QPoint(b.X1, b.Y1), QPoint(b.X2 - 1, b.Y2 - 1)));
      continue;
    }
    for (int row = 0; row < 7 && row < pattern.size(); ++row) {
      if (pattern[row] != u'1') continue;
      const std::array<QPoint, 6> pts = SegPolygon(row, 9.0, 8.0, corner);
      p.drawPolygon(QPolygon(QList<QPoint>(pts.begin(), pts.end())));
    }
  }
}

void PlainChart(QImage& img, const TScene& s) {
  const int W = kChartW;
  const int H = kChartH;
  const double sx = static_cast<double>(W) / 720;
  double sy = static_cast<double>(H) / 100;
  QPainter p(&img);
  p.setFont(PlainFont());
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(Qt::black);
  p.fillRect(QRect(0, 0, W + 1, H), Qt::black);
  for (int k = 1; k <= 9; ++k) {
    const int y = H - static_cast<int>(10 * k * static_cast<long double>(sy));
    p.setPen(QPen(k == 5 ? Qt::red : Qt::blue, 0, Qt::DotLine));
    p.drawLine(0, y, W - 1, y);
    PlainText(p, 5, y - 6, QString::number(10 * k), qRgb(255, 255, 0));
    PlainText(p, W - 15, y - 6, QString::number(5 * k), qRgb(0, 255, 0));
  }
  PlainText(p, 1, 16, QStringLiteral("[%RH]"), qRgb(255, 255, 255));
  PlainText(p, W - 20, 16, QStringLiteral("[\u2103]"), qRgb(255, 255, 255));
  p.setPen(QPen(Qt::blue, 0, Qt::DotLine));
  for (int k = 1; k <= 5; ++k) {
    const int x = static_cast<int>(120 * k * static_cast<long double>(sx));
    p.drawLine(x, H, x, 1);
  }
  PlainText(p, 0, H - 16, FormatDateTime(u"hh:mm", s.history[0].Stamp, s.fs), qRgb(255, 255, 255));
  for (int k = 1; k <= 6; ++k) {
    const TDateTime stamp = s.history[static_cast<size_t>(120 * k - 1)].Stamp;
    if (stamp > 0)
      PlainText(p, static_cast<int>(120 * k * static_cast<long double>(sx)), H - 16,
                FormatDateTime(u"hh:mm", stamp, s.fs), qRgb(255, 255, 255));
  }
  const TRecData& cur = s.history[static_cast<size_t>(s.recIndex)];
  PlainText(p, 20, 1,
            FormatDateTime(u"[ yyyy/mm/dd hh:mm:ss ]  ", s.now, s.fs) +
                FormatFloat1(cur.RH, s.fs.DecimalSeparator) + QStringLiteral(" %RH: ") +
                FormatFloat1(cur.Temp, s.fs.DecimalSeparator) + QStringLiteral(" \u2103: ") +
                FormatFloat1(cur.DP, s.fs.DecimalSeparator) + QStringLiteral(" \u2103DP"),
            qRgb(255, 255, 255));
  const auto series = [&](double TRecData::*field, QRgb color) {
    p.setPen(QPen(QColor(color), 0, Qt::SolidLine));
    QPoint last;
    bool started = false;
    for (int j = 0; j < 720; ++j) {
      const double v = s.history[static_cast<size_t>(j)].*field;
      if (!IsPresent(v)) continue;
      const QPoint pt(static_cast<int>(j * static_cast<long double>(sx)),
                      H - static_cast<int>(v * static_cast<long double>(sy)));
      if (started) p.drawLine(last, pt);
      last = pt;
      started = true;
    }
  };
  series(&TRecData::RH, qRgb(255, 255, 0));
  sy = static_cast<double>(H) / 50;
  series(&TRecData::Temp, qRgb(0, 255, 0));
  series(&TRecData::DP, qRgb(0, 255, 255));
}

void PlainRedraw(const TScene& scene, TTargets& t) {
  const std::array<QString, 3> texts = DisplayTexts(scene);
  for (size_t i = 0; i < 3; ++i) PlainPanel(t.panels[i], texts[i], kPanelColors[i]);
  PlainChart(t.chart, scene);
}

// ---- Benchmarks -----------------------------------------------------------------------------

void BM_Redraw(benchmark::State& state) {
  const TScene scene;
  TTargets targets;
  TCanvases canvases(targets);
  Redraw(scene, canvases);  // the image boxes live as long as the window
  for (auto _ : state) {
    Redraw(scene, canvases);
    benchmark::DoNotOptimize(targets.chart.constBits());
    benchmark::ClobberMemory();
  }
}

void BM_StraightforwardRedraw(benchmark::State& state) {
  const TScene scene;
  TTargets targets;
  PlainRedraw(scene, targets);
  for (auto _ : state) {
    PlainRedraw(scene, targets);
    benchmark::DoNotOptimize(targets.chart.constBits());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Redraw)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_StraightforwardRedraw)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly();

// Keeps the medians so that the ratio can be printed after the runs.
class TMedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.aggregate_name == "median") medians[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace
}  // namespace vx

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // Interleave the repetitions of both redraws, so that a load which comes and goes while they
  // run weighs on both alike and the ratio stays fair.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (const char* a : args)
    given = given || std::string_view(a).starts_with("--benchmark_enable_random_interleaving");
  if (!given) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  vx::TMedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto own = reporter.medians.find("BM_Redraw");
  const auto plain = reporter.medians.find("BM_StraightforwardRedraw");
  if (own != reporter.medians.end() && plain != reporter.medians.end() && plain->second > 0) {
    std::cout << "median redraw " << own->second << " us, straightforward " << plain->second
              << " us, ratio " << own->second / plain->second << '\n';
  }
  benchmark::Shutdown();
  return 0;
}
