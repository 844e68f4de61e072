// COM plumbing for the WebView2 glue without MSVC's WRL: an owning interface pointer and handler objects
// made from lambdas.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace solmarek::windows_host {

// Holds one reference to a COM object and releases it when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a pointer that already carries a reference (as an out-parameter returns it).
  static ComPtr adopt(T* raw) {
    ComPtr p;
    p.ptr_ = raw;
    return p;
  }
  // Adds a reference of its own to a borrowed pointer.
  static ComPtr share(T* raw) {
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() {
    if (ptr_) ptr_->Release();
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: drops what is held and returns the slot to fill.
  T** put() {
    *this = nullptr;
    return &ptr_;
  }
  // QueryInterface for another interface of the same object; empty when it has none.
  template <typename U>
  ComPtr<U> query(REFIID iid) const {
    ComPtr<U> out;
    if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* ptr_ = nullptr;
};

namespace detail {

// One handler object: IUnknown with a reference count, and Invoke forwarding to a function.
template <typename Interface, const IID* Iid, typename Method = decltype(&Interface::Invoke)>
class Handler;

template <typename Interface, const IID* Iid, typename C, typename... Args>
class Handler<Interface, Iid, HRESULT (STDMETHODCALLTYPE C::*)(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;
  explicit Handler(Function fn) : fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == IID_IUnknown || riid == *Iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // COM objects end themselves when their last reference goes.
    if (left == 0) std::unique_ptr<Handler> last(this);
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  Function fn_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace detail

// A handler object of `Interface` whose Invoke calls `fn`; the caller owns the first reference.
template <typename Interface, const IID* Iid, typename F>
ComPtr<Interface> make_handler(F&& fn) {
  auto handler = std::make_unique<detail::Handler<Interface, Iid>>(std::forward<F>(fn));
  return ComPtr<Interface>::adopt(handler.release());
}

}  // namespace solmarek::windows_host
