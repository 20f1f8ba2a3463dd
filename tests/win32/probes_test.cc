// Tests of how the Windows probes run: the lanes' host over real threads and a message-only
// window (answers from the message loop of the thread that started them, bounds kept while
// a job still hangs in its look-up, nothing left behind when the probes go first), the
// system's probes against loopback, and the connect logic over silent addresses. Jobs hang
// on gates that the tests open, so that a hanging look-up costs no network.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "check/main_thread-win32.h"
#include "check/probe_lane.h"
#include "check/probes.h"
#include "check/tcp_connect-win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the thread's message loop until |done| holds or |ms| have passed; returns |done|.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 50)),
                              QS_ALLINPUT);
  }
}

void Pump(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Jobs that hang in their look-up until the test opens the gate.
class Gate {
 public:
  Gate() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() { CloseHandle(event_); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void Open() { SetEvent(event_); }
  int started() const { return started_; }
  int returned() const { return returned_; }

  // A job that hangs in its look-up until the gate opens.
  static BlockingJob Job(const std::shared_ptr<Gate>& gate, ProbeResult result) {
    return [gate, result](JobPhase& phase) {
      ++gate->started_;
      {
        JobPhase::LookUp look_up(phase);
        WaitForSingleObject(gate->event_, 60000);
      }
      ++gate->returned_;
      return result;
    };
  }

 private:
  HANDLE event_;
  std::atomic<int> started_{0};
  std::atomic<int> returned_{0};
};

// What one call was answered with, and how often.
struct Answer {
  std::vector<ProbeResult> results;
  DWORD thread = 0;
  ProbeDone Done() {
    return [this](ProbeResult result) {
      thread = GetCurrentThreadId();
      results.push_back(std::move(result));
    };
  }
  bool got() const { return !results.empty(); }
};

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(Win32LaneHostTest, AnswerComesFromTheLoopOfTheStartingThreadNeverInsideStart) {
  ProbeLane lane(NewMainLoopLaneHost(), 0);
  Answer answer;
  const auto call = lane.Start(
      "example.test",
      [](JobPhase&) {
        return ProbeResult{ProbeOutcome::kPassed, "found"};
      },
      answer.Done());
  // The job may well have ended by now: its answer still waits for the loop.
  Sleep(100);
  EXPECT_FALSE(answer.got());
  ASSERT_TRUE(PumpUntil([&] { return answer.got(); }, 5000));
  EXPECT_EQ(answer.thread, GetCurrentThreadId());
  ASSERT_EQ(answer.results.size(), 1u);
  EXPECT_EQ(answer.results[0].detail, "found");
}

TEST(Win32LaneHostTest, TimesOutOnTimeWhileTheLookUpHangsAndIsBusyUntilItEnds) {
  auto gate = std::make_shared<Gate>();
  ProbeLane lane(NewMainLoopLaneHost(), 1000);
  Answer first;
  const Clock::time_point started = Clock::now();
  const auto first_call =
      lane.Start("hangs.test", Gate::Job(gate, {ProbeOutcome::kPassed, ""}), first.Done());
  ASSERT_TRUE(PumpUntil([&] { return first.got(); }, 10000));
  const long long took = MsSince(started);
  EXPECT_EQ(first.results[0].outcome, ProbeOutcome::kTimedOut);
  // The bound's 1000 ms; a loaded machine may deliver late, never early.
  EXPECT_GE(took, 950);
  EXPECT_LT(took, 3000);

  // The look-up still hangs: the lane answers at once that it is busy, and starts nothing.
  Answer busy;
  const auto busy_call =
      lane.Start("other.test", Gate::Job(gate, {ProbeOutcome::kPassed, ""}), busy.Done());
  EXPECT_FALSE(busy.got());
  ASSERT_TRUE(PumpUntil([&] { return busy.got(); }, 500));
  EXPECT_EQ(busy.results[0].outcome, ProbeOutcome::kBusy);
  EXPECT_EQ(gate->started(), 1);

  // Once it has ended, the lane runs again; the first call's late answer is not delivered.
  gate->Open();
  ASSERT_TRUE(PumpUntil([&] { return gate->returned() == 1; }, 5000));
  Answer again;
  const auto again_call =
      lane.Start("hangs.test", Gate::Job(gate, {ProbeOutcome::kPassed, ""}), again.Done());
  ASSERT_TRUE(PumpUntil([&] { return again.got(); }, 5000));
  EXPECT_EQ(again.results[0].outcome, ProbeOutcome::kPassed);
  EXPECT_EQ(first.results.size(), 1u);
}

TEST(Win32LaneHostTest, ProbesGoAtOnceAndTheirHangingJobEndsIntoNothing) {
  auto gate = std::make_shared<Gate>();
  auto lane = std::make_unique<ProbeLane>(NewMainLoopLaneHost(), 3000);
  Answer answer;
  auto call = lane->Start("slow.test", Gate::Job(gate, {ProbeOutcome::kPassed, ""}), answer.Done());
  ASSERT_TRUE(PumpUntil([&] { return gate->started() == 1; }, 5000));
  const Clock::time_point started = Clock::now();
  call.reset();
  lane.reset();
  EXPECT_LT(MsSince(started), 500);
  // The job is the host's last owner now: it lets it go on its own thread, and the host's
  // window goes on this one.
  gate->Open();
  ASSERT_TRUE(PumpUntil([&] { return gate->returned() == 1; }, 5000));
  Pump(300);
  EXPECT_FALSE(answer.got());
}

TEST(Win32MainThreadQueueTest, RunsPostsInOrderOnItsThreadAndTimersUntilCancelled) {
  std::unique_ptr<MainThreadQueue> queue = MainThreadQueue::Create();
  ASSERT_TRUE(queue);
  std::vector<int> ran;
  std::vector<DWORD> threads;
  MainThreadQueue::Poster poster = queue->poster();
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      poster.Post([&ran, &threads, i] {
        ran.push_back(i);
        threads.push_back(GetCurrentThreadId());
      });
    }
  });
  worker.join();
  queue->Post([&ran] { ran.push_back(3); });
  EXPECT_TRUE(ran.empty());
  bool fired = false;
  bool cancelled_fired = false;
  queue->After(100, [&fired] { fired = true; });
  const UINT_PTR cancelled = queue->After(50, [&cancelled_fired] { cancelled_fired = true; });
  ASSERT_NE(cancelled, 0u);
  queue->Cancel(cancelled);
  ASSERT_TRUE(PumpUntil([&] { return fired && ran.size() == 4; }, 5000));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3}));
  for (DWORD thread : threads) EXPECT_EQ(thread, GetCurrentThreadId());
  EXPECT_FALSE(cancelled_fired);

  // What waits when the queue goes is dropped, and so is what is posted afterwards.
  bool late = false;
  queue->Post([&late] { late = true; });
  queue.reset();
  EXPECT_FALSE(poster.Post([&late] { late = true; }));
  Pump(100);
  EXPECT_FALSE(late);
}

