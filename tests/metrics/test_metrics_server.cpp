#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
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

// The text must be a valid listen address, since the parse result is dereferenced unchecked. A
// failed start is recorded and gives nullptr, so callers assert on the pointer before using it.
std::unique_ptr<TMetricsServer> StartOn(const std::string& text, const TMetricsInfo& info = kInfo) {
  auto started = TMetricsServer::Start(*ParseListenAddress(text), info);
  EXPECT_TRUE(started) << started.Error().toStdString();
  if (!started) return nullptr;
  return std::move(started).Value();
}

std::uint16_t PortOf(const TMetricsServer& server) {
  const std::string& bound = server.BoundAddress();
  // The last colon is the one before the port; an IPv6 address has others inside its brackets. For
  // "[::1]:41000" this yields 41000.
  return static_cast<std::uint16_t>(std::stoi(bound.substr(bound.rfind(':') + 1)));
}

std::string Scrape(const TMetricsServer& server) {
  const auto response = HttpGet(PortOf(server), "/metrics");
  // A function that returns a value cannot use ASSERT, so a missing answer is recorded here and an
  // empty text is returned. Looking up a sample in that text then finds nothing.
  EXPECT_TRUE(response);
  if (!response) return {};
  EXPECT_EQ(response->Status, 200);
  return response->Body;
}

// The half second shows that the fraction survives the way through the local stamp to the served
// timestamp. A value ending in .5 is exact in a double, so the tests can compare it for equality.
const QDateTime kWhen(QDate(2026, 12, 15), QTime(10, 0, 7, 500), Qt::UTC);

// A poll as the road brings it, stamped at kWhen.
void Poll(TMetricsServer& server, bool replied, double rh, double temp, double dp) {
  const TLocalStamp stamp = LocalStampOf(kWhen);
  // A null QString stands for a poll without a reply. TRecData takes the temperature first and the
  // humidity second, the other way round from this function's parameters.
  server.Listener().PollAnswered({replied ? QStringLiteral("{ 99RDD}...") : QString(),
                                  TRecData{temp, rh, dp, stamp.Local}, stamp.UtcOffsetSeconds,
                                  true});
}

// The exit status of `promtool check metrics` on the text, and what it said.
std::pair<int, QString> Promtool(const std::string& text) {
  QProcess promtool;
  // Complaints on standard error are merged into standard output, so the one readAll below returns
  // them too and a failing test can print them.
  promtool.setProcessChannelMode(QProcess::MergedChannels);
  promtool.start(QStringLiteral("promtool"), {QStringLiteral("check"), QStringLiteral("metrics")});
  // The -1 here and below makes a missing or hanging promtool fail the test, because callers
  // expect status 0.
  if (!promtool.waitForStarted(10'000)) return {-1, QStringLiteral("promtool did not start")};
  promtool.write(text.data(), static_cast<qint64>(text.size()));
  // promtool reads the metrics from standard input until it ends; without this close it would go
  // on waiting for more text.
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
  EXPECT_EQ(SampleValue(text, "velmorixhc2_probe_up"), 0.0) << "present, down, from the start";

  Poll(*server, true, 45.25, -5.5, NoValue);
  text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_humidity_percent"), 45.25) << text;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_temperature_celsius"), -5.5);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_dew_point_celsius")) << "absent, not -99";
  // From both values: at -5.5 °C the preservation index and absolute humidity are there, wood's
  // moisture is beyond its table (below -1.1 °C) and absent, not extrapolated.
  EXPECT_NEAR(SampleValue(text, "velmorixhc2_preservation_index_years").value_or(0), 1'574.5, 0.1)
      << text;
  EXPECT_NEAR(SampleValue(text, "velmorixhc2_absolute_humidity_grams_per_cubic_meter").value_or(0),
              1.49, 0.005);
  EXPECT_FALSE(Mentions(text, "velmorixhc2_wood_emc_percent")) << text;
  const double decoded = static_cast<double>(kWhen.toMSecsSinceEpoch()) / 1000.0;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds"), decoded);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_total"), 1.0);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_probe_up"), 1.0);

  Poll(*server, false, NoValue, NoValue, NoValue);
  text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_probe_up"), 0.0) << text;
  EXPECT_EQ(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds"), decoded)
      << "still served while the probe is silent";
  Poll(*server, true, NoValue, NoValue, NoValue);
  text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_probe_up"), 1.0) << text;
  EXPECT_FALSE(Mentions(text, "velmorixhc2_humidity_percent")) << text;
  EXPECT_FALSE(Mentions(text, "velmorixhc2_temperature_celsius"));
  EXPECT_FALSE(Mentions(text, "velmorixhc2_preservation_index_years"));
  EXPECT_FALSE(Mentions(text, "velmorixhc2_absolute_humidity_grams_per_cubic_meter"));
  EXPECT_EQ(SampleValue(text, "velmorixhc2_last_reply_timestamp_seconds"), decoded);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_total"), 3.0);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_polls_without_reply_total"), 1.0);
  EXPECT_EQ(SampleValue(text, "velmorixhc2_replies_without_values_total"), 1.0);
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_info{device="/dev/ttyUSB0",version="1.2.3"})"), 1.0)
      << text;
}

