// Win32 windows hosting WebView2 web views.
#include <windows.h>

#include "shell/platform/windows/window.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "shell/link.h"
#include "shell/nav.h"
#include "shell/platform/windows/com.h"
#include "shell/platform/windows/text.h"

namespace vasp {

using namespace wv2;

namespace {

// This private message asks the main window's thread to open a page window. Its lParam is a heap
// std::wstring, and ownership passes with the message.
constexpr UINT openPageMessage = WM_APP + 1;
// handOver finds a running shell's main window by this class name.
constexpr wchar_t mainClass[] = L"vasp";
constexpr wchar_t pageClass[] = L"page";

// mainWindow is atomic, unlike the state below, because postPage reads it through load. It is null
// before the main window exists and again after the loop ends, and postPage does nothing while it
// is null.
std::atomic<HWND> mainWindow{nullptr};
// Main-thread only: the environment, and each window's controller once its web view is ready.
ICoreWebView2Environment* environment = nullptr;
// Each entry holds one controller reference, added by makeView. It is released when a page window
// is destroyed or when showWindows finishes.
std::vector<std::pair<HWND, ICoreWebView2Controller*>> views;
// mainAddress is the sidecar address that the main view's navigation filter compares against.
std::wstring mainAddress;
HINSTANCE instance = nullptr;

// The search is linear. It returns nullptr for a window whose view is not ready yet or failed.
ICoreWebView2Controller* controllerOf(HWND w) {
  for (auto& [h, c] : views)
    if (h == w) return c;
  return nullptr;
}

void fitView(HWND w, ICoreWebView2Controller* c) {
  RECT r;
  GetClientRect(w, &r);
  c->put_Bounds(r);
}

// The environment options: the browser arguments and the lowest runtime version accepted.
class options final : public ICoreWebView2EnvironmentOptions {
 public:
  // Only the IUnknown and options identifiers are answered. Each answer adds a reference, as COM
  // requires.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    // The object starts with one reference, held by showWindows. Whatever references the runtime
    // adds keep it alive after showWindows releases its own.
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return give(arguments_, v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override { return take(arguments_, v); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return give(language_, v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR v) override { return take(language_, v); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override { return give(version_, v); }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR v) override { return take(version_, v); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    if (!v) return E_POINTER;
    *v = signOn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL v) override {
    signOn_ = v;
    return S_OK;
  }

 private:
  // The runtime frees what a getter returns with CoTaskMemFree.
  static HRESULT give(const std::wstring& s, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    std::copy(s.c_str(), s.c_str() + s.size() + 1, *out);
    return S_OK;
  }
  static HRESULT take(std::wstring& s, LPCWSTR v) {
    // A null value from the runtime is stored as an empty string.
    s = v ? v : L"";
    return S_OK;
  }
  LONG refs_ = 1;
  std::wstring arguments_ =
      L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required";
  std::wstring language_;
  std::wstring version_ = L"143.0.3650.58";
  BOOL signOn_ = FALSE;
};

// pump dispatches window messages until done() holds; false when the quit message came first.
template <class Done>
bool pump(Done done) {
  MSG msg;
  while (!done()) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and both end pump with false. showWindows
    // uses pump to wait for asynchronous results before its own message loop starts.
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// makeView's callback needs attachCommon before the body that follows.
void attachCommon(ICoreWebView2* view, HWND w);

// makeView creates a controller for window w and, once ready, attaches the common handlers, fits and
// shows the view and adds it to the table; then calls ready with the web view (nullptr on failure).
void makeView(HWND w, std::function<void(ICoreWebView2*)> ready) {
  // hr is the outcome of starting the creation. The lambda runs later, on this thread's message
  // loop, with the actual result.
  HRESULT hr = handing<HRESULT, ICoreWebView2Controller*>(
      [w, ready](HRESULT result, ICoreWebView2Controller* c) -> HRESULT {
        ICoreWebView2* view = nullptr;
        // Any failure, including a null controller or web view, reaches ready as nullptr.
        if (FAILED(result) || !c || FAILED(c->get_CoreWebView2(&view)) || !view) {
          ready(nullptr);
          return S_OK;
        }
        // This reference is the one the views table keeps.
        c->AddRef();
        attachCommon(view, w);
        fitView(w, c);
        c->put_IsVisible(TRUE);
        // The window enters the table only now. Until then, common and controllerOf treat it as
        // having no view.
        views.emplace_back(w, c);
        ready(view);
        // This releases the get_CoreWebView2 reference. A ready callback that keeps the view must
        // AddRef it first, as showWindows does.
        view->Release();
        return S_OK;
      },
      [&](auto* h) { return environment->CreateCoreWebView2Controller(w, h); });
  // If creation cannot even start, ready is also told, with nullptr, so its caller stops waiting.
  if (FAILED(hr)) ready(nullptr);
}

// Both window classes share this style. WS_CLIPCHILDREN keeps the parent's painting out of the web
// view's child window. The title stays "vasp" until the document title handler replaces it.
HWND newWindow(const wchar_t* cls) {
  return CreateWindowExW(WS_EX_APPWINDOW, cls, L"vasp", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
}

// openPage owns the string sent with openPageMessage. Without an environment or a window, the
// string is simply freed.
void openPage(std::unique_ptr<std::wstring> url) {
  if (!environment) return;
  HWND w = newWindow(pageClass);
  if (!w) return;
  ShowWindow(w, SW_SHOW);
  // The string moves into a shared_ptr because the lambda stored in std::function must be
  // copyable, and a unique_ptr is not.
  std::shared_ptr<std::wstring> u(std::move(url));
  makeView(w, [u](ICoreWebView2* view) {
    if (view) view->Navigate(u->c_str());
  });
}

void attachCommon(ICoreWebView2* view, HWND w) {
  // One token serves all four registrations, since none of the handlers is ever removed.
  EventRegistrationToken token;
  handing<ICoreWebView2*, IUnknown*>(
      [w](ICoreWebView2* sender, IUnknown*) -> HRESULT {
        LPWSTR title = nullptr;
        sender->get_DocumentTitle(&title);
        SetWindowTextW(w, title ? title : L"");
        if (title) CoTaskMemFree(title);
        return S_OK;
      },
      [&](auto* h) { return view->add_DocumentTitleChanged(h, &token); });

  // The deferral keeps the runtime waiting while the page window's view is created asynchronously
  // by makeView.
  handing<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>(
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        ICoreWebView2Deferral* deferral = nullptr;
        if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;
        HWND page = environment ? newWindow(pageClass) : nullptr;
        if (!page) {
          deferral->Complete();  // done, without a new window
          deferral->Release();
          return S_OK;
        }
        ShowWindow(page, SW_SHOW);
        // The args object is kept alive until the ready lambda, which releases it along with the
        // deferral, whether or not the view was made.
        args->AddRef();
        makeView(page, [args, deferral](ICoreWebView2* fresh) {
          // When no view was made, the request is completed without a new window, as in the early
          // case above.
          if (fresh) args->put_NewWindow(fresh);
          deferral->Complete();
          deferral->Release();
          args->Release();
        });
        return S_OK;
      },
      [&](auto* h) { return view->add_NewWindowRequested(h, &token); });

  // When the page asks to close, its window is destroyed. For the main window, that posts the quit
  // message in mainProc.
  handing<ICoreWebView2*, IUnknown*>(
      [w](ICoreWebView2*, IUnknown*) -> HRESULT {
        DestroyWindow(w);
        return S_OK;
      },
      [&](auto* h) { return view->add_WindowCloseRequested(h, &token); });

  // When a web view process fails, the view reloads its page.
  handing<ICoreWebView2*, IUnknown*>(
      [](ICoreWebView2* sender, IUnknown*) -> HRESULT {
        sender->Reload();
        return S_OK;
      },
      [&](auto* h) { return view->add_ProcessFailed(h, &token); });
}

// The bridge: "drag" lets the system move the window with the mouse as if its caption were held;
// "zoom" maximises or restores it.
void bridge(ICoreWebView2* view, HWND w) {
  EventRegistrationToken token;
  handing<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>(
      [w](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        LPWSTR text = nullptr;
        // Messages that are not strings, or that cannot be read, are ignored.
        if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
        std::wstring said = text;
        CoTaskMemFree(text);
        if (said == L"drag") {
          POINT pt;
          GetCursorPos(&pt);
          // Capture is released, and then a left-button-down on the caption is posted at the
          // cursor's screen position. This makes the system start its move loop as though the
          // missing caption had been pressed.
          ReleaseCapture();
          PostMessageW(w, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
        } else if (said == L"zoom") {
          ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_SHOWMAXIMIZED);
        }
        return S_OK;
      },
      [&](auto* h) { return view->add_WebMessageReceived(h, &token); });

  // The main view stays on the sidecar's address; other web pages open in page windows.
  handing<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>(
      [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        LPWSTR uri = nullptr;
        // Only the main view gets this filter, because bridge is called for it alone.
        if (FAILED(args->get_Uri(&uri)) || !uri) return S_OK;
        std::string u = narrow(uri);
        CoTaskMemFree(uri);
        // Navigations that staysInMain rejects are cancelled. Only those that opensAsPage accepts
        // are sent to a new page window through postPage, and the rest are dropped.
        if (staysInMain(narrow(mainAddress), u)) return S_OK;
        args->put_Cancel(TRUE);
        if (opensAsPage(u)) postPage(u);
        return S_OK;
      },
      [&](auto* h) { return view->add_NavigationStarting(h, &token); });
}

// common is the handling both window procedures share, through the window's view when it has one.
void common(HWND w, UINT msg, LPARAM lp) {
  // c is null before the view is ready, so early messages reach only DefWindowProcW.
  ICoreWebView2Controller* c = controllerOf(w);
  switch (msg) {
    case WM_MOVE:
    case WM_MOVING:
      if (c) c->NotifyParentWindowPositionChanged();
      break;
    case WM_SIZE:
      if (c) fitView(w, c);
      break;
    case WM_SETFOCUS:
      if (c) c->MoveFocus(moveFocusProgrammatic);
      break;
    // For WM_DPICHANGED, lParam is the rectangle the system suggests for the new DPI. Applying it
    // keeps the window's apparent size when it crosses to a monitor with another scale.
    case WM_DPICHANGED: {
      auto* r = reinterpret_cast<RECT*>(lp);
      SetWindowPos(w, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
  }
}

// handOverIn shows a path sent by a second start in the main view, without reloading the page.
void handOverIn(HWND w, const COPYDATASTRUCT* data) {
  // The data has no terminator, so its length comes from cbData: 10 bytes gives 5 wide characters.
  std::wstring wide(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
  ICoreWebView2Controller* c = controllerOf(w);
  if (!c) return;
  ICoreWebView2* view = nullptr;
  if (FAILED(c->get_CoreWebView2(&view)) || !view) return;
  // handOverScript turns the path into a script that runs in the current page, so the page is not
  // navigated. The script's result is not awaited.
  view->ExecuteScript(widen(handOverScript(narrow(wide))).c_str(), nullptr);
  view->Release();
}

LRESULT CALLBACK mainProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      // Posting the quit message ends showWindows' message loop, so closing the main window ends
      // the shell's windows.
      PostQuitMessage(0);
      break;
    case WM_COPYDATA:
      handOverIn(w, reinterpret_cast<const COPYDATASTRUCT*>(lp));
      // Returning TRUE tells the sending process, waiting in SendMessageW, that the data was
      // handled.
      return TRUE;
    case WM_NCCALCSIZE:
      // When wp is nonzero, rgrc[0] is the proposed window rectangle. Whatever is left in it
      // becomes the client area, and returning 0 accepts it.
      if (wp) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
        if (IsZoomed(w)) {
          // Maximised, the window covers the monitor's work area, never the taskbar.
          MONITORINFO mi{sizeof mi, {}, {}, 0};
          GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi);
          p->rgrc[0] = mi.rcWork;
        } else {
          // No caption: the frame stays only as the resizing border, sized for this window's DPI.
          UINT dpi = GetDpiForWindow(w);
          // If both metrics were 4, the client area would be 8 pixels in from the left, right and
          // bottom edges.
          int b = GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
          // The top edge is left untouched, so the client area reaches the top and no caption
          // strip remains.
          p->rgrc[0].left += b;
          p->rgrc[0].right -= b;
          p->rgrc[0].bottom -= b;
        }
        return 0;
      }
      break;
    case openPageMessage:
      // Ownership of the string allocated by postPage is taken back here.
      openPage(std::unique_ptr<std::wstring>(reinterpret_cast<std::wstring*>(lp)));
      return 0;
  }
  // Messages handled above, except those that returned, still pass through common and
  // DefWindowProcW.
  common(w, msg, lp);
  return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK pageProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // On destruction, the page window's controller references are released, and its entries leave
  // the table before common runs.
  if (msg == WM_DESTROY) {
    for (auto it = views.begin(); it != views.end();) {
      if (it->first == w) {
        it->second->Release();
        it = views.erase(it);
      } else {
        ++it;
      }
    }
  }
  common(w, msg, lp);
  return DefWindowProcW(w, msg, wp, lp);
}

void registerClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = proc;
  c.hInstance = instance;
  // The icon is resource 1 of the executable.
  c.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  c.lpszClassName = name;
  RegisterClassExW(&c);
}

// The HRESULT is passed as a system code. When FormatMessageW has no text for it, it reads as
// "error N" with the unsigned value.
std::unexpected<std::string> failure(HRESULT hr) { return std::unexpected(systemText(DWORD(hr))); }

}  // namespace

// The string travels with the message. If posting fails, it is deleted here; otherwise openPage
// frees it.
void postPage(const std::string& url) {
  HWND w = mainWindow.load();
  if (!w) return;
  auto* owned = new std::wstring(widen(url));
  if (!PostMessageW(w, openPageMessage, 0, reinterpret_cast<LPARAM>(owned))) delete owned;
}

bool handOver(const std::string& path) {
  // Any window of the main class in this session, meaning a shell already running, receives the
  // path. false means no such window was found.
  HWND w = FindWindowW(mainClass, nullptr);
  if (!w) return false;
  std::wstring wide = widen(path);
  COPYDATASTRUCT data{0, DWORD(wide.size() * sizeof(wchar_t)), wide.data()};
  // SendMessageW waits until the main window has handled the message, so wide stays valid for as
  // long as the system needs it.
  SendMessageW(w, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  SetForegroundWindow(w);
  return true;
}

std::expected<void, std::string> showWindows(const std::string& address, const std::string& path) {
  // DPI awareness is set before any window exists, so every window gets per-monitor scaling.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  instance = GetModuleHandleW(nullptr);
  if (!instance) return std::unexpected(systemText(GetLastError()));
  registerClass(mainClass, mainProc);
  registerClass(pageClass, pageProc);
  mainAddress = widen(address);

  HMODULE loader = LoadLibraryW(L"WebView2Loader.dll");
  if (!loader) return std::unexpected(systemText(GetLastError()));
  auto create = reinterpret_cast<createEnvironmentFn>(
      reinterpret_cast<void*>(GetProcAddress(loader, createEnvironmentName)));
  if (!create) return std::unexpected(systemText(GetLastError()));

  bool done = false;
  HRESULT result = S_OK;
  // opts starts with one reference, owned here and released right after the create call.
  auto* opts = new options;
  HRESULT hr = handing<HRESULT, ICoreWebView2Environment*>(
      [&](HRESULT r, ICoreWebView2Environment* env) -> HRESULT {
        result = r;
        if (SUCCEEDED(r) && env) {
          env->AddRef();
          environment = env;
        }
        done = true;
        return S_OK;
      },
      [&](auto* h) { return create(nullptr, nullptr, opts, h); });
  opts->Release();
  if (FAILED(hr)) return failure(hr);
  // pump waits here, dispatching messages, until the environment callback sets done.
  if (!pump([&] { return done; })) return std::unexpected("quit before the web view environment was made");
  // If the runtime reports success but gives no environment, the error is E_FAIL.
  if (FAILED(result) || !environment) return failure(FAILED(result) ? result : E_FAIL);

  HWND w = newWindow(mainClass);
  if (!w) return std::unexpected(systemText(GetLastError()));
  mainWindow = w;
  // SWP_FRAMECHANGED forces a WM_NCCALCSIZE, so the captionless frame takes effect before the
  // window is shown.
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);

  ICoreWebView2* view = nullptr;
  done = false;
  // The callback adds a reference to the view because makeView releases its own when the callback
  // returns.
  makeView(w, [&](ICoreWebView2* v) {
    if (v) {
      v->AddRef();
      view = v;
    }
    done = true;
  });
  if (!pump([&] { return done; })) return std::unexpected("quit before the web view was made");
  if (!view) return failure(E_FAIL);

  ICoreWebView2Settings* settings = nullptr;
  if (SUCCEEDED(view->get_Settings(&settings)) && settings) {
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_AreDevToolsEnabled(TRUE);
    settings->Release();
  }
  // Only the main view gets the bridge and the navigation filter. Page views have just the common
  // handlers.
  bridge(view, w);
  // The path is appended to the address as given, with no separator added.
  hr = view->Navigate(widen(address + path).c_str());
  view->Release();
  if (FAILED(hr)) return failure(hr);
  // After maximising, the view is fitted again and given focus.
  ShowWindow(w, SW_SHOWMAXIMIZED);
  if (auto* c = controllerOf(w)) {
    fitView(w, c);
    c->MoveFocus(moveFocusProgrammatic);
  }

  MSG msg;
  // This is the shell's message loop. It runs until the quit message posted when the main window
  // is destroyed.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Once mainWindow is cleared, postPage does nothing.
  mainWindow = nullptr;
  // This releases every controller still in the table: the main view's and those of any page
  // windows still open.
  for (auto& [h, c] : views) c->Release();
  views.clear();
  return {};
}

}  // namespace vasp
