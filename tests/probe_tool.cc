// Runs one network probe against the real system and prints what it found, for the
// end-to-end tests:
//   probe_tool connected | local-address | resolve NAME | ping HOST | connect HOST:PORT |
//              fetch URL
// Prints "result pass|fail", "elapsed_ms N" (the probe call alone), "address TEXT" when the
// local-address probe found one, "redirected HOST" when a fetch went to another host, and "box
// caption=C text=T" for each message box the probe would have shown. Exits 0 on pass, 1 on fail, 2
// on a usage error.
#include <chrono>
#include <cstdio>
#include <string>

#include "check/probes.h"
#include "ui/message_box.h"

namespace {

class PrintingBoxes : public MessageBoxes {
 public:
  void Alert(const std::string& text) override { Print("(title)", text); }
  void Show(const std::string& text, const std::string& caption) override { Print(caption, text); }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    Print(caption, text);
  }

 private:
  static void Print(const std::string& caption, const std::string& text) {
    std::printf("box caption=%s text=%s\n", caption.c_str(), text.c_str());
  }
};

int Usage() {
  std::fprintf(stderr,
               "usage: probe_tool connected | local-address | resolve NAME | ping HOST | "
               "connect HOST:PORT | fetch URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string probe = argv[1];
  const bool takes_host =
      probe == "resolve" || probe == "ping" || probe == "connect" || probe == "fetch";
  if (takes_host ? argc != 3 : argc != 2) return Usage();
  if (!takes_host && probe != "connected" && probe != "local-address") return Usage();

  PrintingBoxes boxes;
  std::unique_ptr<NetworkProbes> probes = NewSystemProbes(boxes);
  std::string address;
  std::string redirected_to;
  const auto start = std::chrono::steady_clock::now();
  bool pass;
  if (probe == "connected") {
    pass = probes->IsConnected();
  } else if (probe == "local-address") {
    pass = probes->GetLocalAddress(address);
  } else if (probe == "resolve") {
    pass = probes->CanResolve(argv[2]);
  } else if (probe == "ping") {
    pass = probes->CanPing(argv[2]);
  } else if (probe == "connect") {
    pass = probes->CanConnect(argv[2]);
  } else {
    pass = probes->CanFetch(argv[2], redirected_to);
  }
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;

  if (pass && probe == "local-address") std::printf("address %s\n", address.c_str());
  if (!redirected_to.empty()) std::printf("redirected %s\n", redirected_to.c_str());
  std::printf("result %s\nelapsed_ms %.3f\n", pass ? "pass" : "fail", elapsed.count());
  return pass ? 0 : 1;
}