// Prometheus rules need every configured alarm's line from the start, 0 until it fires.
TEST(MetricsServer, ServesEveryAlarmRuleFromTheStartAndWhetherItFires) {
  std::vector<bool> firing = {false, false};
  TMetricsInfo info = kInfo;
  info.AlarmNames = {"rh>60", "silent>5s"};
  // The lambda reads the vector by reference, so the change made further down reaches the next
  // scrape. The vector is declared before the server and therefore outlives it. Its positions
  // match AlarmNames: index 1 is "silent>5s".
  info.AlarmFiring = [&firing] { return firing; };
  auto server = StartOn("0", info);
  ASSERT_TRUE(server);
  std::string text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_alarm_firing{alarm="rh>60"})"), 0.0) << text;
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_alarm_firing{alarm="silent>5s"})"), 0.0);
  firing = {false, true};
  text = Scrape(*server);
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_alarm_firing{alarm="rh>60"})"), 0.0) << text;
  EXPECT_EQ(SampleValue(text, R"(velmorixhc2_alarm_firing{alarm="silent>5s"})"), 1.0);
  EXPECT_EQ(Promtool(text).first, 0) << text;
}

TEST(MetricsServer, TheTextPassesPromtoolWithEveryMetricPresent) {
  // The device name contains a quote, a backslash and a real line break, the three characters that
  // the text format requires to be escaped in a label value.
  auto server = StartOn("0", {"1.0.0", "/dev/serial/by-id/usb-FTDI_\"odd\"\\name\nx"});
  ASSERT_TRUE(server);
  // The silent poll comes first so that the values of the second are still being served at the
  // scrape. In the other order there would be no proof that promtool had seen them.
  Poll(*server, false, NoValue, NoValue, NoValue);
  Poll(*server, true, 45.25, -5.5, -12.125);
  const std::string text = Scrape(*server);
  // In the raw string the backslashes are literal, so this looks for the escaped form: \n is two
  // characters here, whereas the device name above holds one line break.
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
  Poll(*server, true, 45.25, -5.5, -12.125);
  for (const char* accepts : {"Accept-Encoding: gzip\r\n", "accept-encoding: deflate, gzip, br\r\n",
                              "Accept-Encoding: gzip;q=1.0, identity;q=0.5, *;q=0.1\r\n"}) {
    SCOPED_TRACE(accepts);
    const auto response = HttpGet(PortOf(*server), "/metrics", accepts);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status, 200);
    // Header names are case-insensitive in HTTP, so the search is done in lower case.
    QString headers = QString::fromStdString(response->Headers).toLower();
    EXPECT_FALSE(headers.contains(QStringLiteral("content-encoding"))) << response->Headers;
    EXPECT_EQ(SampleValue(response->Body, "velmorixhc2_humidity_percent"), 45.25) << response->Body;
  }
}

