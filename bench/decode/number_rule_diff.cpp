// vx_number_rule_diff: a differential run of the number rule, one build against another.
//
//   vx_number_rule_diff write FILE [COUNT] [SEED]
//       reads COUNT generated fields (default 12 million) with ParseNumber and writes one
//       record per field: whether it is a number, the double it narrows to (or that narrowing
//       overflows) and the long double itself
//   vx_number_rule_diff compare FILE_A FILE_B [COUNT] [SEED]
//       generates the same fields again and prints those whose records differ, as
//       "field<TAB>long double A<TAB>long double B" (hexadecimal), then the counts
//
// Build it once against each version of probe/decode/NumberRule.cpp (see bench/README.md) and
// compare the two files. The fields cover the whole exponent range of long double (overflow,
// subnormals, underflow), random doubles, fields within a hair of the halfway point between two
// doubles and between two long doubles, subnormal doubles, short probe-like fields and the
// syntax's odd corners (spaces, signs, a lone separator, an exponent without digits).

#include <quadmath.h>

#include <QChar>
#include <QStringView>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "probe/decode/NumberRule.h"

namespace {

// One field's outcome; written as a fixed 19-byte record.
struct TRecord {
  std::uint8_t Status = 0;  // 0 number, 1 no number, 2 number whose narrowing overflows
  double Narrowed = 0;
  long double Value = 0;

  bool operator==(const TRecord& o) const {
    return Status == o.Status && std::memcmp(&Narrowed, &o.Narrowed, sizeof Narrowed) == 0 &&
           std::memcmp(&Value, &o.Value, 10) == 0;
  }
};

constexpr std::size_t kRecordSize = 1 + 8 + 10;

TRecord Read(const std::string& field) {
  const std::u16string wide(field.begin(), field.end());
  const auto value = vx::ParseNumber(QStringView(wide.data(), static_cast<qsizetype>(wide.size())));
  TRecord r;
  if (!value) {
    r.Status = 1;
    return r;
  }
  r.Value = *value;
  try {
    r.Narrowed = vx::NarrowToDouble(*value);
  } catch (const std::overflow_error&) {
    r.Status = 2;
  }
  return r;
}

class TFieldMaker {
 public:
  explicit TFieldMaker(std::uint64_t seed) : rng_(seed) {}

  std::string Next(std::uint64_t index) {
    switch (index % 8) {
      case 0:
      case 1:
        return WholeRange();
      case 2:
        return Printed(RandomDouble(), Int(15, 19));
      case 3:
        return NearDoubleHalfway(false);
      case 4:
        return NearLongDoubleHalfway();
      case 5:
        return NearDoubleHalfway(true);
      case 6:
        return ProbeLike();
      default:
        return Odd();
    }
  }

 private:
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  char Digit() { return static_cast<char>('0' + Int(0, 9)); }

  // Digits, a point anywhere and an exponent such that the value spans 10^-4970..10^4950.
  std::string WholeRange() {
    std::string text = Int(0, 1) ? "-" : "";
    const int count = Int(1, 45);
    const int point = Int(0, count);
    for (int i = 0; i < count; ++i) {
      if (i == point) text += '.';
      text += Digit();
    }
    text += 'e';
    text += std::to_string(Int(-4970, 4950) - (point - 1));
    return text;
  }

