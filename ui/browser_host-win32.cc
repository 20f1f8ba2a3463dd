// Hosting the browser control: the site is the control's client site, in-place site and frame,
// its document host (host flags, context menu, keyboard filter) and the sink of its events;
// a second sink listens to the clicks of the page that has finished loading. In web-only
// mode the events also keep it to http(s) documents in one window, with nothing saved.
#include "ui/browser_host-win32.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmdid.h>
#include <mshtmhst.h>
#include <mshtml.h>
#include <ole2.h>

#include <utility>
#include <vector>

#include "base/ascii.h"
#include "ui/key_filter.h"
#include "ui/portal_window.h"

namespace {

// The page's own event interface, to which the clicks of the whole page go.
const IID kHtmlDocumentEvents2 = {
    0x3050f613, 0x98b5, 0x11cf, {0xbb, 0x82, 0x00, 0xaa, 0x00, 0xbd, 0xce, 0x0b}};

// Converts to UTF-8 in two passes: the first call only measures, the second fills. The length
// comes from the BSTR's own prefix and is passed explicitly, so embedded nulls survive and no
// terminator is counted; one euro sign is 1 unit in and 3 bytes out. The caller still owns the
// BSTR.
std::string Narrow(BSTR text) {
  if (!text) return std::string();
  const int length = SysStringLen(text);
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size : 0, '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
  return out;
}

// The way back from Narrow. The caller must free the result with SysFreeString. An empty text
// measures as 0 and gives an empty BSTR rather than null; null means that the allocation failed.
BSTR Widen(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  BSTR out = SysAllocStringLen(nullptr, size > 0 ? size : 0);
  if (out && size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out, size);
  }
  return out;
}

// Takes a reference when given, releases it when replaced or destroyed.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  // A copy would hold the same pointer without a reference of its own, and the second destructor
  // would release it once too often.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For calls that hand back an interface already counted for the caller, such as QueryInterface.
  // The old pointer is released first, because the callee simply overwrites the slot and its
  // reference would be lost.
  T** Out() {
    Reset();
    return &p_;
  }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// The text of a BSTR argument, whether given as it is or by reference.
std::string TextOf(const VARIANT& value) {
  const VARIANT* v = &value;
  // Automation events may wrap an argument in a VARIANT passed by reference. One such layer is
  // taken off here, then the string is read directly or through its pointer; any other type gives
  // an empty string.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_BSTR) return Narrow(v->bstrVal);
  if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return Narrow(*v->pbstrVal);
  return std::string();
}

// Sets an event's Cancel argument, a VARIANT_BOOL by reference.
void CancelBy(VARIANT& cancel) {
  if (cancel.vt == (VT_BYREF | VT_BOOL) && cancel.pboolVal) *cancel.pboolVal = VARIANT_TRUE;
}

// The clicks of one page: the id of the element that the click's event names as its source.
class ClickSink final : public IDispatch {
 public:
  // The handler belongs to the HostSite and is only pointed to here, so Detach must be called
  // before the site goes away.
  explicit ClickSink(BrowserHost::ClickHandler* on_click) : on_click_(on_click) {}
  // The page may hold its reference to the sink longer than the site does. With the pointer
  // cleared, a late click finds no handler and is dropped in Invoke.
  void Detach() { on_click_ = nullptr; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // The connection point asks for the event interface by its own id. Its events arrive through
    // IDispatch::Invoke, so the same pointer answers for all three ids.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kHtmlDocumentEvents2) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO*, UINT*) override {
    if (id != DISPID_HTMLDOCUMENTEVENTS2_ONCLICK) return S_OK;
    if (result) {
      // The click goes on to the page as usual.
      VariantInit(result);
      // The return value of an onclick handler decides whether the default action follows: false
      // would stop links and buttons from working.
      result->vt = VT_BOOL;
      result->boolVal = VARIANT_TRUE;
    }
    // The click event carries one argument, the event object. Anything of another shape is
    // ignored, but still answered with S_OK.
    if (!on_click_ || !params || params->cArgs < 1 || params->rgvarg[0].vt != VT_DISPATCH ||
        !params->rgvarg[0].pdispVal) {
      return S_OK;
    }
    ComPtr<IHTMLEventObj> event;
    if (FAILED(params->rgvarg[0].pdispVal->QueryInterface(IID_IHTMLEventObj,
                                                          reinterpret_cast<void**>(event.Out())))) {
      return S_OK;
    }
    ComPtr<IHTMLElement> source;
    // The source is the innermost element under the mouse: a click on bold text inside a button
    // names the bold element, not the button. The call can succeed and still give no element,
    // hence the second test.
    if (FAILED(event->get_srcElement(source.Out())) || !source) return S_OK;
    BSTR id_text = nullptr;
    if (SUCCEEDED(source->get_id(&id_text))) {
      // The id is copied and its BSTR freed before the handler runs, so nothing is left to clean
      // up afterwards. An element without an id is reported as an empty string.
      const std::string element_id = Narrow(id_text);
      SysFreeString(id_text);
      (*on_click_)(element_id);
    }
    return S_OK;
  }

