#include "check/adapters-win32.h"

AdapterList::AdapterList(ULONG family, ULONG flags) {
  ULONG size = 16 * 1024;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int round = 0; round < 3 && result == ERROR_BUFFER_OVERFLOW; ++round) {
    buffer_.resize((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
    result = GetAdaptersAddresses(family, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer_.data()), &size);
  }
  if (result != NO_ERROR) buffer_.clear();
}
