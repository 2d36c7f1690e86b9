// One whole poll transaction against the simulated probe on a pseudo-terminal.
//
// "ratio" is the transaction's time over the wire time of the bytes that crossed the line
// (9 command bytes and the reply, 10 bits a byte at 19200 baud). The simulated probe begins its
// reply only once the command would have crossed the line and answers with no think time of
// its own, so everything above 1.0 is the link, the serial library, the kernel and the
// simulator's own lateness in putting bytes on the line; "sim_late_ms" shows that last part (how
// late the last reply byte went out against the moment it was due to reach the reader), and
// "ratio_without_sim_lateness" the ratio without it. Every open also takes the serial library's
// lock file, which it writes and syncs to disk and removes again at close: where the lock folder
// is on disk rather than in memory, that sync is most of the overhead and follows the disk's load.
//
// The goal is measured with each byte handed to the reader the moment it is due (per-byte
// delivery). With the adapter-like delivery the last bytes reach the reader at the next tick of
// the adapter's 16 ms timer, up to 16 ms after the line has carried them: that modelled delay
// ("delivery_delay_ms") is taken out of "ratio", so the ratio still says what the program adds,
// and "ratio_with_delivery_delay" is the time the poll took as a whole.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QString>
#include <chrono>

#include "platform/ftd2xx/Ftd2xx.h"
#include "platform/ftd2xx/Ftd2xxSerial.h"
#include "probe/link/D2XXUnit2.h"
#include "probe/sim/SimulatedProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 19200.0;

void RunTransactions(benchmark::State& state, vx::TSimulatedProbeOptions options) {
  const bool paced = options.bytesPerSecond > 0;
  vx::TSimulatedProbe probe(options);
  vx::BindFtd2xx(vx::MakeSerialFtd2xx(QString::fromStdString(probe.Path())));

  double spent = 0;
  double wire = 0;
  double worst = 0;
  double late = 0;
  double delay = 0;
  for (auto _ : state) {
    QString reply;
    const auto start = Clock::now();
    const std::int32_t result = vx::D2XXTransaction(reply);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (result != 0) {
      state.SkipWithError("the transaction did not bring a complete line");
      break;
    }
    const double lineSeconds =
        static_cast<double>(vx::kReadDataCommand.size() + reply.size()) * kBitsPerByte / kBaud;
    spent += seconds;
    wire += lineSeconds;
    worst = std::max(worst, seconds / lineSeconds);  // delivery delay included
    probe.WaitIdle(std::chrono::seconds(1));
    const vx::TSimReply sent = probe.Replies().back();
    late += std::chrono::duration<double>(sent.lastByte - sent.lastByteHandOver).count();
    delay += std::chrono::duration<double>(sent.lastByteHandOver - sent.lastByteDue).count();
  }
  if (paced && wire > 0) {
    state.counters["ratio"] = (spent - delay) / wire;
    state.counters["worst_ratio"] = worst;
    state.counters["wire_ms"] = 1000.0 * wire / static_cast<double>(state.iterations());
    state.counters["overhead_ms"] =
        1000.0 * (spent - wire) / static_cast<double>(state.iterations());
    // The part of the overhead that is the simulator putting its last byte out late.
    state.counters["sim_late_ms"] = 1000.0 * late / static_cast<double>(state.iterations());
    state.counters["ratio_without_sim_lateness"] = (spent - delay - late) / wire;
    if (options.delivery == vx::TDelivery::Adapter) {
      state.counters["delivery_delay_ms"] =
          1000.0 * delay / static_cast<double>(state.iterations());
      state.counters["ratio_with_delivery_delay"] = spent / wire;
    }
  }
  vx::BindFtd2xx(nullptr);
}

vx::TSimulatedProbeOptions PerByte() {
  vx::TSimulatedProbeOptions options;
  options.delivery = vx::TDelivery::PerByte;
  return options;
}

// The poll as the program runs it, the probe at the line's speed, each reply byte reaching the
// reader by itself: the most wake-ups, the goal's case.
void BM_PollTransaction(benchmark::State& state) {
  RunTransactions(state, PerByte());
}
BENCHMARK(BM_PollTransaction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// The same with the reply handed over in chunks as a USB-serial adapter does.
void BM_PollTransactionAdapter(benchmark::State& state) {
  RunTransactions(state, {});
}
BENCHMARK(BM_PollTransactionAdapter)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// The same with the reply sent at once: the fixed cost of one transaction (open, set-up, close,
// one wake-up per byte), which is what the paced ratio pays on top of the wire.
void BM_PollTransactionUnpaced(benchmark::State& state) {
  vx::TSimulatedProbeOptions unpaced;
  unpaced.bytesPerSecond = 0;
  RunTransactions(state, unpaced);
}
BENCHMARK(BM_PollTransactionUnpaced)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

// The same poll taken apart, to show where the time above the wire goes: set-up before the
// command, the command's way to the probe, the reader's delay after the last byte went out, and
// the close. Times are means in milliseconds, per-byte delivery as in the goal's case.
void BM_PollTransactionPhases(benchmark::State& state) {
  vx::TSimulatedProbe probe(PerByte());
  vx::BindFtd2xx(vx::MakeSerialFtd2xx(QString::fromStdString(probe.Path())));
  double setup = 0;
  double toProbe = 0;
  double afterLastByte = 0;
  double close = 0;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (auto _ : state) {
    const auto start = Clock::now();
    if (vx::D2XXOpen() != vx::FT_OK) {
      state.SkipWithError("the device did not open");
      break;
    }
    vx::D2XXConfigure();
    vx::D2XXSetTimeouts(vx::kProbeReadTimeoutMs, vx::kProbeWriteTimeoutMs);
    const auto sending = Clock::now();
    const vx::FT_STATUS sent = vx::D2XXSendRDD();
    QString reply;
    const std::int32_t result = sent == vx::FT_OK ? vx::D2XXReadReply(reply) : -1;
    const auto read = Clock::now();
    vx::D2XXClose();
    const auto closed = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(closed - start).count());
    if (result != 0) {
      state.SkipWithError("the transaction did not bring a complete line");
      break;
    }
    probe.WaitIdle(std::chrono::seconds(1));
    const vx::TSimReply last = probe.Replies().back();
    setup += ms(sending - start);
    toProbe += ms(probe.Commands().back().arrived - sending);
    afterLastByte += ms(read - last.lastByte);
    close += ms(closed - read);
  }
  const auto n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["setup_ms"] = setup / n;
    state.counters["command_to_probe_ms"] = toProbe / n;
    state.counters["read_after_last_byte_ms"] = afterLastByte / n;
    state.counters["close_ms"] = close / n;
  }
  vx::BindFtd2xx(nullptr);
}
BENCHMARK(BM_PollTransactionPhases)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Open, set-up and close alone, no bytes on the line: the part of the fixed cost that does not
// depend on the reply.
void BM_OpenConfigureClose(benchmark::State& state) {
  vx::TSimulatedProbe probe;
  vx::BindFtd2xx(vx::MakeSerialFtd2xx(QString::fromStdString(probe.Path())));
  for (auto _ : state) {
    if (vx::D2XXOpen() != vx::FT_OK) {
      state.SkipWithError("the device did not open");
      break;
    }
    vx::D2XXConfigure();
    vx::D2XXSetTimeouts(vx::kProbeReadTimeoutMs, vx::kProbeWriteTimeoutMs);
    vx::D2XXClose();
  }
  vx::BindFtd2xx(nullptr);
}
BENCHMARK(BM_OpenConfigureClose)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The serial ports want an application object, as in the program.
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
