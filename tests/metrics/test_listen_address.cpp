#include <gtest/gtest.h>

#include "metrics/ListenAddress.h"

namespace vx {
namespace {

TEST(ListenAddress, ReadsHostAndPortOrSaysWhatIsWrong) {
  struct Case {
    const char* text;
    const char* host;  // nullptr: refused
    int port;
    bool ipv6;
    // Words the error must contain, looked at only in refused rows; accepted rows leave this
    // empty.
    const char* mentions;
  };
  const Case cases[] = {
      {"9100", "127.0.0.1", 9100, false, ""},
      {"0", "127.0.0.1", 0, false, ""},
      {"65535", "127.0.0.1", 65535, false, ""},
      {"0.0.0.0:9100", "0.0.0.0", 9100, false, ""},
      {"192.0.2.1:80", "192.0.2.1", 80, false, ""},
      {"[::1]:9100", "::1", 9100, true, ""},
      {"[::]:0", "::", 0, true, ""},
      {"", nullptr, 0, false, "port"},
      {"65536", nullptr, 0, false, "65536"},
      {"-1", nullptr, 0, false, "-1"},
      {"+80", nullptr, 0, false, "+80"},
      {"91 00", nullptr, 0, false, "port"},
      {"127.0.0.1:", nullptr, 0, false, "port"},
      {":9100", nullptr, 0, false, "IP address"},
      {"localhost:9100", "127.0.0.1", 9100, false, ""},
      {"LOCALHOST:0", "127.0.0.1", 0, false, ""},
      {"example.org:9100", nullptr, 0, false, "example.org"},
      {"127.0.0:9100", nullptr, 0, false, "127.0.0"},
      {"::1:9100", nullptr, 0, false, "IP address"},
      {"[127.0.0.1]:9100", nullptr, 0, false, "IPv6"},
      {"[::1:9100", nullptr, 0, false, "[::1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = ParseListenAddress(c.text);
    if (c.host == nullptr) {
      ASSERT_FALSE(result);
      EXPECT_TRUE(result.Error().contains(QString::fromUtf8(c.mentions)))
          << result.Error().toStdString();
      continue;
    }
    // The streamed error is evaluated only when the assertion fails, so Error() is not called on a
    // successful result.
    ASSERT_TRUE(result) << result.Error().toStdString();
    const TListenAddress& address = *result;
    EXPECT_EQ(address.Host, c.host);
    EXPECT_EQ(address.Port, c.port);
    EXPECT_EQ(address.Ipv6, c.ipv6);
  }
}

TEST(ListenAddress, WritesIpv6InBrackets) {
  // The results are dereferenced unchecked because the table above has equivalent texts that
  // parse. WithPort replaces the parsed port, so 9100 and 0 both come out as 41000.
  EXPECT_EQ(ParseListenAddress("9100")->WithPort(41000), "127.0.0.1:41000");
  EXPECT_EQ(ParseListenAddress("[::1]:0")->WithPort(41000), "[::1]:41000");
}

}  // namespace
}  // namespace vx