// A TCP listener on loopback, and a port on which nothing listens.
class Loopback {
 public:
  Loopback() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Bound and never listening: connections to it are refused.
    closed_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    address.sin_port = 0;
    bind(closed_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    length = sizeof address;
    getsockname(closed_, reinterpret_cast<sockaddr*>(&address), &length);
    closed_port_ = ntohs(address.sin_port);
  }
  ~Loopback() {
    closesocket(listener_);
    closesocket(closed_);
    if (started_) WSACleanup();
  }
  int port() const { return port_; }
  int closed_port() const { return closed_port_; }

 private:
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET closed_ = INVALID_SOCKET;
  int port_ = 0;
  int closed_port_ = 0;
};

TEST(Win32ProbesTest, SystemProbesAnswerThroughTheLoop) {
  Loopback loopback;
  const std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  ASSERT_TRUE(probes);
  struct Case {
    Stage stage;
    std::string target;
    ProbeOutcome outcome;
    Reason reason;
  } cases[] = {
      {Stage::kResolve, "localhost", ProbeOutcome::kPassed, Reason::kNone},
      {Stage::kConnect, "127.0.0.1:" + std::to_string(loopback.port()), ProbeOutcome::kPassed,
       Reason::kNone},
      {Stage::kConnect, "127.0.0.1:" + std::to_string(loopback.closed_port()),
       ProbeOutcome::kFailed, Reason::kTcpRefused},
      {Stage::kConnect, "no port", ProbeOutcome::kFailed, Reason::kNone},
      // The tests' namespace names a name server on loopback where nothing listens: the
      // look-up fails at once, since no server answers.
      {Stage::kConnect, "no-such-host.invalid:80", ProbeOutcome::kFailed, Reason::kDnsTimeout},
      {Stage::kResolve, "no-such-host.invalid", ProbeOutcome::kFailed, Reason::kDnsTimeout},
      {Stage::kURL, "http://127.0.0.1:" + std::to_string(loopback.closed_port()) + "/",
       ProbeOutcome::kFailed, Reason::kTcpRefused},
      // The listener takes the connection and nobody ever answers: the check's own deadline.
      {Stage::kURL, "http://127.0.0.1:" + std::to_string(loopback.port()) + "/",
       ProbeOutcome::kTimedOut, Reason::kHttpTimeout},
  };
  for (const Case& c : cases) {
    Answer answer;
    const auto call = probes->Start(c.stage, c.target, answer.Done());
    EXPECT_FALSE(answer.got());
    ASSERT_TRUE(PumpUntil([&] { return answer.got(); }, 5000)) << c.target;
    EXPECT_EQ(answer.results[0].outcome, c.outcome) << c.target << ": " << answer.results[0].detail;
    EXPECT_EQ(answer.results[0].reason, c.reason) << c.target << ": " << answer.results[0].detail;
  }
}

