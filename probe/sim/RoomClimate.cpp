#include "probe/sim/RoomClimate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx {

namespace {

double Round2(double value) {
  return std::round(value * 100.0) / 100.0;
}

}  // namespace

double DewPoint(double humidity, double temperature) {
  constexpr double kB = 17.62;
  constexpr double kC = 243.12;
  const double gamma =
      std::log(std::clamp(humidity, 0.01, 100.0) / 100.0) + kB * temperature / (kC + temperature);
  return kC * gamma / (kB - gamma);
}

std::optional<TClimate> ParseClimate(std::string_view text) {
  if (text == "room") return TClimate::Room;
  if (text == "cold-room") return TClimate::ColdRoom;
  return std::nullopt;
}

TRoomClimate::TRoomClimate(std::uint64_t seed, TClimate climate) : climate_(climate), state_(seed) {
  if (climate_ == TClimate::ColdRoom) {
    baseTemperature_ = -18.0 + 1.0 * Uniform();
    baseHumidity_ = 85.0 + 4.0 * Uniform();
  } else {
    baseTemperature_ = 22.0 + 1.5 * Uniform();
    baseHumidity_ = 45.0 + 6.0 * Uniform();
  }
}

double TRoomClimate::Uniform() {
  // splitmix64: the same seed gives the same numbers on every platform.
  state_ += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53 * 2.0 - 1.0;
}

double TRoomClimate::Swing() const {
  const auto step = static_cast<double>(step_);
  if (climate_ == TClimate::ColdRoom) {
    // A 15-minute compressor cycle: 10.5 minutes of slow warming by a degree and a half, then
    // 4.5 minutes of cooling back.
    constexpr double kCycle = 1800.0;
    constexpr double kWarming = 0.7;
    const double phase = std::fmod(step, kCycle) / kCycle;
    const double ramp = phase < kWarming ? phase / kWarming : (1.0 - phase) / (1.0 - kWarming);
    return 1.5 * ramp - 0.75;
  }
  return 0.5 * std::sin(2.0 * std::numbers::pi * step / 7200.0);  // an hour-long heating swing
}

TProbeReading TRoomClimate::Next() {
  ++step_;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  // One step per 500 ms poll: the temperature's swing, slower walks, sensor noise.
  walkTemperature_ += -0.002 * walkTemperature_ + 0.003 * Uniform();
  walkHumidity_ += -0.002 * walkHumidity_ + 0.02 * Uniform();
  const double temperature = baseTemperature_ + Swing() + walkTemperature_ + 0.01 * Uniform();
  // The same air holds a higher relative humidity when it is colder; a cold store's air, near
  // saturation, follows its temperature more steeply.
  const double followsTemperature = climate_ == TClimate::ColdRoom ? 4.0 : 1.5;
  const double humidity =
      baseHumidity_ + 2.0 * std::sin(kTwoPi * static_cast<double>(step_) / 3000.0 + 1.0) -
      followsTemperature * (temperature - baseTemperature_) + walkHumidity_ + 0.03 * Uniform();
  TProbeReading reading;
  reading.temperature = Round2(temperature);
  reading.humidity = Round2(std::clamp(humidity, 1.0, 99.0));
  reading.dewPoint = Round2(DewPoint(reading.humidity, reading.temperature));
  reading.sampleNumber = static_cast<int>(step_ % 1000);
  return reading;
}

}  // namespace vx