 private:
  // Starts at 1 for the creator, which gives that reference up with Release; Advise takes its own.
  ULONG refs_ = 1;
  BrowserHost::ClickHandler* on_click_;
};

}  // namespace

// Each base brings its own IUnknown part, but one set of overrides serves them all, so there is a
// single reference count. The control holds references to the site while the site holds the
// control; Stop has to break that circle before the last Release can destroy the object.
class HostSite final : public IOleClientSite,
                       public IOleInPlaceSite,
                       public IOleInPlaceFrame,
                       public IDocHostUIHandler,
                       public IDispatch {
 public:
  HostSite(HWND parent, BrowserHost::Options options)
      : parent_(parent),
        on_click_(std::move(options.on_click)),
        on_loaded_(std::move(options.on_loaded)),
        web_only_(options.web_only) {}

  // Creates the control and activates it inside the parent window. OLE must already be initialised
  // on this thread. On false the object may be half set up, and the caller is expected to run
  // Stop, which copes with that.
  bool Start() {
    if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                                reinterpret_cast<void**>(object_.Out())))) {
      return false;
    }
    // The site must be known before activation, since DoVerb calls back into it for the parent
    // window, the frame and the rectangles.
    if (FAILED(object_->SetClientSite(static_cast<IOleClientSite*>(this)))) return false;
    RECT area;
    GetClientRect(parent_, &area);
    if (FAILED(object_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr,
                               static_cast<IOleClientSite*>(this), 0, parent_, &area))) {
      return false;
    }
    if (FAILED(
            object_->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(browser_.Out())))) {
      return false;
    }
    ComPtr<IConnectionPointContainer> points;
    if (SUCCEEDED(object_->QueryInterface(IID_IConnectionPointContainer,
                                          reinterpret_cast<void**>(points.Out()))) &&
        SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, browser_events_.Out()))) {
      // A failed Advise drops the connection point again, so a non-null browser_events_ means that
      // browser_cookie_ is valid. Stop relies on this.
      if (FAILED(browser_events_->Advise(static_cast<IDispatch*>(this), &browser_cookie_))) {
        browser_events_.Reset();
      }
    }
    if (web_only_) {
      // No dialogs of the browser's own (script errors among them) over a stranger's pages.
      browser_->put_Silent(VARIANT_TRUE);
    }
    // During activation GetWindowContext could only report area_ as it was, still all zeros. This
    // call stores the real client area and gives it to the control.
    Place(area);
    return true;
  }

  // Undoes Start in reverse and may follow a Start that failed halfway, as each step checks what
  // exists. The event sinks are disconnected first so that closing the control raises no events
  // here; SetClientSite(nullptr) then makes the control let go of the site.
  void Stop() {
    StopWatchingClicks();
    if (browser_events_) {
      browser_events_->Unadvise(browser_cookie_);
      browser_events_.Reset();
    }
    browser_.Reset();
    if (object_) {
      object_->Close(OLECLOSE_NOSAVE);
      object_->SetClientSite(nullptr);
      object_.Reset();
    }
    in_place_.Reset();
  }

  // Does nothing before the control exists or after Stop. The call only starts loading; the
  // outcome arrives later through Invoke.
  void Navigate(const std::string& url) {
    if (!browser_) return;
    BSTR address = Widen(url);
    VARIANT empty;
    // An empty VARIANT stands for an argument left out: here the target frame, the post data and
    // the headers.
    VariantInit(&empty);
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = 0;
    browser_->Navigate(address, &flags, &empty, &empty, &empty);
    SysFreeString(address);
  }

  void Place(const RECT& area) {
    area_ = area;
    // The in-place interface is fetched on first use and kept until Stop. Before that, or if the
    // query fails, the area is merely remembered for GetWindowContext.
    if (!in_place_ && object_) {
      object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(in_place_.Out()));
    }
    // Position and clip are the same rectangle, in client coordinates of the parent: a window of
    // 800 by 600 gives 0, 0, 800, 600 for both.
    if (in_place_) in_place_->SetObjectRects(&area_, &area_);
  }

  // Walks from the browser to its document and on to the document's window, where the script runs.
  // False means that there was no HTML page to run it in or that the call failed; a value produced
  // by the script is thrown away.
  bool RunScript(const std::string& script) {
    if (!browser_) return false;
    ComPtr<IDispatch> document;
    if (FAILED(browser_->get_Document(document.Out())) || !document) return false;
    ComPtr<IHTMLDocument2> html;
    if (FAILED(
            document->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(html.Out())))) {
      return false;
    }
    ComPtr<IHTMLWindow2> window;
    if (FAILED(html->get_parentWindow(window.Out())) || !window) return false;
    BSTR code = Widen(script);
    BSTR language = SysAllocString(L"JavaScript");
    VARIANT result;
    VariantInit(&result);
    HRESULT done = window->execScript(code, language, &result);
    // Leaves the result empty again, so that the second attempt can reuse it.
    VariantClear(&result);
    if (FAILED(done)) {
      // Newer document modes drop execScript from the window: its eval does the same.
      DISPID eval_id;
      LPOLESTR name = const_cast<LPOLESTR>(L"eval");
      // The name is looked up at run time because eval is a member of the script engine's global
      // object, not of the IHTMLWindow2 interface.
      done = window->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &eval_id);
      if (SUCCEEDED(done)) {
        VARIANT argument;
        VariantInit(&argument);
        argument.vt = VT_BSTR;
        // Only borrowed: code is freed once below, so the argument must not be cleared with
        // VariantClear.
        argument.bstrVal = code;
        DISPPARAMS params = {&argument, nullptr, 1, 0};
        done = window->Invoke(eval_id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                              &result, nullptr, nullptr);
        VariantClear(&result);
      }
    }
    SysFreeString(language);
    SysFreeString(code);
    return SUCCEEDED(done);
  }

  // Offers a keyboard message to the control, which consults the site's three-argument
  // TranslateAccelerator in turn. True means the message was used up and should not be dispatched
  // as well. Other messages, such as WM_MOUSEMOVE, are turned away before any COM call.
  bool Translate(MSG* message) {
    if (!browser_ || message->message < WM_KEYFIRST || message->message > WM_KEYLAST) {
      return false;
    }
    ComPtr<IOleInPlaceActiveObject> active;
    if (FAILED(browser_->QueryInterface(IID_IOleInPlaceActiveObject,
                                        reinterpret_cast<void**>(active.Out())))) {
      return false;
    }
    return active->TranslateAccelerator(message) == S_OK;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    // Each interface lives at a different address within the object, so every branch casts to the
    // exact base. IUnknown must give the same pointer each time, because COM compares objects by
    // it; here it is the IOleClientSite part.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
      *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
      *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IDocHostUIHandler) {
      *out = static_cast<IDocHostUIHandler*>(this);
    } else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2) {
      *out = static_cast<IDispatch*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = parent_;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT position, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame pointer handed out counts as a reference, which the control releases when it is
    // done.
    AddRef();
    *document = nullptr;
    *position = area_;
    *clip = area_;
    info->fMDIApp = FALSE;
    info->hwndFrame = parent_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT rect) override {
    // The control gets whatever rectangle it asks for; area_ keeps what Place last set.
    if (in_place_) in_place_->SetObjectRects(rect, rect);
    return S_OK;
  }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: the window has no menus, tools or status bar.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // The frame's version, with two arguments: S_FALSE says that the frame has no accelerators of
  // its own. The key filter is in the three-argument version below.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override {
    return S_OK;  // dealt with: the browser shows no menu of its own
  }
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override {
    if (!info) return E_POINTER;
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
  }
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override {
    return S_OK;
  }
  STDMETHODIMP HideUI() override { return S_OK; }
  STDMETHODIMP UpdateUI() override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  // S_OK swallows the key before the browser acts on it, S_FALSE lets it through. Only WM_KEYDOWN
  // is judged.
  STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID*, DWORD) override {
    if (message->message != WM_KEYDOWN) return S_FALSE;
    // Virtual-key codes of letters are their capitals.
    const WPARAM vk = message->wParam;
    // Keys other than A to Z are passed as 0, because their codes can coincide with characters:
    // VK_F5 is 0x74, which is also a lower-case t.
    const unsigned key = (vk >= 'A' && vk <= 'Z') ? static_cast<unsigned>(vk) : 0;
    return SwallowKey(GetAsyncKeyState(VK_CONTROL) != 0, key) ? S_OK : S_FALSE;
  }
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override {
    *key = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** target) override {
    *target = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetExternal(IDispatch** external) override {
    *external = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    *out = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
    *out = nullptr;
    return S_FALSE;
  }

  // IDispatch: the browser's events.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // COM stores the arguments in reverse, so rgvarg[0] is the last one declared. The argument count
  // is checked before any index is used, and S_OK is returned even for events that are ignored.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    switch (id) {
      case DISPID_BEFORENAVIGATE2:
        // Arguments from the last: Cancel, headers, post data, target, flags, URL, frame.
        if (!params || params->cArgs < 7) break;
        // Judged before IsTopFrame, so the rule covers frames inside the page too. A refused
        // navigation leaves the current page in place, and its clicks stay watched.
        if (web_only_ && !PortalMayLoad(TextOf(params->rgvarg[5]))) {
          CancelBy(params->rgvarg[0]);
          break;
        }
        // The page is being left: its clicks no longer count.
        if (IsTopFrame(params, 6)) StopWatchingClicks();
        break;
      case DISPID_NEWWINDOW2:
        // Cancel, the new window. Without the address (NewWindow3 brings it) nothing opens.
        if (web_only_ && params && params->cArgs >= 2) CancelBy(params->rgvarg[0]);
        break;
      case DISPID_NEWWINDOW3: {
        // The address, its referrer, flags, Cancel, the new window.
        if (!web_only_ || !params || params->cArgs < 5) break;
        // The new window is refused and its address opened in this view instead. Navigate raises
        // BeforeNavigate2, so the address is checked there once more. A blank popup is skipped,
        // since following it would replace the current page with an empty one.
        CancelBy(params->rgvarg[3]);
        const std::string url = TextOf(params->rgvarg[0]);
        if (PortalMayLoad(url) && AsciiLower(url) != "about:blank") Navigate(url);
        break;
      }
      case DISPID_FILEDOWNLOAD:
        // Cancel, and whether the download is a document the view itself shows.
        if (web_only_ && params && params->cArgs >= 2 && params->rgvarg[1].vt == VT_BOOL &&
            params->rgvarg[1].boolVal == VARIANT_FALSE) {
          CancelBy(params->rgvarg[0]);
        }
        break;
      case DISPID_DOCUMENTCOMPLETE:
        // The event also comes for each frame within a page; only the browser's own means that the
        // whole page is done. Clicks are connected before on_loaded_ runs, so the callback finds
        // the page already watched.
        if (IsTopFrame(params, 1)) {
          WatchClicks();
          if (on_loaded_) on_loaded_();
        }
        break;
      default:
        break;
    }
    return S_OK;
  }

 private:
  ~HostSite() = default;

  // Whether the event's frame argument (|index| from the last, as COM passes them in
  // reverse) is the browser itself rather than a frame inside the page.
  bool IsTopFrame(DISPPARAMS* params, UINT index) const {
    if (!browser_ || !params || params->cArgs <= index) return false;
    const VARIANT& frame = params->rgvarg[index];
    if (frame.vt != VT_DISPATCH || !frame.pdispVal) return false;
    // Two interface pointers of one object may differ, so both sides are asked for IUnknown, the
    // one pointer COM guarantees to be the same for an object.
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    frame.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(a.Out()));
    browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(b.Out()));
    // Without the test of a, two failed queries would compare as equal nulls.
    return a && a.get() == b.get();
  }

  void WatchClicks() {
    // A page can complete more than once, for instance after a reload. Dropping the old sink first
    // keeps a click from being reported twice.
    StopWatchingClicks();
    if (!on_click_) return;
    ComPtr<IDispatch> document;
    if (FAILED(browser_->get_Document(document.Out())) || !document) return;
    ComPtr<IConnectionPointContainer> points;
    if (FAILED(document->QueryInterface(IID_IConnectionPointContainer,
                                        reinterpret_cast<void**>(points.Out()))) ||
        FAILED(points->FindConnectionPoint(kHtmlDocumentEvents2, page_events_.Out()))) {
      return;
    }
    // The sink is born with one reference, which click_sink_ holds; Advise adds the page's own. If
    // Advise fails, that single reference is released here and both members go back to null.
    click_sink_ = new ClickSink(&on_click_);
    if (FAILED(page_events_->Advise(click_sink_, &page_cookie_))) {
      page_events_.Reset();
      click_sink_->Release();
      click_sink_ = nullptr;
    }
  }

  // May be called at any time and repeatedly, as both parts are null when nothing is watched.
  // After Unadvise the sink is detached as well, in case the page still holds it.
  void StopWatchingClicks() {
    if (page_events_) {
      page_events_->Unadvise(page_cookie_);
      page_events_.Reset();
    }
    if (click_sink_) {
      click_sink_->Detach();
      click_sink_->Release();
      click_sink_ = nullptr;
    }
  }

  // A plain counter without interlocking, so the site must be used on one thread. The first
  // reference belongs to the BrowserHost.
  ULONG refs_ = 1;
  HWND parent_;
  BrowserHost::ClickHandler on_click_;
  std::function<void()> on_loaded_;
  const bool web_only_;
  RECT area_{};
  // Three interfaces of the same control, each with its own reference; Stop releases them all.
  ComPtr<IOleObject> object_;
  ComPtr<IOleInPlaceObject> in_place_;
  ComPtr<IWebBrowser2> browser_;
  ComPtr<IConnectionPoint> browser_events_;
  // Has a meaning only while browser_events_ is set, just as page_cookie_ does with page_events_.
  DWORD browser_cookie_ = 0;
  ComPtr<IConnectionPoint> page_events_;
  DWORD page_cookie_ = 0;
  ClickSink* click_sink_ = nullptr;
};

std::unique_ptr<BrowserHost> BrowserHost::Create(HWND parent, Options options) {
  auto* site = new HostSite(parent, std::move(options));
  if (!site->Start()) {
    // Release alone would not be enough after a partial start, because the control may already
    // hold references to the site.
    site->Stop();
    site->Release();
    return nullptr;
  }
  // The BrowserHost takes over the site's first reference and gives it up in its destructor.
  return std::unique_ptr<BrowserHost>(new BrowserHost(site));
}

BrowserHost::~BrowserHost() {
  // Stop comes first, to close the control and make it drop its references. The site may outlive
  // this object if someone still holds one, but by then it no longer has a browser.
  site_->Stop();
  site_->Release();
}

void BrowserHost::Navigate(const std::string& url) {
  site_->Navigate(url);
}

void BrowserHost::Place(const RECT& area) {
  site_->Place(area);
}

bool BrowserHost::TranslateAccelerator(MSG* message) {
  return site_->Translate(message);
}

bool BrowserHost::RunScript(const std::string& script) {
  return site_->RunScript(script);
}
