// The simulated probe, seen from the far end of its terminal with plain POSIX calls.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "probe/sim/ReplyLine.h"
#include "probe/sim/SimulatedProbe.h"
#include "probe/sim/UniqueFd.h"

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The only line in these tests that the probe answers. Its nine bytes include the closing CR, and
// they count towards the time on the wire in the pacing test.
const std::string kCommand = "{ 99RDD}\r";

// Splits at each semicolon and keeps empty fields, so the tests can address a value by its
// position: "a;;b" gives "a", "" and "b". Field 0 is whatever stands before the first semicolon,
// opening brace included.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == ';') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  // No semicolon follows the last field, so it is added here. An empty line therefore gives one
  // empty field, not an empty list.
  fields.push_back(field);
  return fields;
}

// The whole text has to be a number: "12x" parses as 12 but stops early and gives NAN. Leading
// blanks, an empty text and a value outside the range of double give NAN too.
double Number(const std::string& text) {
  double value = NAN;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return NAN;
  return value;
}

// The program's end of the line, without any serial library in between.
class TFarEnd {
 public:
  // O_NOCTTY keeps the probe's terminal from becoming the controlling terminal of the test
  // process. A failed open is not reported here; tests ask IsOpen().
  explicit TFarEnd(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  bool IsOpen() const { return static_cast<bool>(fd_); }

  void Send(std::string_view bytes) {
    // A short write counts as a failure and is not continued. The ASSERT leaves only Send, so the
    // calling test goes on after it.
    ASSERT_EQ(::write(fd_.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads until CR, `limit` bytes, or `quiet` without a byte.
  std::string Receive(std::size_t limit = 1000, milliseconds quiet = milliseconds(300)) {
    // One byte is read at a time, so whatever follows the CR stays in the terminal for the next
    // call. The CR itself is part of the result. The quiet time starts again with each byte, so a
    // slow reply can take much longer than `quiet` in total.
    std::string bytes;
    while (bytes.size() < limit) {
      pollfd fd{fd_.get(), POLLIN, 0};
      // Zero is the timeout, below zero an error. A hang-up is neither: poll returns at once, and
      // the read below then gets no byte and ends the loop, with the bytes so far returned.
      if (::poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
      char byte = 0;
      if (::read(fd_.get(), &byte, 1) != 1) break;
      bytes.push_back(byte);
      if (byte == '\r') break;
    }
    return bytes;
  }

  // Reads until CR or 300 ms without a byte, taking whatever has arrived at each wake-up.
  std::string ReceiveChunks(std::vector<std::size_t>& chunks) {
    std::string bytes;
    // Only the last byte is looked at, so bytes that arrive in one read behind a CR would be taken
    // as well. It suits a single command with a single reply.
    while (bytes.empty() || bytes.back() != '\r') {
      pollfd fd{fd_.get(), POLLIN, 0};
      if (::poll(&fd, 1, 300) <= 0) break;
      char buffer[512];
      const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      // Sizes are added to what the caller passes in. Starting from an empty vector, they sum to
      // the length of the returned string.
      chunks.push_back(static_cast<std::size_t>(n));
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  TUniqueFd fd_;
};

TEST(ReplyLineTest, FieldsWhereTheDecoderLooksForThem) {
  const TProbeReading reading{45.23, 23.45, 10.87, 7};
  const std::string line = ComposeReplyLine(reading);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.front(), '{');
  EXPECT_EQ(line.back(), '\r');
  EXPECT_LE(line.size(), 256u);
  EXPECT_EQ(line.find('\r'), line.size() - 1);
  // The CR is cut off before the split, or it would end up in the last field.
  const auto fields = Fields(line.substr(0, line.size() - 1));
  // This guards the indexes below, which go up to 23; after a failure here they are not used.
  ASSERT_GE(fields.size(), 24u);
  EXPECT_EQ(fields[1], "45.23");
  EXPECT_EQ(fields[5], "23.45");
  EXPECT_EQ(fields[10], "10.87");
  // The literal is in two parts because a hex escape takes in every hex digit after it: written
  // together, the C would become part of the number. The byte B0 is the degree sign in Latin-1.
  EXPECT_EQ(fields[6],
            "\xB0"
            "C");
  // These text fields contain blanks while the number fields do not, so a reader that split at
  // blanks would find its values at the wrong positions.
  for (const int text : {16, 17, 22, 23}) {
    SCOPED_TRACE(text);
    EXPECT_NE(fields[static_cast<std::size_t>(text)].find(' '), std::string::npos);
  }
  for (const int value : {1, 5, 10}) {
    EXPECT_EQ(fields[static_cast<std::size_t>(value)].find(' '), std::string::npos);
  }
}

TEST(DewPointTest, MatchesTabulatedValues) {
  // Humidity comes first, as in the arguments of DewPoint. The last case is the limit: at 100 %
  // the dew point is the temperature itself, 18.
  struct TCase {
    double humidity;
    double temperature;
    double dewPoint;
  };
  // Psychrometric tables, to a tenth of a degree.
  for (const TCase c : {TCase{50, 20, 9.3}, TCase{60, 25, 16.7}, TCase{80, 10, 6.7},
                        TCase{30, 30, 10.5}, TCase{100, 18, 18.0}}) {
    SCOPED_TRACE(c.humidity);
    EXPECT_NEAR(DewPoint(c.humidity, c.temperature), c.dewPoint, 0.1);
  }
}

TEST(RoomClimateTest, DriftsSlowlyAndReproducibly) {
  // Two generators share a seed and must agree step by step; the third has its own seed and must
  // part from them somewhere.
  TRoomClimate climate(42);
  TRoomClimate again(42);
  TRoomClimate other(43);
  bool otherDiffers = false;
  TProbeReading previous = climate.Next();
  // All three take their first step before the loop, so that the same pass compares the same step
  // of each.
  again.Next();
  other.Next();
  double lowest = previous.humidity;
  double highest = previous.humidity;
  // At 500 ms a step, 720 steps are six minutes of the room.
  for (int i = 0; i < 720; ++i) {
    const TProbeReading reading = climate.Next();
    const TProbeReading twin = again.Next();
    // Once a difference is found the short circuit stops calling other.Next(). One difference is
    // enough, so it no longer matters where that generator stands.
    otherDiffers = otherDiffers || other.Next().humidity != reading.humidity;
    // Exact comparison of doubles is right here: the same seed has to run through the same
    // arithmetic.
    ASSERT_EQ(reading.humidity, twin.humidity);
    ASSERT_EQ(reading.temperature, twin.temperature);
    // One step per 500 ms: a room does not jump.
    ASSERT_LT(std::abs(reading.temperature - previous.temperature), 0.1) << i;
    ASSERT_LT(std::abs(reading.humidity - previous.humidity), 0.3) << i;
    ASSERT_GT(reading.humidity, 20.0);
    ASSERT_LT(reading.humidity, 80.0);
    ASSERT_GT(reading.temperature, 15.0);
    ASSERT_LT(reading.temperature, 30.0);
    // Sent with two decimals, the dew point agrees with the values sent.
    ASSERT_NEAR(reading.dewPoint, DewPoint(reading.humidity, reading.temperature), 0.0051);
    // Rounding once more must change nothing, which shows that the humidity already stands at two
    // decimals.
    ASSERT_EQ(reading.humidity, std::round(reading.humidity * 100) / 100);
    lowest = std::min(lowest, reading.humidity);
    highest = std::max(highest, reading.humidity);
    previous = reading;
  }
  EXPECT_TRUE(otherDiffers);
  EXPECT_GT(highest - lowest, 0.1);  // it does move
}

// A cold store: temperature and dew point below zero at every reading, the compressor's cycle
// moving the temperature by more than a degree, nothing jumping from one poll to the next.
TEST(RoomClimateTest, ColdRoomStaysBelowZeroAndCycles) {
  for (const std::uint64_t seed : {1u, 42u, 2026u}) {
    SCOPED_TRACE(seed);
    TRoomClimate climate(seed, TClimate::ColdRoom);
    TRoomClimate twin(seed, TClimate::ColdRoom);
    TProbeReading previous = climate.Next();
    twin.Next();
    double lowest = previous.temperature;
    double highest = previous.temperature;
    for (int i = 0; i < 2 * 7200; ++i) {  // two hours of polls
      const TProbeReading reading = climate.Next();
      ASSERT_EQ(reading.temperature, twin.Next().temperature);
      ASSERT_LT(reading.temperature, -10.0) << i;
      ASSERT_GT(reading.temperature, -25.0) << i;
      // The comparison can be strict because humidity stays at or below 99: the gap to the dew
      // point is then still wider than the rounding to two decimals.
      ASSERT_LT(reading.dewPoint, reading.temperature) << i;
      ASSERT_GT(reading.humidity, 60.0) << i;
      ASSERT_LE(reading.humidity, 99.0) << i;
      ASSERT_LT(std::abs(reading.temperature - previous.temperature), 0.1) << i;
      ASSERT_LT(std::abs(reading.humidity - previous.humidity), 0.3) << i;
      ASSERT_NEAR(reading.dewPoint, DewPoint(reading.humidity, reading.temperature), 0.0051);
      lowest = std::min(lowest, reading.temperature);
      highest = std::max(highest, reading.temperature);
      previous = reading;
    }
    EXPECT_GT(highest - lowest, 1.0);
  }
}

TEST(ParseClimateTest, Names) {
  // A name has to match in full: "cold" is the start of a valid name and is still refused.
  EXPECT_EQ(ParseClimate("room"), TClimate::Room);
  EXPECT_EQ(ParseClimate("cold-room"), TClimate::ColdRoom);
  EXPECT_EQ(ParseClimate("cold"), std::nullopt);
  EXPECT_EQ(ParseClimate(""), std::nullopt);
}

TEST(ParseProbeFaultTest, NamesAndByteCounts) {
  struct TCase {
    std::string_view text;
    std::optional<TProbeFault> fault;
    int bytes;
  };
  // Without a number the byte count is 40; "cut:12" replaces it with 12, and zero is allowed, as
  // in "unplug:0". A number after "silent" is refused, and so is a colon followed by nothing, by a
  // minus sign or by digits with a letter behind them. In the refused rows the count is not
  // compared.
  const TCase cases[] = {
      {"none", TProbeFault::None, 40},
      {"silent", TProbeFault::Silent, 40},
      {"bad-first-byte", TProbeFault::BadFirstByte, 40},
      {"cut", TProbeFault::CutOff, 40},
      {"cut:12", TProbeFault::CutOff, 12},
      {"no-cr", TProbeFault::NoCr, 40},
      {"unplug:0", TProbeFault::Unplug, 0},
      {"frozen", TProbeFault::Frozen, 40},
      {"out-of-range", TProbeFault::OutOfRange, 40},
      {"not-number", TProbeFault::NotNumber, 40},
      {"silent:3", std::nullopt, 0},
      {"cut:", std::nullopt, 0},
      {"cut:-1", std::nullopt, 0},
      {"cut:4x", std::nullopt, 0},
      {"loud", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = ParseProbeFault(c.text);
    ASSERT_EQ(parsed.has_value(), c.fault.has_value());
    // Both sides agree that the text is refused, so there is no fault to look into.
    if (!parsed) continue;
    EXPECT_EQ(parsed->fault, *c.fault);
    EXPECT_EQ(parsed->faultBytes, c.bytes);
  }
}

TEST(SimulatedProbeTest, AnswersAtNineteenThousandTwoHundredBaud) {
  TSimulatedProbeOptions perByte;
  perByte.delivery = TDelivery::PerByte;
  TSimulatedProbe probe(perByte);
  TFarEnd line(probe.Path());
  ASSERT_TRUE(line.IsOpen());
  // The clock starts before the command is sent, because the command's own bytes take up time on
  // the line too.
  const auto before = Clock::now();
  line.Send(kCommand);
  const std::string reply = line.Receive();
  const auto took = std::chrono::duration<double>(Clock::now() - before).count();

  // The far end can hold the CR while the probe is still busy with the reply, so the records are
  // read only once it is idle.
  ASSERT_TRUE(probe.WaitIdle(milliseconds(1000)));
  const auto replies = probe.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(reply, replies[0].bytes);
  EXPECT_TRUE(replies[0].finished);
  // Command and reply cross the line at 1920 bytes a second.
  const double wire = static_cast<double>(kCommand.size() + reply.size()) / 1920.0;
  // The lower bound is tight, since pacing must not run fast. The upper one is loose, since a busy
  // machine may wake either side late.
  EXPECT_GE(took, wire * 0.98);
  EXPECT_LE(took, wire * 1.5 + 0.1);

  const auto commands = probe.Commands();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].bytes, kCommand);
  // The command must arrive after the test began to send and before the reply starts; all these
  // times are from the same steady clock.
  EXPECT_GE(commands[0].arrived, before);
  EXPECT_LE(commands[0].arrived, replies[0].firstByte);
}

TEST(SimulatedProbeTest, ByDefaultHandsTheReplyOverInChunksAsAnAdapterDoes) {
  TSimulatedProbe probe;
  TFarEnd line(probe.Path());
  ASSERT_TRUE(line.IsOpen());
  line.Send(kCommand);
  std::vector<std::size_t> chunks;
  const std::string reply = line.ReceiveChunks(chunks);

  ASSERT_TRUE(probe.WaitIdle(milliseconds(1000)));
  const auto replies = probe.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(reply, replies[0].bytes);
  ASSERT_EQ(reply.back(), '\r');
  // About 31 bytes come off the line between two ticks of the 16 ms timer: a 144-byte reply
  // goes in five or six hand-overs, never more than a packet at a time. (What one read of the
  // reader gets depends on how busy the machine is, so the simulator's side is checked.)
  const std::vector<std::size_t>& handOvers = replies[0].handOvers;
  // 1920 bytes a second for 16 ms are 30.7 bytes, and 144 / 30.7 is 4.7. The limits of 3 and 8
  // leave room around the expected five or six.
  EXPECT_GE(handOvers.size(), 3u);
  EXPECT_LE(handOvers.size(), 8u);
  std::size_t total = 0;
  for (const std::size_t bytes : handOvers) {
    EXPECT_LE(bytes, 62u);
    total += bytes;
  }
  // No byte may be lost between two hand-overs or counted in both.
  EXPECT_EQ(total, reply.size());
  EXPECT_FALSE(chunks.empty());
  // The last chunk went at a tick of the timer that runs from the simulator's start.
  const auto tick = std::chrono::milliseconds(16);
  const auto handOver = replies[0].lastByteHandOver - probe.Started();
  // The remainder has to be exactly zero, to the clock's own resolution, so the hand-over time
  // lies on the tick itself. The later moment of the real write is in lastByte.
  EXPECT_EQ(handOver % tick, Clock::duration::zero());
  // The hand-over is the first tick at or after the byte is due: a byte due 75 ms after the start
  // goes at 80 ms, the fifth tick.
  EXPECT_GE(replies[0].lastByteHandOver, replies[0].lastByteDue);
  EXPECT_LT(replies[0].lastByteHandOver - replies[0].lastByteDue, tick);
  EXPECT_GE(replies[0].lastByte, replies[0].lastByteHandOver);
}

TEST(SimulatedProbeTest, OtherLinesAreRecordedButNotAnswered) {
  TSimulatedProbe probe;
  TFarEnd line(probe.Path());
  line.Send("{ 99HCA}\r");
  // Silence is known only after the full 300 ms without a byte. The same wait gives the probe time
  // to record the command before the checks below.
  EXPECT_EQ(line.Receive(), "");
  ASSERT_EQ(probe.Commands().size(), 1u);
  EXPECT_EQ(probe.Commands()[0].bytes, "{ 99HCA}\r");
  EXPECT_TRUE(probe.Replies().empty());
}

TEST(SimulatedProbeTest, KeepsTheNewestRecordsAndHandsEachNewOneOutOnce) {
  TSimulatedProbeOptions options;
  options.recordLimit = 3;
  // Zero turns the pacing off, so the five polls do not have to wait for the line.
  options.bytesPerSecond = 0;
  TSimulatedProbe probe(options);
  TFarEnd line(probe.Path());
  ASSERT_TRUE(line.IsOpen());
  // Each poll waits until the probe is idle, so that its command and its finished reply are both
  // on record before the next one or a check.
  const auto poll = [&] {
    line.Send(kCommand);
    EXPECT_FALSE(line.Receive().empty());
    ASSERT_TRUE(probe.WaitIdle(milliseconds(2000)));
  };
  // These are positions counted from the probe's first record, not indexes into the kept list.
  // CommandsFrom and FinishedRepliesFrom move them on to the newest record, so each reader holds
  // its own.
  std::size_t commandsSeen = 0;
  std::size_t repliesSeen = 0;
  for (int i = 0; i < 2; ++i) poll();
  EXPECT_EQ(probe.CommandsFrom(commandsSeen).size(), 2u);
  EXPECT_EQ(probe.FinishedRepliesFrom(repliesSeen).size(), 2u);
  for (int i = 0; i < 3; ++i) poll();

  const auto kept = probe.Commands();
  ASSERT_EQ(kept.size(), 3u) << "only the newest are kept";
  EXPECT_EQ(probe.Replies().size(), 3u);
  // Two of the five commands were handed out already, and the three new ones are just the three
  // still kept. Equal arrival times show that they are the same records in the same order.
  const auto fresh = probe.CommandsFrom(commandsSeen);
  ASSERT_EQ(fresh.size(), 3u);
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(fresh[i].arrived, kept[i].arrived);
  EXPECT_EQ(commandsSeen, 5u);
  EXPECT_EQ(probe.FinishedRepliesFrom(repliesSeen).size(), 3u);
  EXPECT_EQ(repliesSeen, 5u);
  EXPECT_TRUE(probe.CommandsFrom(commandsSeen).empty()) << "nothing new";
  EXPECT_TRUE(probe.FinishedRepliesFrom(repliesSeen).empty());
  // Records 1 and 2 are gone by now. The reader gets 3 to 5 and its position goes to 5, not to 3,
  // so nothing is handed out twice later.
  std::size_t fromTheStart = 0;  // a reader that fell behind gets what is still kept
  EXPECT_EQ(probe.CommandsFrom(fromTheStart).size(), 3u);
  EXPECT_EQ(fromTheStart, 5u);
}

TEST(SimulatedProbeTest, FaultModesShapeTheReply) {
  TSimulatedProbeOptions unpaced;
  unpaced.bytesPerSecond = 0;
  struct TCase {
    const char* name;
    TProbeFault fault;
    int faultBytes;
    std::function<void(const std::string&)> check;
  };
  // The byte count matters to the cut case alone; the others pass 0. Each check sees exactly what
  // the far end received.
  const TCase cases[] = {
      {"silent", TProbeFault::Silent, 0, [](const std::string& r) { EXPECT_EQ(r, ""); }},
      {"bad first byte", TProbeFault::BadFirstByte, 0,
       [](const std::string& r) { EXPECT_EQ(r.substr(0, 2), "\n{"); }},
      {"cut", TProbeFault::CutOff, 17,
       [](const std::string& r) {
         EXPECT_EQ(r.size(), 17u);
         EXPECT_EQ(r.front(), '{');
       }},
      {"no cr", TProbeFault::NoCr, 0,
       [](const std::string& r) {
         // That is longer than the 256 bytes a regular line may have, and no CR ends it, so
         // Receive returns only when the line goes quiet.
         EXPECT_EQ(r.size(), 300u);
         EXPECT_EQ(r.front(), '{');
         EXPECT_EQ(r.find('\r'), std::string::npos);
       }},
      {"out of range", TProbeFault::OutOfRange, 0,
       [](const std::string& r) {
         // The CR is still in the last field here, which does no harm because only fields 1, 5 and
         // 10 are read.
         const auto f = Fields(r);
         ASSERT_GE(f.size(), 24u);
         EXPECT_EQ(f[1], "150.00");
         EXPECT_EQ(f[5], "-300.00");
         // The first two are well-formed numbers no sensor could mean; this one does not even fit
         // a double, whose limit is near 1.8e308.
         EXPECT_EQ(f[10], "1e400");
       }},
      {"not a number", TProbeFault::NotNumber, 0,
       [](const std::string& r) {
         const auto f = Fields(r);
         ASSERT_GE(f.size(), 24u);
         for (const std::size_t i : {1u, 5u, 10u}) EXPECT_TRUE(std::isnan(Number(f[i]))) << i;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new probe for every case keeps replies[0] the reply of that case.
    TSimulatedProbe probe(unpaced);
    probe.SetFault(c.fault, c.faultBytes);
    TFarEnd line(probe.Path());
    line.Send(kCommand);
    const std::string reply = line.Receive(1000, milliseconds(200));
    c.check(reply);
    ASSERT_TRUE(probe.WaitIdle(milliseconds(1000)));
    const auto replies = probe.Replies();
    // A silent probe may have no reply on record, which then counts as an empty one.
    EXPECT_EQ(replies.empty() ? std::string() : replies[0].bytes, reply);
  }
}

TEST(SimulatedProbeTest, FrozenRepliesAreIdenticalOthersMoveOn) {
  TSimulatedProbeOptions unpaced;
  unpaced.bytesPerSecond = 0;
  TSimulatedProbe probe(unpaced);
  TFarEnd line(probe.Path());
  auto poll = [&] {
    line.Send(kCommand);
    return line.Receive();
  };
  const std::string first = poll();
  const std::string second = poll();
  EXPECT_NE(first, second);
  probe.SetFault(TProbeFault::Frozen);
  const std::string frozen = poll();
  // Frozen repeats the last reply sent before the fault was set, here the second, and does not
  // compose a new one to hold on to.
  EXPECT_EQ(frozen, second);
  EXPECT_EQ(poll(), frozen);
  probe.SetFault(TProbeFault::None);
  EXPECT_NE(poll(), frozen);
}

TEST(SimulatedProbeTest, UnplugClosesTheLineAndPlugBackReopensThePath) {
  TSimulatedProbe probe;
  const std::filesystem::path path = probe.Path();
  {
    // The block closes this descriptor before the probe is plugged back: it belongs to the
    // terminal that hung up, and the new one has to be opened through the path.
    TFarEnd line(path);
    ASSERT_TRUE(line.IsOpen());
    probe.SetFault(TProbeFault::Unplug, 5);
    line.Send(kCommand);
    const std::string partial = line.Receive(1000, milliseconds(1000));
    ASSERT_TRUE(probe.WaitIdle(milliseconds(1000)));
    EXPECT_EQ(partial, probe.Replies().at(0).bytes);
    EXPECT_EQ(partial.size(), 5u);
    // The far end sees the hang-up at once instead of waiting.
    const auto before = Clock::now();
    // After a hang-up poll returns at once and the read gets nothing. Had the line merely been
    // quiet, the call would have lasted the full 1000 ms, well over the 300 allowed below.
    EXPECT_EQ(line.Receive(1000, milliseconds(1000)), "");
    EXPECT_LT(Clock::now() - before, milliseconds(300));
  }
  EXPECT_FALSE(probe.IsPlugged());
  EXPECT_FALSE(std::filesystem::exists(path));

  probe.PlugBack();
  EXPECT_TRUE(probe.IsPlugged());
  // Plugging back clears the fault as well; otherwise the next reply would again end after five
  // bytes.
  EXPECT_EQ(probe.Fault().fault, TProbeFault::None);
  TFarEnd line(path);
  ASSERT_TRUE(line.IsOpen());
  line.Send(kCommand);
  const std::string reply = line.Receive();
  EXPECT_EQ(reply.back(), '\r');
}

TEST(SimulatedProbeTest, DestructorRemovesThePath) {
  // Declared outside the block because it is needed after the probe is gone.
  std::filesystem::path path;
  {
    TSimulatedProbe probe;
    path = probe.Path();
    // Declared after the probe, so it is destroyed first: the probe's destructor runs with the far
    // end closed and a reply possibly under way.
    TFarEnd line(path);
    line.Send(kCommand);  // left in the middle of a reply
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  // The directory around the path has to go too, or each run would leave an empty one behind.
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
}

}  // namespace
}  // namespace vx