// The header lines without Date, which may change between two answers.
std::string HeadersBesideTheDate(const std::string& headers) {
  std::string kept;
  std::istringstream lines(headers);
  std::string line;
  while (std::getline(lines, line)) {
    // getline removes only the LF, so the CR stays in the line and adding "\n" restores the
    // original ending.
    if (line.rfind("Date:", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// A monitor that checks a target with HEAD (an uptime check, a load balancer) gets what a GET
// would say, without the text.
TEST(MetricsServer, HeadIsAnsweredWithTheHeadersOfAGet) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  Poll(*server, true, 45.25, -5.5, -12.125);
  const auto get = HttpGet(PortOf(*server), "/metrics");
  const auto head = test::HttpRequest(PortOf(*server), "HEAD", "/metrics");
  ASSERT_TRUE(get && head);
  EXPECT_EQ(head->Status, 200);
  // With the headers equal, the Content-Length check on the GET below covers the HEAD answer as
  // well: it announces the size of the text it leaves out.
  EXPECT_EQ(HeadersBesideTheDate(head->Headers), HeadersBesideTheDate(get->Headers));
  EXPECT_NE(get->Headers.find("Content-Length: " + std::to_string(get->Body.size()) + "\r\n"),
            std::string::npos)
      << get->Headers;
  EXPECT_EQ(head->Body, "") << "a HEAD answer has no body";

  // A HEAD for an unknown path has to be refused as a GET would be, not answered with 200 for any
  // path.
  const auto elsewhere = test::HttpRequest(PortOf(*server), "HEAD", "/metrics/x");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->Status, 404);
}

// HTTP names days and months in English whatever the user's settings (the C library's are
// German here, as the program's would be under LANG=de_DE.UTF-8).
TEST(MetricsServer, TheDateHeaderIsHttpsUnderAnyLocale) {
  struct TGermanLocale {
    // The name is copied into a string because a later setlocale call may overwrite what the
    // returned pointer refers to. Members are initialised in order, so the old locale is saved
    // before the German one is set, and the destructor restores it even when an ASSERT leaves the
    // test early.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    bool ready = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    ~TGermanLocale() { std::setlocale(LC_ALL, saved.c_str()); }
  } german;
  ASSERT_TRUE(german.ready) << "scripts/install-deps generates de_DE.UTF-8";
  std::optional<test::THttpResponse> response;
  {
    // The server lives only in this block, so it has stopped before german restores the locale,
    // which is shared by the whole process.
    auto server = StartOn("0");
    ASSERT_TRUE(server);
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(method);
      response = test::HttpRequest(PortOf(*server), method, "/metrics");
      ASSERT_TRUE(response);
      // Date may be the first header or a later one, hence the start of the text or a line feed
      // before it. The English names are spelled out so that a German "Di" or "Dez" does not
      // match.
      const std::regex date(
          "(^|\n)Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
          "GMT\r\n");
      EXPECT_TRUE(std::regex_search(response->Headers, date)) << response->Headers;
      const auto at = response->Headers.find("Date: ");
      ASSERT_NE(at, std::string::npos);
      const QDateTime said = QDateTime::fromString(
          QString::fromStdString(response->Headers.substr(at + 6, 29)), Qt::RFC2822Date);
      EXPECT_LE(std::abs(said.secsTo(QDateTime::currentDateTimeUtc())), 60) << response->Headers;
    }
  }
}

TEST(MetricsServer, AnUnknownPathIsNotFound) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  // One path is a character shorter than /metrics and one goes on below it, so neither a prefix
  // nor a longer path may be taken for it.
  for (const char* path : {"/", "/metric", "/metrics/x", "/favicon.ico"}) {
    SCOPED_TRACE(path);
    const auto response = HttpGet(PortOf(*server), path);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->Status, 404);
  }
}

// /metrics is read-only: any other method there, and OPTIONS of the server as a whole, is told
// which methods there are, whether or not the request carries a body.
TEST(MetricsServer, AnotherMethodIsNotAllowedAndToldWhichAre) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  struct Case {
    const char* method;
    const char* path;
    const char* headers;
  };
  const Case cases[] = {{"POST", "/metrics", "Content-Length: 0\r\n"},
                        {"POST", "/metrics", "Content-Length: 5\r\n\r\nhello"},
                        {"PUT", "/metrics", "Content-Length: 0\r\n"},
                        {"DELETE", "/metrics", ""},
                        {"PATCH", "/metrics", "Content-Length: 0\r\n"},
                        {"OPTIONS", "/metrics", ""},
                        {"OPTIONS", "*", ""},
                        {"TRACE", "/metrics", ""},
                        {"BREW", "/metrics", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.headers);
    const auto response = test::HttpRequest(PortOf(*server), c.method, c.path, c.headers);
    ASSERT_TRUE(response) << "no answer";
    EXPECT_EQ(response->Status, 405);
    EXPECT_TRUE(std::regex_search(response->Headers, std::regex("(^|\n)Allow: GET, HEAD\r\n")))
        << response->Headers;
  }
  EXPECT_FALSE(Scrape(*server).empty()) << "still serves";
}

