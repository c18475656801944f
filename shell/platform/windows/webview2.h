// The few WebView2 interfaces the shell calls, declared from their published shapes: each interface
// lists its methods in the published order, since a COM call goes through the slot of that position.
// Methods the shell never calls keep their slot with a placeholder signature. The loader's entry
// point is resolved from WebView2Loader.dll at run time.
#pragma once

#include <objbase.h>
#include <windows.h>

namespace wv2 {

// The add_ methods fill this token. The shell passes one in but never calls a remove_ method, so
// the value is not kept.
struct EventRegistrationToken {
  __int64 value;
};

// Only the programmatic reason is declared, because it is the one value the shell passes to
// MoveFocus.
enum MoveFocusReason { moveFocusProgrammatic = 0 };

// A slot the shell never calls; on x64 every slot is one pointer whatever its parameters.
#define WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name(void*, void*, void*, void*) = 0

// Only three setters are real here. Their positions after IUnknown's three slots (8th, 10th and
// 16th) decide which runtime method runs, so adding, removing or reordering any line here would
// call the wrong method.
struct ICoreWebView2Settings : IUnknown {
  WV2_UNUSED(get_IsScriptEnabled);
  WV2_UNUSED(put_IsScriptEnabled);
  WV2_UNUSED(get_IsWebMessageEnabled);
  WV2_UNUSED(put_IsWebMessageEnabled);
  WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);
  WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);
  WV2_UNUSED(get_IsStatusBarEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL enabled) = 0;
  WV2_UNUSED(get_AreDevToolsEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  WV2_UNUSED(get_AreDefaultContextMenusEnabled);
  WV2_UNUSED(put_AreDefaultContextMenusEnabled);
  WV2_UNUSED(get_AreHostObjectsAllowed);
  WV2_UNUSED(put_AreHostObjectsAllowed);
  WV2_UNUSED(get_IsZoomControlEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
};

// A deferral lets the new-window handler return before the new view exists. Complete tells the
// runtime that the request is settled.
struct ICoreWebView2Deferral : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

struct ICoreWebView2;

// Only the string form is read. When it fails, the bridge ignores the message. The caller frees
// the string it gets with CoTaskMemFree.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  WV2_UNUSED(get_Source);
  WV2_UNUSED(get_WebMessageAsJson);
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* message) = 0;
};

// get_Uri is the first slot and put_Cancel the sixth. Cancelling stops the navigation in the view
// that raised the event.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  WV2_UNUSED(get_IsUserInitiated);
  WV2_UNUSED(get_IsRedirected);
  WV2_UNUSED(get_RequestHeaders);
  WV2_UNUSED(get_Cancel);
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

// put_NewWindow is the second slot and GetDeferral the seventh. The shell hands the runtime a web
// view of its own page window through put_NewWindow.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  WV2_UNUSED(get_Uri);
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  WV2_UNUSED(get_NewWindow);
  WV2_UNUSED(put_Handled);
  WV2_UNUSED(get_Handled);
  WV2_UNUSED(get_IsUserInitiated);
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// Handlers: objects the shell implements and the runtime calls.
template <class... Args>
struct handler : IUnknown {
  // Each completion or event handler is an IUnknown whose one added slot is Invoke with that
  // event's parameters, so this single template backs every alias below.
  virtual HRESULT STDMETHODCALLTYPE Invoke(Args... args) = 0;
};

// These forward declarations let the handler aliases name these types before their bodies appear
// below.
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
using ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = handler<HRESULT, ICoreWebView2Environment*>;
using ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = handler<HRESULT, ICoreWebView2Controller*>;
using ICoreWebView2WebMessageReceivedEventHandler = handler<ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using ICoreWebView2NavigationStartingEventHandler = handler<ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ICoreWebView2NewWindowRequestedEventHandler = handler<ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using ICoreWebView2DocumentTitleChangedEventHandler = handler<ICoreWebView2*, IUnknown*>;
using ICoreWebView2WindowCloseRequestedEventHandler = handler<ICoreWebView2*, IUnknown*>;
using ICoreWebView2ProcessFailedEventHandler = handler<ICoreWebView2*, IUnknown*>;
using ICoreWebView2ExecuteScriptCompletedHandler = handler<HRESULT, LPCWSTR>;

