/*
 * Builds the line the simulated probe answers with. A reading goes through the first overload,
 * which formats its numbers and passes them to the second; that one sets them among fixed fields.
 * Calling the second directly allows value texts that no reading gives, such as "---.-".
 */
#include "probe/sim/ReplyLine.h"

#include <array>
#include <charconv>

namespace vx {

namespace {

// std::to_chars ignores the locale, so the separator is a point: 21.5 becomes "21.50".
std::string Fixed2(double value) {
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
  return std::string(text.data(), result.ptr);
}

// The second remainder brings negative numbers into 0 to 999 as well: -1 gives "999", and 1007
// gives "007".
std::string ThreeDigits(int number) {
  const int n = ((number % 1000) + 1000) % 1000;
  return {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
          static_cast<char>('0' + n % 10)};
}

}  // namespace

std::string ComposeReplyLine(const TProbeReading& reading) {
  return ComposeReplyLine(Fixed2(reading.humidity), Fixed2(reading.temperature),
                          Fixed2(reading.dewPoint), reading.sampleNumber);
}

std::string ComposeReplyLine(std::string_view humidity, std::string_view temperature,
                             std::string_view dewPoint, int sampleNumber) {
  // The degree sign is the code page's single byte 0xB0.
  constexpr std::string_view kDegrees =
      "\xB0"
      "C";
  // Kept in a named string because fields holds only views, which must stay valid until the loop
  // has copied them.
  const std::string sample = ThreeDigits(sampleNumber);
  // DecodeReply finds its values and texts by index, so an entry added or removed in the middle
  // would shift what it reads.
  const std::array<std::string_view, 24> fields = {"{99rdd",
                                                   humidity,
                                                   "%RH",
                                                   "000",
                                                   "=",
                                                   temperature,
                                                   kDegrees,
                                                   "000",
                                                   "=",
                                                   "Td",
                                                   dewPoint,
                                                   kDegrees,
                                                   "000",
                                                   "=",
                                                   "001",
                                                   "V1.0-0",
                                                   "Velmorix simulated probe",
                                                   "SIM 0001",
                                                   "000",
                                                   "1",
                                                   "0",
                                                   sample,
                                                   "Firmware 1.0 sim",
                                                   "Room probe A"};
  std::string line;
  for (const std::string_view field : fields) {
    line.append(field);
    // The last field gets one too; as a CR follows it, SplitReply still finds 24 fields and no
    // empty one at the end.
    line.push_back(';');
  }
  line.push_back('\r');
  return line;
}

}  // namespace vx
