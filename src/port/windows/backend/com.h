// COM at the WebView2 boundary without WRL (mingw-w64 has none): a reference-holding pointer,
// IUnknown for the objects made here, completion and event handlers made from functions, and the
// engine's CoTaskMem strings.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "port/windows/services/win32_text.h"

namespace qm::shell::windows_desktop {

// Holds one reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ComPtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    // Takes over the caller's reference.
    static ComPtr adopt(T* object) {
        ComPtr held;
        held.object_ = object;
        return held;
    }
    ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
    ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ComPtr() { reset(); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // For out parameters: releases what it holds and hands out its slot.
    T** put() {
        reset();
        return &object_;
    }
    void reset() {
        if (object_) std::exchange(object_, nullptr)->Release();
    }
    // The same object through another of its interfaces; empty when it has none.
    template <class U>
    ComPtr<U> query(REFIID iid) const {
        ComPtr<U> other;
        if (object_) object_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* object_ = nullptr;
};

// IUnknown of a COM object made here, written once: it implements Interfaces (the first one also
// stands for IUnknown), counts its references, starting with its maker's (ComPtr::adopt), and
// deletes itself at the last Release. find() names the interface an IID asks for.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? static_cast<IUnknown*>(static_cast<First*>(this)) : find(iid);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    // The object as the interface iid (other than IUnknown), or nullptr when it has none.
    virtual void* find(REFIID iid) = 0;

private:
    std::atomic<ULONG> references_{1};
};

// A completion or event handler of the interface I whose Invoke calls a function. forget()
// drops the function: a handler the engine still holds then does nothing.
template <class I, class... Args>
class Handler final : public ComObject<I> {
public:
    Handler(REFIID iid, std::function<HRESULT(Args...)> call) : iid_(iid), call_(std::move(call)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        if (!call_) return S_OK;
        auto call = call_;   // the function may forget itself while it runs
        return call(args...);
    }
    void forget() { call_ = nullptr; }

private:
    void* find(REFIID iid) override { return IsEqualIID(iid, iid_) ? static_cast<I*>(this) : nullptr; }

    IID iid_;
    std::function<HRESULT(Args...)> call_;
};

template <class I, class Method>
struct HandlerOf;
template <class I, class... Args>
struct HandlerOf<I, HRESULT (STDMETHODCALLTYPE I::*)(Args...)> {
    using type = Handler<I, Args...>;
};
template <class I>
using HandlerFor = typename HandlerOf<I, decltype(&I::Invoke)>::type;

// A handler of the interface I (its IID beside it) from a function with Invoke's parameters.
template <class I, class F>
ComPtr<I> make_handler(REFIID iid, F&& call) {
    return ComPtr<I>::adopt(new HandlerFor<I>(iid, std::forward<F>(call)));
}
#define QM_HANDLER(Interface, ...) ::qm::shell::windows_desktop::make_handler<Interface>(IID_##Interface, __VA_ARGS__)

// A string the engine allocated (CoTaskMemAlloc), as UTF-8; the engine's string is freed.
inline std::string take_string(LPWSTR text) {
    std::string utf8 = text ? platform::windows_desktop::narrow(text) : std::string();
    CoTaskMemFree(text);
    return utf8;
}

// A string read through a getter of the engine ("" when the getter fails).
template <class Getter>
std::string read_string(Getter&& get) {
    LPWSTR text = nullptr;
    if (FAILED(get(&text))) {
        CoTaskMemFree(text);
        return {};
    }
    return take_string(text);
}

// A copy the engine may free (CoTaskMemFree): out strings of objects the engine reads.
inline LPWSTR co_string(const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

}  // namespace qm::shell::windows_desktop
