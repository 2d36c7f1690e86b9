#include <civetweb.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <QDateTime>
#include <QProcess>

#include "metrics/MetricsServer.h"
#include "tests/metrics/Scrape.h"

namespace vx {
namespace {

using test::HttpGet;
using test::Mentions;
using test::SampleValue;

const TMetricsInfo kInfo{"1.2.3", "/dev/ttyUSB0"};

std::unique_ptr<TMetricsServer> StartOn(const std::string& text, TMetricsInfo info = kInfo) {
  std::string error;
  auto server =
      TMetricsServer::Start(std::get<TListenAddress>(ParseListenAddress(text)), info, &error);
  EXPECT_TRUE(server) << error;
  return server;
}

std::uint16_t PortOf(const TMetricsServer& server) {
  const std::string& bound = server.BoundAddress();
  return static_cast<std::uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
}

std::string Scrape(const TMetricsServer& server) {
  const auto response = HttpGet(PortOf(server), "/metrics");
  EXPECT_TRUE(response);
  if (!response) return {};
  EXPECT_EQ(response->Status, 200);
  return response->Body;
}

TRecData Slot(double rh, double temp, double dp) {
  const QDateTime when(QDate(2026, 12, 15), QTime(10, 0, 7, 500));
  return TRecData{temp, rh, dp, DateTimeFromQDateTime(when)};
}

// The exit status of `promtool check metrics` on the text, and what it said.
std::pair<int, QString> Promtool(const std::string& text) {
  QProcess promtool;
  promtool.setProcessChannelMode(QProcess::MergedChannels);
  promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
  if (!promtool.waitForStarted(10'000)) return {-1, QStringLiteral("promtool did not start")};
  promtool.write(text.data(), static_cast<qint64>(text.size()));
  promtool.closeWriteChannel();
  if (!promtool.waitForFinished(30'000)) return {-1, QStringLiteral("promtool did not finish")};
  return {promtool.exitCode(), QString::fromUtf8(promtool.readAll())};
}

TEST(MetricsServer, ServesTheLatestPollOverTcp) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  EXPECT_NE(PortOf(*server), 0) << "port 0 names the port the system picked";
  EXPECT_EQ(server->BoundAddress().rfind("127.0.0.1:", 0), 0u) << server->BoundAddress();

  std::string text = Scrape(*server);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_humidity_percent")) << "no poll yet\n" << text;
  EXPECT_FALSE(Mentions(text, "velmorixhc2_last_reply_timestamp_seconds"));
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_total"), 0.0);

  server->Record(true, Slot(45.25, -5.5, NoValue));
  text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_humidity_percent"), 45.25) << text;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_temperature_celsius"), -5.5);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_dew_point_celsius")) << "absent, not -99";
  const double decoded =
      QDateTime(QDate(2026, 12, 15), QTime(10, 0, 7, 500)).toMSecsSinceEpoch() / 1000.0;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds"), decoded);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_total"), 1.0);

  server->Record(false, Slot(NoValue, NoValue, NoValue));
  server->Record(true, Slot(NoValue, NoValue, NoValue));
  text = Scrape(*server);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_humidity_percent")) << text;
  EXPECT_FALSE(Mentions(text, "velmorixhc2_temperature_celsius"));
  EXPECT_EQ(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds"), decoded);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_total"), 3.0);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_without_reply_total"), 1.0);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_replies_without_values_total"), 1.0);
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_info{device="/dev/ttyUSB0",version="1.2.3"})"), 1.0)
      << text;
}

TEST(MetricsServer, TheTextPassesPromtoolWithEveryMetricPresent) {
  auto server = StartOn("0", {"1.0.0", "/dev/serial/by-id/usb-FTDI_\"odd\"\\name\nx"});
  ASSERT_TRUE(server);
  server->Record(false, Slot(NoValue, NoValue, NoValue));
  server->Record(true, Slot(45.25, -5.5, -12.125));
  const std::string text = Scrape(*server);
  EXPECT_EQ(
      SampleValue(text, R"(velmorixhc2_info{device="/dev/serial/by-id/usb-FTDI_\"odd\"\\name\nx",)"
                        R"(version="1.0.0"})"),
      1.0)
      << "the device path is escaped\n"
      << text;
  const auto [status, said] = Promtool(text);
  EXPECT_EQ(status, 0) << said.toStdString() << "\n" << text;
}

// Compressing 2 kB for a scraper on this machine or the next cost more CPU than the rest of the
// scrape; plain text is an answer every scraper accepts.
TEST(MetricsServer, AScraperThatAcceptsGzipGetsPlainText) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  server->Record(true, Slot(45.25, -5.5, -12.125));
  for (const char* accepts : {"Accept-Encoding: gzip\r\n", "accept-encoding: deflate, gzip, br\r\n",
                              "Accept-Encoding: gzip;q=1.0, identity;q=0.5, *;q=0.1\r\n"}) {
    SCOPED_TRACE(accepts);
    const auto response = HttpGet(PortOf(*server), "/metrics", accepts);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status, 200);
    QString headers = QString::fromStdString(response->Headers).toLower();
    EXPECT_FALSE(headers.contains(QStringLiteral("content-encoding"))) << response->Headers;
    EXPECT_EQ(SampleValue(response->Body, "velmorixhc2_humidity_percent"), 45.25) << response->Body;
  }
}

TEST(MetricsServer, AnUnknownPathIsNotFound) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  for (const char* path : {"/", "/metric", "/metrics/x", "/favicon.ico"}) {
    SCOPED_TRACE(path);
    const auto response = HttpGet(PortOf(*server), path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status, 404);
  }
}

TEST(MetricsServer, ATakenPortOrAnotherMachinesAddressIsRefusedWithTheReason) {
  auto first = StartOn("0");
  ASSERT_TRUE(first);
  const std::string taken = first->BoundAddress();
  struct Case {
    std::string address;
    const char* reason;
  };
  const Case cases[] = {{taken, "in use"}, {"192.0.2.1:9100", "not an address of this machine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string error;
    const auto server = TMetricsServer::Start(
        std::get<TListenAddress>(ParseListenAddress(c.address)), kInfo, &error);
    EXPECT_FALSE(server);
    EXPECT_NE(error.find(c.address), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(Scrape(*first).empty(), false) << "the first server still serves";
}

TEST(MetricsServer, Ipv6IsServedOrRefusedWithTheReason) {
  std::string error;
  auto server =
      TMetricsServer::Start(std::get<TListenAddress>(ParseListenAddress("[::1]:0")), kInfo, &error);
  if (mg_check_feature(8) != 0) {
    EXPECT_TRUE(server) << error;
  } else {
    EXPECT_FALSE(server);
    EXPECT_NE(error.find("IPv6"), std::string::npos) << error;
  }
}

// The HTTP server's listening thread polls in 2-s rounds: stopping right after a scrape, when a
// new round has just begun, would wait for most of it unless the stop wakes the thread.
TEST(MetricsServer, StopsWithoutWaitingForTheListeningThreadsPoll) {
  std::vector<std::string> addresses = {"127.0.0.1:0", "0.0.0.0:0"};
  if (mg_check_feature(8) != 0) addresses.push_back("[::1]:0");
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    auto server = StartOn(address);
    ASSERT_TRUE(server);
    if (address.front() != '[') {  // scrapes go to 127.0.0.1
      EXPECT_FALSE(Scrape(*server).empty());
    }
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1200))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

}  // namespace
}  // namespace vx
