// The system probes and the connect logic against servers on loopback, answered through
// the GLib main loop as the window gets them.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/fd-posix.h"
#include "check/probes.h"
#include "check/tcp_connect-posix.h"
#include "check/url_check-curl.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

Fd Listen(int backlog) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd.get(), backlog), 0);
  return fd;
}

// A port on loopback that nothing listens on.
int ClosedPort() {
  Fd fd = Listen(1);
  return PortOf(fd.get());  // closed again as |fd| goes
}

// A listener whose accept queue is full: the SYNs of further connects are dropped, so they
// hang as a filtered address does, and nothing leaves the machine.
class SilentListener {
 public:
  SilentListener() : listener_(Listen(0)), filler_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address = Address();
    EXPECT_EQ(connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  sockaddr_in Address() const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(PortOf(listener_.get())));
    return address;
  }

 private:
  Fd listener_;
  Fd filler_;
};

// Answers every request on a loopback port with |response|, until it goes.
class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::string response)
      : response_(std::move(response)), listener_(Listen(16)), thread_([this] { Serve(); }) {}
  ~LoopbackHttp() {
    shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return PortOf(listener_.get()); }
  int requests() const { return requests_.load(); }

 private:
  void Serve() {
    for (;;) {
      Fd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!client.valid()) return;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client.get(), buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      ++requests_;
      (void)!write(client.get(), response_.data(), response_.size());
    }
  }

  const std::string response_;
  Fd listener_;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

struct Answer {
  int count = 0;
  ProbeResult result;
};

// Starts the probe, checks that it did not answer inside Start, and turns the main loop
// until it answers (30 s at most: a bound for a loaded machine, not a timing).
ProbeResult Probe(NetworkProbes& probes, Stage stage, const std::string& target) {
  Answer answer;
  std::unique_ptr<ProbeCall> call = probes.Start(stage, target, [&](ProbeResult r) {
    ++answer.count;
    answer.result = std::move(r);
  });
  EXPECT_EQ(answer.count, 0) << "answered inside Start";
  bool gave_up = false;
  const guint guard = g_timeout_add_seconds(
      30, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; },
      &gave_up);
  while (answer.count == 0 && !gave_up) g_main_context_iteration(nullptr, TRUE);
  if (!gave_up) g_source_remove(guard);
  EXPECT_EQ(answer.count, 1) << "no answer";
  return answer.result;
}

TEST(SystemProbesTest, ConnectionStage) {
  const auto probes = NewSystemProbes();
  const Fd listener = Listen(4);
  const std::string open = std::to_string(PortOf(listener.get()));
  const std::string closed = std::to_string(ClosedPort());
  const SilentListener silent;
  const std::string swallowed = std::to_string(ntohs(silent.Address().sin_port));
  const struct {
    std::string target;
    ProbeOutcome outcome;
    const char* detail;  // null: not compared
  } cases[] = {
      {"127.0.0.1:" + open, ProbeOutcome::kPassed, ""},
      {"localhost:" + open, ProbeOutcome::kPassed, ""},
      {"127.0.0.1:" + closed, ProbeOutcome::kFailed, "Connection refused"},
      {"localhost", ProbeOutcome::kFailed, "no port: expected host:port"},  // posted too
      // Timed out whether the bound or the connect's own deadline is seen first.
      {"127.0.0.1:" + swallowed, ProbeOutcome::kTimedOut, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto start = Clock::now();
    const ProbeResult result = Probe(*probes, Stage::kConnect, c.target);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.detail) {
      EXPECT_EQ(result.detail, c.detail);
    }
    EXPECT_LT(Clock::now() - start, milliseconds(kConnectBudgetMs + 1000));
  }
}

