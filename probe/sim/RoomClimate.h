#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

struct TProbeReading {
  double humidity = 0;     // %RH
  double temperature = 0;  // °C
  double dewPoint = 0;     // °C
  int sampleNumber = 0;
};

// Dew point over water (Magnus formula).
double DewPoint(double humidity, double temperature);

// Where the probe stands: an ordinary room (about 22 °C, 45 %RH) or a cold store (about -18 °C,
// 85 %RH, its compressor cycling), where temperature and dew point stay below zero.
enum class TClimate { Room, ColdRoom };

// "room", "cold-room".
std::optional<TClimate> ParseClimate(std::string_view text);

// A room's climate, one reading per poll: slow swings, a slow random walk and sensor noise.
// The same seed gives the same readings. Values are rounded to the two decimals the probe sends
// and the dew point is computed from the rounded values, so a reader can check it.
class TRoomClimate {
 public:
  explicit TRoomClimate(std::uint64_t seed, TClimate climate = TClimate::Room);
  TProbeReading Next();

 private:
  double Uniform();      // in [-1, 1)
  double Swing() const;  // the slow periodic part of the temperature, in °C

  TClimate climate_;
  std::uint64_t state_;
  long step_ = 0;
  double baseTemperature_;
  double baseHumidity_;
  double walkTemperature_ = 0;
  double walkHumidity_ = 0;
};

}  // namespace vx