TEST(MetricsServer, ATakenPortOrAnotherMachinesAddressIsRefusedWithTheReason) {
  auto first = StartOn("0");
  ASSERT_TRUE(first);
  const std::string taken = first->BoundAddress();
  struct Case {
    std::string address;
    const char* reason;
  };
  // The first row reuses the exact address and port that the running server holds. The second lies
  // in a range reserved for documentation, so no interface of this machine should have it.
  const Case cases[] = {{taken, "in use"}, {"192.0.2.1:9100", "not an address of this machine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto server = TMetricsServer::Start(*ParseListenAddress(c.address), kInfo);
    ASSERT_FALSE(server);
    const std::string error = server.Error().toStdString();
    // The error has to name the address as well as the reason, so that a user can tell which
    // setting was refused.
    EXPECT_NE(error.find(c.address), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_EQ(Scrape(*first).empty(), false) << "the first server still serves";
}

// Whether this machine has an IPv6 loopback address (a container may run without IPv6).
bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Each address is served on the family it names and there only: "[::]" is every IPv6 address of
// the machine, "0.0.0.0" every IPv4 one, whatever the system's default for IPv6 sockets.
TEST(MetricsServer, AnAddressIsServedOnTheFamilyItNames) {
  struct Case {
    const char* address;
    const char* servedAt;
    const char* notAt;
  };
  const Case cases[] = {{"127.0.0.1:0", "127.0.0.1", "::1"},
                        {"0.0.0.0:0", "127.0.0.1", "::1"},
                        {"[::1]:0", "::1", "127.0.0.1"},
                        {"[::]:0", "::1", "127.0.0.1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.address[0] == '[' && !HasIpv6Loopback()) {
      std::cout << "no IPv6 loopback on this machine: " << c.address << " not tried\n";
      continue;
    }
    const auto server = StartOn(c.address);
    ASSERT_TRUE(server);
    const auto served = test::HttpRequest(PortOf(*server), "GET", "/metrics", {},
                                          std::chrono::seconds(10), c.servedAt);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->Status, 200);
    EXPECT_EQ(SampleValue(served->Body, "velmorixhc2_probe_up"), 0.0) << served->Body;
    EXPECT_FALSE(
        test::HttpRequest(PortOf(*server), "GET", "/metrics", {}, std::chrono::seconds(2), c.notAt))
        << "answered at " << c.notAt;
  }
}

// A stop wakes the server's thread at once, whether or not a scrape came just before.
TEST(MetricsServer, StopsAtOnce) {
  struct Case {
    const char* address;
    const char* scrapedAt;  // nullptr: stopped without a scrape
  };
  const Case cases[] = {{"127.0.0.1:0", "127.0.0.1"},
                        {"127.0.0.1:0", nullptr},
                        {"0.0.0.0:0", "127.0.0.1"},
                        {"[::1]:0", "::1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    if (c.address[0] == '[' && !HasIpv6Loopback()) {
      std::cout << "no IPv6 loopback on this machine: " << c.address << " not tried\n";
      continue;
    }
    auto server = StartOn(c.address);
    ASSERT_TRUE(server);
    if (c.scrapedAt != nullptr) {
      EXPECT_TRUE(test::HttpRequest(PortOf(*server), "GET", "/metrics", {},
                                    std::chrono::seconds(10), c.scrapedAt));
    }
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1200))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
}

// A client of the server that connects and sends what it is given, then waits.
class TClient {
 public:
  // Closed means an orderly end of the stream. Reset is kept apart because a TCP stack commonly
  // sends one when a socket is closed with received data still unread, which can cost the client
  // an answer on its way.
  enum class TEnd { Closed, Reset, StillOpen };

  TClient(std::uint16_t port, const std::string& says)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True only if each step succeeded and the whole text was sent. For an empty text send returns
    // 0, which equals its size, so a silent client counts as connected. MSG_NOSIGNAL turns a write
    // to a closed connection into an error instead of a SIGPIPE that would end the test program.
    connected_ =
        fd_ >= 0 &&
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd_, says.data(), says.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(says.size());
  }
  ~TClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The source is left with -1, which its destructor skips, so the descriptor is closed once. The
  // vector of clients needs this move when it grows, since copying is deleted.
  TClient(TClient&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;
  TClient& operator=(TClient&&) = delete;

  bool Connected() const { return connected_; }

  // How the server ends the connection (any answer read and dropped), or that it has not
  // within the deadline.
  TEnd WaitForEnd(std::chrono::milliseconds deadline) const {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return TEnd::StillOpen;
      pollfd pfd{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, and the check above then ends the wait
      // once the deadline has passed.
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0) return TEnd::Closed;
      // Only ECONNRESET is reported as a reset; another receive error ends the wait at once as
      // StillOpen, which the tests do not accept either.
      if (n < 0) return errno == ECONNRESET ? TEnd::Reset : TEnd::StillOpen;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The tests compare these words instead of the enum values, so a failure prints "reset" or "still
// open" and not a number.
const char* Named(TClient::TEnd end) {
  switch (end) {
    case TClient::TEnd::Closed:
      return "closed";
    case TClient::TEnd::Reset:
      return "reset";
    case TClient::TEnd::StillOpen:
      return "still open";
  }
  return "?";
}

// Four clients that connect and say nothing, and one that sends "G" and waits.
std::vector<TClient> IdleAndSlowClients(std::uint16_t port) {
  std::vector<TClient> clients;
  for (const char* says : {"", "", "", "", "G"}) {
    // The constructor connects and sends, so the clients reach the server in list order, with the
    // one that sends "G" last.
    clients.emplace_back(port, says);
    EXPECT_TRUE(clients.back().Connected());
  }
  return clients;
}

double Milliseconds(std::chrono::steady_clock::duration took) {
  return std::chrono::duration<double, std::milli>(took).count();
}

// Clients that hold a connection without finishing a request must not keep a scraper waiting
// (Prometheus gives up after its scrape timeout and marks the target down), and each of them
// is answered or closed in order, never reset.
TEST(MetricsServer, AScrapeIsAnsweredBesideIdleAndSlowClients) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  // The clients stay in scope to the end of the test. Were they destroyed earlier, their sockets
  // would close and the scrape would have nothing to compete with.
  const std::vector<TClient> clients = IdleAndSlowClients(PortOf(*server));
  for (const char* when : {"at once", "a second later"}) {
    SCOPED_TRACE(when);
    // The second round gives the server time to take up the waiting clients, so the scrape is
    // tried both as they arrive and once they are settled.
    if (std::string_view(when) != "at once") std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    const auto response = HttpGet(PortOf(*server), "/metrics", {}, std::chrono::seconds(2));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(response) << "no answer within 2 s";
    EXPECT_EQ(response->Status, 200);
    std::cout << "scrape " << when << " beside 4 idle and 1 slow client: " << Milliseconds(took)
              << " ms\n";
  }
  // The server is still running here, so it must end these connections by itself. The 10 s are
  // counted anew for each client.
  for (const TClient& client : clients) {
    EXPECT_STREQ(Named(client.WaitForEnd(std::chrono::seconds(10))), "closed");
  }
}

// A stop (SIGTERM) does not wait for clients that hold a connection, and closes theirs in
// order, never with a reset.
TEST(MetricsServer, StopsPromptlyWithIdleAndSlowClientsConnected) {
  auto server = StartOn("0");
  ASSERT_TRUE(server);
  const std::uint16_t port = PortOf(*server);
  const std::vector<TClient> clients = IdleAndSlowClients(port);
  // Answered after the clients' connections were taken (the server takes them in order); the
  // pause gives the server time to read what was sent, on a loaded machine too.
  ASSERT_TRUE(HttpGet(port, "/metrics", {}, std::chrono::seconds(2)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const auto start = std::chrono::steady_clock::now();
  server.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  std::cout << "stop with 4 idle and 1 slow client connected: " << Milliseconds(took) << " ms\n";
  // The time covers the whole destructor with five unfinished requests open; a stop that waited
  // for the clients would not end, as they neither send more nor close.
  EXPECT_LT(took, std::chrono::milliseconds(2500)) << Milliseconds(took) << " ms";
  for (const TClient& client : clients) {
    // The server is already gone, but how it ended the connection remains readable on the client's
    // socket, so checking after the stop still tells a close from a reset.
    EXPECT_STREQ(Named(client.WaitForEnd(std::chrono::seconds(5))), "closed");
  }
}

}  // namespace
}  // namespace vx