// An HTTP server on loopback that answers every GET with |status| and no body.
class StatusServer {
 public:
  explicit StatusServer(int status) : status_(status) {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    int length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StatusServer() {
    closesocket(listener_);  // ends the accept
    thread_.join();
    if (started_) WSACleanup();
  }
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  void Serve() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      std::string request;
      char chunk[1024];
      int n;
      while (request.find("\r\n\r\n") == std::string::npos &&
             (n = recv(client, chunk, sizeof chunk, 0)) > 0) {
        request.append(chunk, static_cast<size_t>(n));
      }
      const std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                                 " Answer\r\nWWW-Authenticate: Basic realm=\"x\"\r\n"
                                 "Content-Length: 0\r\nConnection: close\r\n\r\n";
      send(client, answer.data(), static_cast<int>(answer.size()), 0);
      closesocket(client);
    }
  }

  const int status_;
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

TEST(Win32ProbesTest, AFailingUrlAnswerNamesItsReason) {
  const std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  ASSERT_TRUE(probes);
  const struct {
    int status;
    Reason reason;
  } cases[] = {
      // A server's own challenge is its status; only a proxy's is proxy-auth.
      {401, Reason::kHttpStatus},
      {407, Reason::kProxyAuth},
      {500, Reason::kHttpStatus},
  };
  for (const auto& c : cases) {
    StatusServer server(c.status);
    Answer answer;
    const auto call = probes->Start(Stage::kURL, server.url(), answer.Done());
    ASSERT_TRUE(PumpUntil([&] { return answer.got(); }, 5000)) << c.status;
    EXPECT_EQ(answer.results[0].outcome, ProbeOutcome::kFailed) << c.status;
    EXPECT_EQ(answer.results[0].reason, c.reason) << c.status;
    EXPECT_EQ(answer.results[0].detail, "status " + std::to_string(c.status));
  }
}

// General/CheckURLStatus on Windows: a 200 where 204 is wanted is a portal answering in
// place, which names the check URL as its page; a list passes it; text that is no list
// fails before anything is sent.
TEST(Win32ProbesTest, TheWantedStatusesDecideTheUrlCheck) {
  const std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  ASSERT_TRUE(probes);
  StatusServer server(200);
  const struct {
    const char* wanted;
    ProbeOutcome outcome;
    Reason reason;
    bool page;
  } cases[] = {
      {"204", ProbeOutcome::kFailed, Reason::kPortal, true},
      {"200,204", ProbeOutcome::kPassed, Reason::kNone, false},
      {"", ProbeOutcome::kPassed, Reason::kNone, false},
      {"two hundred", ProbeOutcome::kFailed, Reason::kHttpStatus, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wanted);
    probes->SetWantedStatus(c.wanted);
    Answer answer;
    const auto call = probes->Start(Stage::kURL, server.url(), answer.Done());
    ASSERT_TRUE(PumpUntil([&] { return answer.got(); }, 5000));
    EXPECT_EQ(answer.results[0].outcome, c.outcome) << answer.results[0].detail;
    EXPECT_EQ(answer.results[0].reason, c.reason);
    EXPECT_EQ(answer.results[0].page, c.page ? server.url() : std::string());
  }
}

