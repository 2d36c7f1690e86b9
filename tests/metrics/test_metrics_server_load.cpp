// Scrapes and the stop beside many clients that hold the server's connections. The figures
// themselves (every scrape within 100 ms) are measured in bench/app/metrics_clients.sh; here a
// scrape that waits seconds fails, as it did behind a server that gave each connection a
// thread of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "metrics/MetricsServer.h"
#include "tests/metrics/ClientLoad.h"
#include "tests/metrics/Scrape.h"

namespace vx {
namespace {

using test::TClientLoad;

// Far above the 100 ms aimed at, far below the seconds a scrape waited behind held threads:
// room for a loaded 2-core machine.
constexpr auto kScrapeDeadline = std::chrono::seconds(5);
constexpr int kScrapes = 10;

std::unique_ptr<TMetricsServer> StartServer() {
  auto started = TMetricsServer::Start(*ParseListenAddress("0"), {"1.2.3", "/dev/ttyUSB0"});
  EXPECT_TRUE(started) << started.Error().toStdString();
  if (!started) return nullptr;
  return std::move(started).Value();
}

std::uint16_t PortOf(const TMetricsServer& server) {
  const std::string& bound = server.BoundAddress();
  return static_cast<std::uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
}

double Milliseconds(std::chrono::steady_clock::duration took) {
  return std::chrono::duration<double, std::milli>(took).count();
}

// kScrapes scrapes 100 ms apart, each answered 200 before the deadline; the slowest one's time.
double ScrapeInTurn(std::uint16_t port) {
  double slowest = 0;
  for (int i = 0; i < kScrapes; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto response = test::HttpGet(port, "/metrics", {}, kScrapeDeadline);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(response) << "scrape " << i << ": no answer within 5 s";
    if (!response) return Milliseconds(took);
    EXPECT_EQ(response->Status, 200);
    EXPECT_NE(response->Body.find("velmorixhc2_probe_up"), std::string::npos) << response->Body;
    slowest = std::max(slowest, Milliseconds(took));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return slowest;
}

TEST(MetricsServerLoad, EveryScrapeIsAnsweredBeside200IdleAnd50SlowClients) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  const TClientLoad load(PortOf(*server), {.Idle = 200, .Slow = 50});
  ASSERT_TRUE(load.WaitFor(250, 0, std::chrono::seconds(10))) << load.Connections();
  const double slowest = ScrapeInTurn(PortOf(*server));
  std::cout << "slowest of " << kScrapes
            << " scrapes beside 200 idle and 50 slow clients: " << slowest << " ms\n";
}

// Clients that connect again as soon as they are closed keep every connection the server
// allows busy: a scrape still gets its turn.
TEST(MetricsServerLoad, EveryScrapeIsAnsweredBeside64ReconnectingClients) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  const TClientLoad load(PortOf(*server), {.Idle = 64});
  // Each has been closed once and is back: the load is at its height.
  ASSERT_TRUE(load.WaitFor(128, 64, std::chrono::seconds(20)))
      << load.Connections() << " connections, " << load.EndedByTheServer() << " ended";
  const double slowest = ScrapeInTurn(PortOf(*server));
  std::cout << "slowest of " << kScrapes << " scrapes beside 64 reconnecting clients: " << slowest
            << " ms\n";
}

TEST(MetricsServerLoad, StopsAtOnceBesideManyClients) {
  auto server = StartServer();
  ASSERT_TRUE(server);
  const TClientLoad load(PortOf(*server), {.Idle = 264, .Slow = 50});
  ASSERT_TRUE(load.WaitFor(314, 0, std::chrono::seconds(10))) << load.Connections();
  // Answered after the clients' connections were taken (the server takes them in order).
  ASSERT_TRUE(test::HttpGet(PortOf(*server), "/metrics", {}, kScrapeDeadline));
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << "stop beside 264 idle and 50 slow clients: " << Milliseconds(took) << " ms\n";
  EXPECT_LT(took, std::chrono::milliseconds(1200)) << Milliseconds(took) << " ms";
}

}  // namespace
}  // namespace vx
