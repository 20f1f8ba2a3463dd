// The adapters as the IP helper lists them, for the Windows probes and network facts.
#ifndef UPLINKER_CHECK_ADAPTERS_WIN32_H_
#define UPLINKER_CHECK_ADAPTERS_WIN32_H_

#include <winsock2.h>
// After winsock2.h, which it needs.
#include <iphlpapi.h>

#include <vector>

// GetAdaptersAddresses for |family| with |flags|, the buffer grown for as long as the list
// grows between the calls (a few rounds). Iterate from First(); empty when the call failed.
class AdapterList {
 public:
  AdapterList(ULONG family, ULONG flags);
  const IP_ADAPTER_ADDRESSES* First() const {
    return buffer_.empty() ? nullptr
                           : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer_.data());
  }

 private:
  // As the call fills it: aligned for the structures it holds.
  std::vector<ULONGLONG> buffer_;
};

#endif  // UPLINKER_CHECK_ADAPTERS_WIN32_H_
