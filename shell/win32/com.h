#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "shell/win32/guard_win32.h"

namespace perch::win32 {

// Owns one reference to a COM object.
template <typename T>
class Com {
public:
    Com() = default;
    explicit Com(T* adopted) : pointer_(adopted) {}
    Com(const Com& other) : pointer_(other.pointer_) {
        if (pointer_ != nullptr) pointer_->AddRef();
    }
    Com(Com&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~Com() {
        if (pointer_ != nullptr) pointer_->Release();
    }

    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    // For out-parameters: releases what is held and hands out the slot.
    T** put() {
        *this = Com();
        return &pointer_;
    }

    // Another interface of the same object; empty when it has none (an older runtime).
    template <typename U>
    Com<U> as(const IID& iid) const {
        Com<U> other;
        if (pointer_ != nullptr) pointer_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* pointer_ = nullptr;
};

// COM interfaces have no virtual destructor: our objects are only ever deleted
// by their own Release, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for a COM class of our own that
// implements `Interface` (GCC attaches no uuids to interfaces, so the IID is given).
template <typename Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) {}
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    const IID& iid_;
    std::atomic<ULONG> references_{1};
};

// A completion or event handler whose Invoke calls a function. Created with one
// reference, which the Com that `make` returns owns.
template <typename Interface, typename... Args>
class Handler final : public ComObject<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    static Com<Interface> make(const IID& iid, Function function) {
        return Com<Interface>(new Handler(iid, std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        return guarded("a web engine handler", [&] { return function_(args...); }, E_UNEXPECTED);
    }

private:
    Handler(const IID& iid, Function function) : ComObject<Interface>(iid), function_(std::move(function)) {}
    Function function_;
};

#pragma GCC diagnostic pop

}  // namespace perch::win32