  double RandomDouble() {
    for (;;) {
      const std::uint64_t bits = rng_();
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }

  static std::string Printed(long double v, int significant) {
    char buffer[1024];
    std::snprintf(buffer, sizeof buffer, "%.*Le", significant - 1, v);
    return buffer;
  }

  // The exact midpoint of a double and its upper neighbour (a long double), printed to a
  // random precision, or exactly and then nudged in a far digit.
  std::string NearDoubleHalfway(bool subnormal) {
    double d = RandomDouble();
    if (subnormal) {
      const std::uint64_t bits =
          (rng_() & ((std::uint64_t{1} << 52) - 1)) | (Int(0, 1) ? std::uint64_t{1} << 63 : 0);
      std::memcpy(&d, &bits, sizeof d);
    }
    const double up = std::nextafter(d, d < 0 ? -INFINITY : INFINITY);
    if (!std::isfinite(up)) return Printed(d, 17);
    const long double mid = (static_cast<long double>(d) + up) / 2;
    const int mode = Int(0, 3);
    if (mode == 0) return Printed(mid, Int(17, 40));
    std::string exact = Printed(mid, 780);
    const std::size_t e = exact.find('e');
    std::string mantissa = exact.substr(0, e);
    const std::string exponent = exact.substr(e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mode == 2) mantissa += std::string(Int(0, 30), '0') + "1";  // just above
    if (mode == 3) {                                                // just below
      std::size_t last = mantissa.size() - 1;
      while (mantissa[last] == '0' || mantissa[last] == '.') --last;
      --mantissa[last];
      mantissa += std::string(Int(0, 30), '9');
    }
    return mantissa + exponent;
  }

  // The midpoint of two neighbouring long doubles anywhere in the range, exact in binary128,
  // printed to 20..60 digits (correctly rounded) and nudged in the last one.
  std::string NearLongDoubleHalfway() {
    const std::uint64_t mant = rng_() | (std::uint64_t{1} << 63);
    const int exp2 = Int(-16445, 16320);
    const long double x = std::ldexp(static_cast<long double>(mant), exp2);
    if (x == 0 || !std::isfinite(x)) return Printed(1, 1);
    const long double up = std::nextafter(x, INFINITY);
    if (!std::isfinite(up)) return Printed(x, 21);
    // Exact: the difference is one long double ulp, and its half fits binary128.
    const __float128 mid = static_cast<__float128>(x) + (static_cast<__float128>(up) - x) / 2;
    char buffer[160];
    quadmath_snprintf(buffer, sizeof buffer, "%.*Qe", Int(19, 59), mid);
    std::string text = buffer;
    const std::size_t e = text.find('e');
    const int nudge = Int(-1, 1);
    if (nudge != 0) {
      std::string mantissa = text.substr(0, e);
      const std::string exponent = text.substr(e);
      mantissa += nudge > 0 ? "0000001" : "";
      if (nudge < 0) {
        std::size_t last = mantissa.size() - 1;
        while (mantissa[last] == '0' || mantissa[last] == '.') --last;
        --mantissa[last];
        mantissa += "999999";
      }
      text = mantissa + exponent;
    }
    if (Int(0, 1)) text.insert(text.begin(), '-');
    return text;
  }

  std::string ProbeLike() {
    std::string text = Int(0, 3) == 0 ? "-" : "";
    const int whole = Int(1, 4);
    for (int i = 0; i < whole; ++i) text += Digit();
    const int fraction = Int(0, 3);
    if (fraction > 0) text += '.';
    for (int i = 0; i < fraction; ++i) text += Digit();
    if (Int(0, 9) == 0) {
      text += 'e';
      text += std::to_string(Int(-5, 5));
    }
    return text;
  }

  // Corners of the syntax: spaces, signs, lone separator, exponent without digits, zeros,
  // exponents at the 500 limit, a letter or second point that makes no number.
  std::string Odd() {
    static constexpr std::string_view kPieces[] = {" ",
                                                   "+",
                                                   "-",
                                                   ".",
                                                   "e",
                                                   "E",
                                                   "0",
                                                   "00",
                                                   "5",
                                                   "9",
                                                   "e+",
                                                   "e-",
                                                   "499",
                                                   "500",
                                                   "4999",
                                                   "1",
                                                   "x",
                                                   "inf",
                                                   "0x1p3",
                                                   "  ",
                                                   "1e",
                                                   "e5000",
                                                   "123456789012345678901234567890"};
    std::string text;
    const int count = Int(1, 6);
    for (int i = 0; i < count; ++i) {
      text += kPieces[Int(0, static_cast<int>(std::size(kPieces)) - 1)];
    }
    return text;
  }

  std::mt19937_64 rng_;
};

void Put(std::FILE* out, const TRecord& r) {
  unsigned char bytes[kRecordSize] = {};
  bytes[0] = r.Status;
  std::memcpy(bytes + 1, &r.Narrowed, 8);
  std::memcpy(bytes + 9, &r.Value, 10);
  std::fwrite(bytes, 1, kRecordSize, out);
}

bool Get(std::FILE* in, TRecord& r) {
  unsigned char bytes[kRecordSize];
  if (std::fread(bytes, 1, kRecordSize, in) != kRecordSize) return false;
  r = {};
  r.Status = bytes[0];
  std::memcpy(&r.Narrowed, bytes + 1, 8);
  std::memcpy(&r.Value, bytes + 9, 10);
  return true;
}

struct TFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

int Write(const char* path, std::uint64_t count, std::uint64_t seed) {
  const std::unique_ptr<std::FILE, TFileCloser> out(std::fopen(path, "wb"));
  if (!out) return 1;
  TFieldMaker maker(seed);
  for (std::uint64_t i = 0; i < count; ++i) Put(out.get(), Read(maker.Next(i)));
  return std::ferror(out.get()) ? 1 : 0;
}

int Compare(const char* pathA, const char* pathB, std::uint64_t count, std::uint64_t seed) {
  const std::unique_ptr<std::FILE, TFileCloser> a(std::fopen(pathA, "rb"));
  const std::unique_ptr<std::FILE, TFileCloser> b(std::fopen(pathB, "rb"));
  if (!a || !b) return 1;
  TFieldMaker maker(seed);
  std::uint64_t numbers = 0, statusDiffer = 0, doubleDiffer = 0, longDoubleDiffer = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string field = maker.Next(i);
    TRecord ra, rb;
    if (!Get(a.get(), ra) || !Get(b.get(), rb)) {
      std::fprintf(stderr, "short file at record %llu\n", static_cast<unsigned long long>(i));
      return 1;
    }
    if (ra.Status != 1) ++numbers;
    if (ra == rb) continue;
    if (ra.Status != rb.Status) {
      ++statusDiffer;
    } else if (std::memcmp(&ra.Narrowed, &rb.Narrowed, 8) != 0) {
      ++doubleDiffer;
    } else {
      ++longDoubleDiffer;
    }
    std::printf("%s\t%d %La\t%d %La\n", field.c_str(), ra.Status, ra.Value, rb.Status, rb.Value);
  }
  std::printf(
      "fields %llu, numbers %llu; differ: status %llu, double %llu, long double only %llu\n",
      static_cast<unsigned long long>(count), static_cast<unsigned long long>(numbers),
      static_cast<unsigned long long>(statusDiffer), static_cast<unsigned long long>(doubleDiffer),
      static_cast<unsigned long long>(longDoubleDiffer));
  return statusDiffer + doubleDiffer == 0 ? 0 : 3;
}

int Usage() {
  std::fputs(
      "Usage: vx_number_rule_diff write FILE [COUNT] [SEED]\n"
      "       vx_number_rule_diff compare FILE_A FILE_B [COUNT] [SEED]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view command = argv[1];
  const int rest = command == "compare" ? 4 : 3;
  if (argc < rest) return Usage();
  const std::uint64_t count = argc > rest ? std::stoull(argv[rest]) : 12'000'000;
  const std::uint64_t seed = argc > rest + 1 ? std::stoull(argv[rest + 1]) : 20261215;
  if (command == "write") return Write(argv[2], count, seed);
  if (command == "compare") return Compare(argv[2], argv[3], count, seed);
  return Usage();
}
