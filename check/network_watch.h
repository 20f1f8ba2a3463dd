// Listening for the system's network changes (links, addresses, routes), so that the check
// sequence can try its pending stages again without waiting for the next tick.
#ifndef UPLINKER_CHECK_NETWORK_WATCH_H_
#define UPLINKER_CHECK_NETWORK_WATCH_H_

#include <functional>
#include <memory>

class NetworkWatch {
 public:
  // Stops listening and releases what it listened with; |on_change| is not called after it.
  virtual ~NetworkWatch() = default;
};

// Starts listening. |on_change| runs on the user-interface thread, from its main loop (the
// window message loop on Windows), once for each batch of changes read together; it must
// not destroy the watch. Null when the system cannot tell of changes: the run then relies on its
// ticks alone.
std::unique_ptr<NetworkWatch> NewSystemNetworkWatch(std::function<void()> on_change);

#endif  // UPLINKER_CHECK_NETWORK_WATCH_H_