TEST(SystemProbesTest, UrlStage) {
  LoopbackHttp ok("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  LoopbackHttp away(
      "HTTP/1.1 302 Found\r\nLocation: http://portal.test/login\r\n"
      "Content-Length: 0\r\nConnection: close\r\n\r\n");
  LoopbackHttp broken("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const auto url = [](int port) { return "http://localhost:" + std::to_string(port) + "/"; };
  const auto probes = NewSystemProbes();
  const struct {
    std::string url;
    ProbeOutcome outcome;
    const char* detail;
  } cases[] = {
      {url(ok.port()), ProbeOutcome::kPassed, ""},
      {url(away.port()), ProbeOutcome::kRedirected, "portal.test"},
      {url(broken.port()), ProbeOutcome::kFailed, "status 500"},
      {url(ClosedPort()), ProbeOutcome::kFailed, "Connection refused"},
      {"ftp://localhost/", ProbeOutcome::kFailed, "not an http:// or https:// URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const ProbeResult result = Probe(*probes, Stage::kURL, c.url);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.detail, c.detail);
  }
}

TEST(SystemProbesTest, LocalStagesAndNames) {
  const auto probes = NewSystemProbes();
  Probe(*probes, Stage::kConnected, "");  // whatever this machine's routes say: posted
  const ProbeResult address = Probe(*probes, Stage::kAddress, "");
  if (address.Passed()) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, address.detail.c_str(), &parsed), 1) << address.detail;
  }
  EXPECT_TRUE(Probe(*probes, Stage::kResolve, "localhost").Passed());
  if (geteuid() == 0) {  // a raw socket at least
    const ProbeResult ping = Probe(*probes, Stage::kPing, "127.0.0.1");
    EXPECT_TRUE(ping.Passed()) << ping.detail;
  }
}

// One list of addresses, the way a name whose first three addresses are filtered resolves.
struct StaggeredList {
  std::vector<sockaddr_in> addresses;
  std::vector<addrinfo> entries;

  explicit StaggeredList(const std::vector<sockaddr_in>& in) : addresses(in), entries(in.size()) {
    for (size_t i = 0; i < in.size(); ++i) {
      entries[i].ai_family = AF_INET;
      entries[i].ai_socktype = SOCK_STREAM;
      entries[i].ai_protocol = IPPROTO_TCP;
      entries[i].ai_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
      entries[i].ai_addrlen = sizeof(sockaddr_in);
      entries[i].ai_next = i + 1 < in.size() ? &entries[i + 1] : nullptr;
    }
  }
  const addrinfo* get() const { return &entries[0]; }
};

sockaddr_in LoopbackPort(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

TEST(ConnectAnyTest, SilentAddressesGiveTheNextOneItsTurn) {
  SilentListener silent;
  const Fd open = Listen(4);
  const StaggeredList list(
      {silent.Address(), silent.Address(), silent.Address(), LoopbackPort(PortOf(open.get()))});
  std::string why;
  Reason reason = Reason::kNone;
  const auto start = Clock::now();
  const Fd fd = ConnectAny(list.get(), start + milliseconds(kConnectBudgetMs), why, reason);
  const auto took = Clock::now() - start;
  EXPECT_TRUE(fd.valid()) << why;
  EXPECT_GE(took, milliseconds(700));  // three head starts of 250 ms

  const StaggeredList all_silent({silent.Address(), silent.Address()});
  EXPECT_FALSE(ConnectAny(all_silent.get(), Clock::now() + milliseconds(300), why, reason).valid());
  EXPECT_EQ(why, "no connection in time");
  EXPECT_EQ(reason, Reason::kTcpTimeout);
}

// The URL check connects the connection stage's way: the library sends its GET over the
// socket it is given, and never connects (nor looks the name up) by itself. The URL's own
// port is closed, so a connection of the library's would be refused.
TEST(CurlClientTest, GetsOverTheConnectionItIsGiven) {
  LoopbackHttp server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  SilentListener silent;
  const StaggeredList list({silent.Address(), LoopbackPort(server.port())});
  const int closed = ClosedPort();
  const std::string url = "http://localhost:" + std::to_string(closed) + "/check";
  int asked = 0;
  const auto client =
      NewCurlHttpClient([&](const std::string& host, int port, Clock::time_point deadline,
                            std::string& why, Reason& reason) {
        ++asked;
        EXPECT_EQ(host, "localhost");
        EXPECT_EQ(port, closed);
        return ConnectAny(list.get(), deadline, why, reason);
      });
  const HttpAnswer answer = client->Get(url, 3000);
  EXPECT_TRUE(answer.answered) << answer.error;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(server.requests(), 1);

  const HttpAnswer refused = NewCurlHttpClient([](const std::string&, int, Clock::time_point,
                                                  std::string& why, Reason& reason) {
                               why = "Connection refused";
                               reason = Reason::kTcpRefused;
                               return Fd();
                             })->Get(url, 3000);
  EXPECT_FALSE(refused.answered);
  EXPECT_EQ(refused.error, "Connection refused");
  EXPECT_EQ(refused.reason, Reason::kTcpRefused);
}

}  // namespace
