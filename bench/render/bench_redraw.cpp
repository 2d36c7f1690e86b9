// One whole reply's user-interface work: decoding a 24-field reply into the current slot, then
// the three value panels and the full trend chart with every slot present (BM_ReplyWork),
// against the same decoding followed by a straightforward QPainter redraw of the same picture
// (one drawLine per segment, one drawText per label, nothing prepared in advance). The decoding
// is the program's own on both sides, so the ratio compares the drawing it pays for, and the
// decoding shows on its own in BM_DecodeReply. BM_Redraw and BM_StraightforwardRedraw are the
// drawing alone.
//
// Goals: median at most 0.5 ms, and at most 0.35 times the straightforward work. The ratios of
// the medians are printed after the runs. Build it in Release.
//
// Not in the measured call: the four info boxes' setText and the window's own paint of the
// images, which the event loop does later and which depend on the display.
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

#include "platform/format/DisplayFormat.h"
#include "platform/gui/Canvas.h"
#include "probe/decode/ReplyDecoding.h"
#include "probe/link/AnsiCodePage.h"
#include "probe/sim/ReplyLine.h"
#include "probe/sim/RoomClimate.h"
#include "render/Draw7SegStringUnit.h"
#include "render/TrendChart.h"
#include "render/ValuePanel.h"
#include "sample/history/RecData.h"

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

// Replies as the link hands them over: the simulated probe's lines of a drifting room, each
// byte through the code page, CR included. Successive calls take successive replies, as
// successive polls would.
class TReplies {
 public:
  TReplies() {
    TRoomClimate room(1);
    for (QString& reply : replies_) {
      reply.clear();
      for (const char byte : ComposeReplyLine(room.Next()))
        reply.append(AnsiByteToChar(static_cast<std::uint8_t>(byte)));
    }
  }
  const QString& Next() { return replies_[next_++ % replies_.size()]; }

 private:
  std::array<QString, 64> replies_;
  size_t next_ = 0;
};

// ---- The program's redraw -------------------------------------------------------------------

struct TCanvases {
  explicit TCanvases(TTargets& t)
      : panels{std::make_unique<TCanvas>(t.panels[0]), std::make_unique<TCanvas>(t.panels[1]),
               std::make_unique<TCanvas>(t.panels[2])},
        chart(t.chart) {}
  std::array<std::unique_ptr<TCanvas>, 3> panels;
  TCanvas chart;
};

void Redraw(const std::array<QString, 3>& texts, const TScene& scene, TCanvases& c) {
  for (size_t i = 0; i < 3; ++i)
    DrawValuePanel(*c.panels[i], kPanelW, kPanelH, texts[i], kPanelColors[i]);
  DrawTrendChart(c.chart, kChartW, kChartH, scene.history, scene.recIndex, scene.now, scene.fs);
}

// Everything the reply box's drawing needs, drawn from the history as it stands.
void Redraw(const TScene& scene, TCanvases& c) {
  Redraw(DisplayTexts(scene), scene, c);
}

// The decoding step of the reply box's change handler, into the current slot.
TDecodedReply Decode(TScene& scene, const QString& reply) {
  return DecodeReply(reply, &scene.history[static_cast<size_t>(scene.recIndex)], scene.now);
}

// The measured call: everything the reply box's change handler does but setting the info boxes.
void ReplyWork(TScene& scene, const QString& reply, TCanvases& c) {
  const TDecodedReply d = Decode(scene, reply);
  Redraw({d.RHText, d.TempText, d.DPText}, scene, c);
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

void PlainRedraw(const std::array<QString, 3>& texts, const TScene& scene, TTargets& t) {
  for (size_t i = 0; i < 3; ++i) PlainPanel(t.panels[i], texts[i], kPanelColors[i]);
  PlainChart(t.chart, scene);
}

void PlainRedraw(const TScene& scene, TTargets& t) {
  PlainRedraw(DisplayTexts(scene), scene, t);
}

void PlainReplyWork(TScene& scene, const QString& reply, TTargets& t) {
  const TDecodedReply d = Decode(scene, reply);
  PlainRedraw({d.RHText, d.TempText, d.DPText}, scene, t);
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

void BM_ReplyWork(benchmark::State& state) {
  TScene scene;
  TReplies replies;
  TTargets targets;
  TCanvases canvases(targets);
  ReplyWork(scene, replies.Next(), canvases);
  for (auto _ : state) {
    ReplyWork(scene, replies.Next(), canvases);
    benchmark::DoNotOptimize(targets.chart.constBits());
    benchmark::ClobberMemory();
  }
}

void BM_StraightforwardReplyWork(benchmark::State& state) {
  TScene scene;
  TReplies replies;
  TTargets targets;
  PlainReplyWork(scene, replies.Next(), targets);
  for (auto _ : state) {
    PlainReplyWork(scene, replies.Next(), targets);
    benchmark::DoNotOptimize(targets.chart.constBits());
    benchmark::ClobberMemory();
  }
}

// The decoding alone, for the share it takes of the whole.
void BM_DecodeReply(benchmark::State& state) {
  TScene scene;
  TReplies replies;
  for (auto _ : state) {
    TDecodedReply d = Decode(scene, replies.Next());
    benchmark::DoNotOptimize(d);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_ReplyWork)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly();
BENCHMARK(BM_StraightforwardReplyWork)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DecodeReply)->Unit(benchmark::kMicrosecond)->Repetitions(15)->ReportAggregatesOnly();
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
  const auto ratio = [&](const char* what, const std::string& own, const std::string& plain) {
    const auto o = reporter.medians.find(own);
    const auto p = reporter.medians.find(plain);
    if (o == reporter.medians.end() || p == reporter.medians.end() || p->second <= 0) return;
    std::cout << "median " << what << ' ' << o->second << " us, straightforward " << p->second
              << " us, ratio " << o->second / p->second << '\n';
  };
  ratio("reply work", "BM_ReplyWork", "BM_StraightforwardReplyWork");
  ratio("redraw", "BM_Redraw", "BM_StraightforwardRedraw");
  benchmark::Shutdown();
  return 0;
}
