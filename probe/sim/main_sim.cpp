// velmorixhc2-probe-sim: runs the simulated probe beside the real program.
//
// Prints the stable path of the probe on the first line of standard output (the --link path when
// one is given), then runs until SIGINT, SIGTERM or a "quit" line on standard input. Further lines
// on standard input change it at run time: a fault name as for --fault, "unplug" or "plugback".
// SIGUSR1 unplugs and SIGUSR2 plugs back in, for a simulator that has no terminal to read from
// (in the background, or under systemd).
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
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "probe/sim/SimulatedProbe.h"

namespace {

using vx::TSimulatedProbe;

constexpr std::string_view kUsage =
    "Usage: velmorixhc2-probe-sim [options]\n"
    "Runs a simulated HC2 probe on a pseudo-terminal and prints the path to open on the first\n"
    "line. Standard input takes \"unplug\", \"plugback\", a fault MODE, or \"quit\"; SIGUSR1\n"
    "unplugs, SIGUSR2 plugs back in, SIGINT and SIGTERM end it.\n"
    "  --link PATH        put the terminal behind this symbolic link (removed at exit)\n"
    "  --fault MODE       none, silent, bad-first-byte, cut:N, no-cr, unplug:N, frozen,\n"
    "                     out-of-range, not-number (default none)\n"
    "  --log FILE         write the commands received and the replies sent to FILE\n"
    "  --seed N           seed of the drifting values (default 1)\n"
    "  --climate KIND     room, or cold-room: below zero, as in a cold store (default room)\n"
    "  --reply-delay-ms N the probe's think time before it answers (default 0)\n"
    "  --per-byte         put each reply byte on the line by itself as it falls due, instead\n"
    "                     of in chunks as a USB-serial adapter hands them over (16 ms timer,\n"
    "                     62-byte packets)\n"
    "  --unpaced          send replies at once instead of at 19200 baud\n"
    "  --help             show this text\n";

struct TOptions {
  vx::TProbeFaultSetting Fault;
  std::string Log;
  std::string Link;
  bool Help = false;
  vx::TSimulatedProbeOptions Probe;
};

template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The options, or what is wrong with them.
std::variant<TOptions, std::string> ParseOptions(int argc, char** argv) {
  TOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      options.Help = true;
      continue;
    }
    if (option == "--unpaced") {
      options.Probe.bytesPerSecond = 0;
      continue;
    }
    if (option == "--per-byte") {
      options.Probe.delivery = vx::TDelivery::PerByte;
      continue;
    }
    const bool known = option == "--fault" || option == "--log" || option == "--link" ||
                       option == "--seed" || option == "--climate" || option == "--reply-delay-ms";
    if (!known) return "unknown option " + std::string(option);
    if (i + 1 >= argc) return std::string(option) + " needs a value";
    const std::string_view value = argv[++i];
    const std::string bad = "bad value for " + std::string(option) + ": " + std::string(value);
    if (option == "--fault") {
      const auto fault = vx::ParseProbeFault(value);
      if (!fault) return bad;
      options.Fault = *fault;
    } else if (option == "--log") {
      options.Log = value;
    } else if (option == "--link") {
      if (value.empty()) return bad;
      options.Link = value;
    } else if (option == "--seed") {
      const auto seed = ParseNumber<std::uint64_t>(value);
      if (!seed) return bad;
      options.Probe.seed = *seed;
    } else if (option == "--climate") {
      const auto climate = vx::ParseClimate(value);
      if (!climate) return bad;
      options.Probe.climate = *climate;
    } else {
      const auto delay = ParseNumber<unsigned>(value);
      if (!delay) return bad;
      options.Probe.replyDelay = std::chrono::milliseconds(*delay);
    }
  }
  return options;
}

// The user's fixed name for the terminal: a symbolic link to the probe's own stable path, so it
// dangles while unplugged, as a device node of a pulled adapter is gone. Removed at exit when it
// still points where it was made to point.
class TUserLink {
 public:
  TUserLink() = default;
  TUserLink(const TUserLink&) = delete;
  TUserLink& operator=(const TUserLink&) = delete;
  ~TUserLink() {
    if (path_.empty()) return;
    std::error_code error;
    if (std::filesystem::read_symlink(path_, error) == target_ && !error) {
      std::filesystem::remove(path_, error);
    }
  }

  // Empty on success, else why not. A symbolic link already there (left by a simulator that was
  // killed) is replaced; any other file is left alone.
  std::string Make(const std::filesystem::path& path, const std::filesystem::path& target) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_symlink(status)) {
      return path.string() + " exists and is not a symbolic link";
    }
    // Made beside it and renamed over it, so the name never points nowhere on the way.
    std::filesystem::path fresh = path;
    fresh += ".new";
    std::filesystem::remove(fresh, error);
    std::filesystem::create_symlink(target, fresh, error);
    if (!error) std::filesystem::rename(fresh, path, error);
    if (error) {
      std::filesystem::remove(fresh, error);
      return "cannot make the link " + path.string() + ": " + error.message();
    }
    path_ = path;
    target_ = target;
    return {};
  }

 private:
  std::filesystem::path path_;
  std::filesystem::path target_;
};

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
  const auto parsed = ParseOptions(argc, argv);
  if (const auto* problem = std::get_if<std::string>(&parsed)) {
    std::cerr << "velmorixhc2-probe-sim: " << *problem << '\n' << kUsage;
    return 2;
  }
  const auto* options = &std::get<TOptions>(parsed);
  if (options->Help) {
    std::cout << kUsage;
    return 0;
  }

  // Taken as events below, not as asynchronous handlers. Blocked before the probe starts its
  // thread, which inherits the mask, so none of them reaches that thread instead.
  sigset_t handled;
  sigemptyset(&handled);
  for (const int number : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&handled, number);
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  signal(SIGPIPE, SIG_IGN);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
  if (signals < 0) {
    std::cerr << "velmorixhc2-probe-sim: signalfd: " << std::strerror(errno) << '\n';
    return 1;
  }

  try {
    TSimulatedProbe probe(options->Probe);
    probe.SetFault(options->Fault);
    TLogWriter log(probe, options->Log);
    log.Want(!options->Log.empty());
    if (log.Failed()) {
      std::cerr << "velmorixhc2-probe-sim: cannot write " << options->Log << '\n';
      return 1;
    }
    TUserLink link;
    std::string shown = probe.Path();
    if (!options->Link.empty()) {
      const std::filesystem::path path = std::filesystem::absolute(options->Link);
      if (const std::string problem = link.Make(path, probe.Path()); !problem.empty()) {
        std::cerr << "velmorixhc2-probe-sim: " << problem << '\n';
        return 1;
      }
      shown = path.string();
    }
    std::cout << shown << std::endl;

    std::string pending;
    bool input = true;
    bool running = true;
    while (running) {
      pollfd fds[2] = {{signals, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = poll(fds, input ? 2 : 1, 50);
      if (ready > 0 && (fds[0].revents & POLLIN)) {
        signalfd_siginfo info{};
        if (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          if (info.ssi_signo == SIGUSR1) {
            probe.Unplug();
          } else if (info.ssi_signo == SIGUSR2) {
            probe.PlugBack();
          } else {
            running = false;
          }
        }
      }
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
