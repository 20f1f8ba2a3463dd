// Interface and route changes from the IP helper's notifications. They arrive on a thread of
// the system's; each is posted to a message-only window of the user-interface thread, which
// the modal windows' message loops dispatch like any other.
#include <windows.h>
#include <winsock2.h>
#include <ws2ipdef.h>

// The IP helper's headers need the socket headers first.
#include <iphlpapi.h>
#include <netioapi.h>

#include <atomic>
#include <utility>

#include "check/network_watch.h"

namespace {

constexpr char kWindowClass[] = "UplinkerNetworkWatch";
constexpr UINT kChangedMessage = WM_APP + 1;

class IpHelperWatch : public NetworkWatch {
 public:
  explicit IpHelperWatch(std::function<void()> on_change) : on_change_(std::move(on_change)) {}
  // Cancelling waits for callbacks in progress; they only post, so that cannot deadlock.
  // Messages still queued for the window go with it.
  ~IpHelperWatch() override {
    if (route_) CancelMibChangeNotify2(route_);
    if (interface_) CancelMibChangeNotify2(interface_);
    if (window_) DestroyWindow(window_);
  }
  IpHelperWatch(const IpHelperWatch&) = delete;
  IpHelperWatch& operator=(const IpHelperWatch&) = delete;

  bool Start() {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = &IpHelperWatch::WindowProc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = kWindowClass;
    // Registered once per process; a later watch finds it there.
    if (!RegisterClassA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return false;
    }
    window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (!window_) return false;
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const bool interfaces = NotifyIpInterfaceChange(AF_UNSPEC, &IpHelperWatch::OnInterface, this,
                                                    FALSE, &interface_) == NO_ERROR;
    const bool routes =
        NotifyRouteChange2(AF_UNSPEC, &IpHelperWatch::OnRoute, this, FALSE, &route_) == NO_ERROR;
    return interfaces || routes;
  }

 private:
  static void CALLBACK OnInterface(PVOID self, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
    static_cast<IpHelperWatch*>(self)->Post();
  }
  static void CALLBACK OnRoute(PVOID self, PMIB_IPFORWARD_ROW2, MIB_NOTIFICATION_TYPE) {
    static_cast<IpHelperWatch*>(self)->Post();
  }
  // One message in the queue at a time: a burst is one change.
  void Post() {
    if (!posted_.exchange(true)) PostMessageA(window_, kChangedMessage, 0, 0);
  }

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kChangedMessage) {
      auto* self = reinterpret_cast<IpHelperWatch*>(GetWindowLongPtrA(window, GWLP_USERDATA));
      if (self) {
        self->posted_ = false;
        self->on_change_();
      }
      return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
  }

  std::function<void()> on_change_;
  HWND window_ = nullptr;
  HANDLE interface_ = nullptr;
  HANDLE route_ = nullptr;
  std::atomic<bool> posted_{false};
};

}  // namespace

std::unique_ptr<NetworkWatch> NewSystemNetworkWatch(std::function<void()> on_change) {
  auto watch = std::make_unique<IpHelperWatch>(std::move(on_change));
  if (!watch->Start()) return nullptr;
  return watch;
}