// In the namespace that scripts/test-win32 makes, 192.0.2.10 is local and the rest of its
// network holds no one: a connect there hears nothing. Elsewhere the addresses could reach
// a real network, so the test runs only there.
bool InTheTestNamespace() {
  WinSockUse winsock;
  Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = inet_addr("192.0.2.10");
  return bind(s.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

TEST(Win32ConnectAnyTest, ReachesTheAddressThatAnswersBehindSilentOnes) {
  Loopback loopback;
  WinSockUse winsock;
  if (!InTheTestNamespace()) GTEST_SKIP() << "needs the network namespace of scripts/test-win32";
  std::vector<sockaddr_in> addresses;
  for (const char* ip : {"192.0.2.97", "192.0.2.98", "192.0.2.99", "127.0.0.1"}) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = inet_addr(ip);
    a.sin_port = htons(static_cast<u_short>(std::string(ip) == "127.0.0.1" ? loopback.port() : 80));
    addresses.push_back(a);
  }
  std::vector<addrinfo> list(addresses.size());
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].ai_family = AF_INET;
    list[i].ai_socktype = SOCK_STREAM;
    list[i].ai_protocol = IPPROTO_TCP;
    list[i].ai_addr = reinterpret_cast<sockaddr*>(&addresses[i]);
    list[i].ai_addrlen = sizeof addresses[i];
    list[i].ai_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  const Clock::time_point started = Clock::now();
  ProbeResult failure;
  const Socket s = ConnectAny(list.data(), started + std::chrono::milliseconds(3000), failure);
  const long long took = MsSince(started);
  EXPECT_TRUE(s.valid()) << failure.detail;
  // Three head starts of 250 ms, then the answer from loopback.
  EXPECT_GE(took, 700);
  EXPECT_LT(took, 2000);

  // With only the silent ones, the deadline ends it.
  list[2].ai_next = nullptr;
  const Clock::time_point again = Clock::now();
  EXPECT_FALSE(ConnectAny(list.data(), again + std::chrono::milliseconds(1000), failure).valid());
  EXPECT_GE(MsSince(again), 950);
  EXPECT_EQ(failure.outcome, ProbeOutcome::kTimedOut);
  EXPECT_EQ(failure.detail, "no connection in time");
  EXPECT_EQ(failure.reason, Reason::kTcpTimeout);
}

// In the namespace of scripts/test-win32 the adapter also holds 2001:db8:10::10/64 (with an
// IPv6 default route that leads nowhere), and its hosts file knows "v6only.test" with only
// that address and "dual.test" with 127.0.0.1 and ::1.
bool HasTheTestIpv6Address() {
  WinSockUse winsock;
  Socket s(socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
  sockaddr_in6 local{};
  local.sin6_family = AF_INET6;
  const unsigned char address[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0x10, 0, 0,
                                     0,    0,    0,    0,    0, 0,    0, 0x10};
  std::memcpy(&local.sin6_addr, address, sizeof address);
  return s.valid() && bind(s.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

ProbeResult ProbeOnce(NetworkProbes& probes, Stage stage, const std::string& target) {
  Answer answer;
  const auto call = probes.Start(stage, target, answer.Done());
  EXPECT_FALSE(answer.got());
  EXPECT_TRUE(PumpUntil([&] { return answer.got(); }, 10000)) << target;
  return answer.got() ? answer.results[0] : ProbeResult{};
}

TEST(Win32ProbesTest, Ipv6NamesPrefixesAndEcho) {
  if (!HasTheTestIpv6Address()) GTEST_SKIP() << "needs the network namespace of scripts/test-win32";
  const std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  ASSERT_TRUE(probes);
  // Names of either family resolve; an IPv6 prefix sees the global IPv6 address.
  for (const char* name : {"v6only.test", "dual.test", "::1"}) {
    EXPECT_TRUE(ProbeOnce(*probes, Stage::kResolve, name).Passed()) << name;
  }
  EXPECT_FALSE(ProbeOnce(*probes, Stage::kResolve, "no-such-host.invalid").Passed());
  for (const char* prefix : {"2001:db8:10:", "2001:db8:10::10", "fd79:", "fe80:"}) {
    const ProbeResult address = ProbeOnce(*probes, Stage::kAddress, prefix);
    EXPECT_TRUE(address.Passed()) << prefix << ": " << address.detail;
    EXPECT_EQ(address.detail, "2001:db8:10::10") << prefix;
  }
  // IPv4 first: 127.0.0.1 answers and IPv6 is never asked.
  const ProbeResult dual = ProbeOnce(*probes, Stage::kPing, "dual.test");
  EXPECT_TRUE(dual.Passed()) << dual.detail;
  // The ICMPv6 echo, bare and in brackets, within its bound whatever the answer.
  for (const char* host : {"::1", "[::1]", "v6only.test", "[v6only.test]"}) {
    const Clock::time_point started = Clock::now();
    const ProbeResult echo = ProbeOnce(*probes, Stage::kPing, host);
    EXPECT_LT(MsSince(started), 3000) << host;
    if (std::string(host) == "[v6only.test]") {
      EXPECT_EQ(echo.detail, "not an IPv6 address in brackets");
    } else if (!echo.Passed()) {
      // Wine's IP helper has no ICMPv6 echo; the probe must say so and fail, nothing more.
      std::cout << host << ": " << echo.detail << "\n";
      EXPECT_NE(echo.detail.find("ICMPv6"), std::string::npos) << host << ": " << echo.detail;
    }
  }
}

}  // namespace
