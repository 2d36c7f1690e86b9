// velmorixhc2-probe-sim: runs the simulated probe beside the real program.
//
// Prints the stable path of the probe on the first line of standard output, then runs until
// SIGINT, SIGTERM or a "quit" line on standard input. Further lines on standard input change it
// at run time: a fault name as for --fault, "unplug" or "plugback".
//
// The log (--log FILE) gets one line per event, times in microseconds since the simulator
// started, bytes in hexadecimal:
//   command <arrival> <bytes>
//   reply <first byte> <last byte> <bytes>
// A reply is logged once it has gone out completely or was cut short.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "probe/sim/SimulatedProbe.h"

namespace {

using vx::TSimulatedProbe;

constexpr std::string_view kUsage =
    "Usage: velmorixhc2-probe-sim [options]\n"
    "  --fault MODE       none, silent, bad-first-byte, cut:N, no-cr, unplug:N, frozen,\n"
    "                     out-of-range, not-number (default none)\n"
    "  --log FILE         write the commands received and the replies sent to FILE\n"
    "  --seed N           seed of the drifting values (default 1)\n"
    "  --climate KIND     room, or cold-room: below zero, as in a cold store (default room)\n"
    "  --reply-delay-ms N the probe's think time before it answers (default 0)\n"
    "  --per-byte         put each reply byte on the line by itself as it falls due, instead\n"
    "                     of in chunks as a USB-serial adapter hands them over (16 ms timer,\n"
    "                     62-byte packets)\n"
    "  --unpaced          send replies at once instead of at 19200 baud\n";

struct TOptions {
  vx::TProbeFaultSetting fault;
  std::string log;
  vx::TSimulatedProbeOptions probe;
};

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<TOptions> ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--unpaced") {
      options.probe.bytesPerSecond = 0;
      continue;
    }
    if (option == "--per-byte") {
      options.probe.delivery = vx::TDelivery::PerByte;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (option == "--fault") {
      const auto fault = vx::ParseProbeFault(value);
      if (!fault) return std::nullopt;
      options.fault = *fault;
    } else if (option == "--log") {
      options.log = value;
    } else if (option == "--seed") {
      const auto seed = ParseNumber<std::uint64_t>(value);
      if (!seed) return std::nullopt;
      options.probe.seed = *seed;
    } else if (option == "--climate") {
      const auto climate = vx::ParseClimate(value);
      if (!climate) return std::nullopt;
      options.probe.climate = *climate;
    } else if (option == "--reply-delay-ms") {
      const auto delay = ParseNumber<unsigned>(value);
      if (!delay) return std::nullopt;
      options.probe.replyDelay = std::chrono::milliseconds(*delay);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::string Hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// Appends the events that are new since the last call.
class TLogWriter {
 public:
  TLogWriter(const TSimulatedProbe& probe, const std::string& path) : probe_(probe) {
    if (!path.empty()) file_.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
  }
  bool Failed() const { return wanted_ && !file_; }
  void Want(bool wanted) { wanted_ = wanted; }

  void Flush() {
    if (!file_.is_open()) return;
    for (const auto& command : probe_.CommandsFrom(commands_)) {
      file_ << "command " << Micros(command.arrived) << ' ' << Hex(command.bytes) << '\n';
    }
    for (const auto& reply : probe_.FinishedRepliesFrom(replies_)) {
      file_ << "reply " << Micros(reply.firstByte) << ' ' << Micros(reply.lastByte) << ' '
            << Hex(reply.bytes) << '\n';
    }
    file_.flush();
  }

 private:
  long long Micros(std::chrono::steady_clock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(at - probe_.Started()).count();
  }

  const TSimulatedProbe& probe_;
  std::ofstream file_;
  bool wanted_ = false;
  std::size_t commands_ = 0;
  std::size_t replies_ = 0;
};

// One line from standard input; false when the simulator should stop.
bool Obey(TSimulatedProbe& probe, std::string_view line) {
  if (line == "quit") return false;
  if (line == "unplug") {
    probe.Unplug();
  } else if (line == "plugback") {
    probe.PlugBack();
  } else if (const auto fault = vx::ParseProbeFault(line)) {
    probe.SetFault(*fault);
  } else if (!line.empty()) {
    std::cerr << "velmorixhc2-probe-sim: unknown command: " << line << '\n';
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseOptions(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }

  // Taken as events below, not as asynchronous handlers.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::cerr << "velmorixhc2-probe-sim: signalfd: " << std::strerror(errno) << '\n';
    return 1;
  }

  try {
    TSimulatedProbe probe(options->probe);
    probe.SetFault(options->fault);
    TLogWriter log(probe, options->log);
    log.Want(!options->log.empty());
    if (log.Failed()) {
      std::cerr << "velmorixhc2-probe-sim: cannot write " << options->log << '\n';
      return 1;
    }
    std::cout << probe.Path() << std::endl;

    std::string pending;
    bool input = true;
    bool running = true;
    while (running) {
      pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = poll(fds, input ? 2 : 1, 50);
      if (ready > 0 && (fds[0].revents & POLLIN)) running = false;
      if (ready > 0 && input && (fds[1].revents & (POLLIN | POLLHUP))) {
        char chunk[256];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
          input = false;  // standard input closed: go on until a signal
        } else {
          pending.append(chunk, static_cast<std::size_t>(n));
          for (std::size_t end; running && (end = pending.find('\n')) != std::string::npos;) {
            running = Obey(probe, std::string_view(pending).substr(0, end));
            pending.erase(0, end + 1);
          }
        }
      }
      log.Flush();
    }
    probe.WaitIdle(std::chrono::milliseconds(500));
    log.Flush();
  } catch (const std::exception& error) {
    std::cerr << "velmorixhc2-probe-sim: " << error.what() << '\n';
    return 1;
  }
  close(signals);
  return 0;
}
