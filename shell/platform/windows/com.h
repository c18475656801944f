// COM objects the shell hands to WebView2: completion and event handlers around a function, counted
// references and all.
#pragma once

#include <functional>

#include "shell/platform/windows/webview2.h"

namespace vasp {

template <class... Args>
class callback final : public wv2::handler<Args...> {
 public:
  explicit callback(std::function<HRESULT(Args...)> fn) : fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return ULONG(n);
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

 private:
  LONG refs_ = 1;
  std::function<HRESULT(Args...)> fn_;
};

// handing passes a fresh handler to a registration call and drops the shell's own reference after it:
// the runtime keeps what it needs.
template <class... Args, class Fn, class Call>
HRESULT handing(Fn fn, Call call) {
  auto* h = new callback<Args...>(std::function<HRESULT(Args...)>(std::move(fn)));
  HRESULT hr = call(h);
  h->Release();
  return hr;
}

}  // namespace vasp