// The real methods sit at positions fixed by the placeholders between them. For example, Navigate
// is the third slot after IUnknown and add_NavigationStarting the fifth.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  WV2_UNUSED(get_Source);
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  WV2_UNUSED(NavigateToString);
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                           EventRegistrationToken* token) = 0;
  WV2_UNUSED(remove_NavigationStarting);
  WV2_UNUSED(add_ContentLoading);
  WV2_UNUSED(remove_ContentLoading);
  WV2_UNUSED(add_SourceChanged);
  WV2_UNUSED(remove_SourceChanged);
  WV2_UNUSED(add_HistoryChanged);
  WV2_UNUSED(remove_HistoryChanged);
  WV2_UNUSED(add_NavigationCompleted);
  WV2_UNUSED(remove_NavigationCompleted);
  WV2_UNUSED(add_FrameNavigationStarting);
  WV2_UNUSED(remove_FrameNavigationStarting);
  WV2_UNUSED(add_FrameNavigationCompleted);
  WV2_UNUSED(remove_FrameNavigationCompleted);
  WV2_UNUSED(add_ScriptDialogOpening);
  WV2_UNUSED(remove_ScriptDialogOpening);
  WV2_UNUSED(add_PermissionRequested);
  WV2_UNUSED(remove_PermissionRequested);
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                      EventRegistrationToken* token) = 0;
  WV2_UNUSED(remove_ProcessFailed);
  WV2_UNUSED(AddScriptToExecuteOnDocumentCreated);
  WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
  // handOverIn passes nullptr as the handler, since it does not read the script's result.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) = 0;
  WV2_UNUSED(CapturePreview);
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  WV2_UNUSED(PostWebMessageAsJson);
  WV2_UNUSED(PostWebMessageAsString);
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                           EventRegistrationToken* token) = 0;
  WV2_UNUSED(remove_WebMessageReceived);
  WV2_UNUSED(CallDevToolsProtocolMethod);
  WV2_UNUSED(get_BrowserProcessId);
  WV2_UNUSED(get_CanGoBack);
  WV2_UNUSED(get_CanGoForward);
  WV2_UNUSED(GoBack);
  WV2_UNUSED(GoForward);
  WV2_UNUSED(GetDevToolsProtocolEventReceiver);
  WV2_UNUSED(Stop);
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                           EventRegistrationToken* token) = 0;
  WV2_UNUSED(remove_NewWindowRequested);
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                             EventRegistrationToken* token) = 0;
  WV2_UNUSED(remove_DocumentTitleChanged);
  // The title comes back as a CoTaskMemAlloc string, which the title handler frees with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  WV2_UNUSED(AddHostObjectToScript);
  WV2_UNUSED(RemoveHostObjectFromScript);
  WV2_UNUSED(OpenDevToolsWindow);
  WV2_UNUSED(add_ContainsFullScreenElementChanged);
  WV2_UNUSED(remove_ContainsFullScreenElementChanged);
  WV2_UNUSED(get_ContainsFullScreenElement);
  WV2_UNUSED(add_WebResourceRequested);
  WV2_UNUSED(remove_WebResourceRequested);
  WV2_UNUSED(AddWebResourceRequestedFilter);
  WV2_UNUSED(RemoveWebResourceRequestedFilter);
  // This is the last slot the shell calls. Later slots need no declarations, because a slot's
  // position depends only on the slots before it.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                             EventRegistrationToken* token) = 0;
};

// The controller is the part of a web view that the window code drives: its size, its visibility,
// its focus, and access to the web view itself.
struct ICoreWebView2Controller : IUnknown {
  WV2_UNUSED(get_IsVisible);
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  WV2_UNUSED(get_Bounds);
  // The RECT is passed by value. fitView passes the parent's client rectangle, so the view fills
  // the window.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  WV2_UNUSED(get_ZoomFactor);
  WV2_UNUSED(put_ZoomFactor);
  WV2_UNUSED(add_ZoomFactorChanged);
  WV2_UNUSED(remove_ZoomFactorChanged);
  WV2_UNUSED(SetBoundsAndZoomFactor);
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  WV2_UNUSED(add_MoveFocusRequested);
  WV2_UNUSED(remove_MoveFocusRequested);
  WV2_UNUSED(add_GotFocus);
  WV2_UNUSED(remove_GotFocus);
  WV2_UNUSED(add_LostFocus);
  WV2_UNUSED(remove_LostFocus);
  WV2_UNUSED(add_AcceleratorKeyPressed);
  WV2_UNUSED(remove_AcceleratorKeyPressed);
  WV2_UNUSED(get_ParentWindow);
  WV2_UNUSED(put_ParentWindow);
  // common calls this on WM_MOVE and WM_MOVING.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  WV2_UNUSED(Close);
  // makeView releases the pointer it gets here once its ready callback returns.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webView) = 0;
};

// Only the first slot after IUnknown is declared. The controller arrives later, through the
// handler.
struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) = 0;
};

// The environment options, implemented by the shell and read by the runtime, which asks for them by
// this interface's identifier.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // These slots carry real signatures instead of placeholders, because the runtime calls them on
  // the shell's own object.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
constexpr IID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// The loader's entry point, exported by WebView2Loader.dll.
using createEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR browserFolder, PCWSTR userDataFolder,
                                                     ICoreWebView2EnvironmentOptions* options,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* h);
// GetProcAddress looks up this name, and the result is cast to createEnvironmentFn, so that type
// must match the export.
constexpr const char* createEnvironmentName = "CreateCoreWebView2EnvironmentWithOptions";

#undef WV2_UNUSED

}  // namespace wv2
