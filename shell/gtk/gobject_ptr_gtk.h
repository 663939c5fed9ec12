#pragma once

#include <glib-object.h>

#include <utility>

namespace perch::gtk {

// One reference to a GObject (or anything derived from it, WebKit's objects
// included), given back exactly once when the holder goes.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Takes a new reference to an object someone else owns.
    static GObjectPtr add_ref(T* object) {
        if (object != nullptr) g_object_ref(object);
        return GObjectPtr(object);
    }

    GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Hands the reference to the caller, who must give it back.
    T* release() { return std::exchange(object_, nullptr); }
    void reset() {
        if (T* object = std::exchange(object_, nullptr)) g_object_unref(object);
    }

private:
    explicit GObjectPtr(T* object) : object_(object) {}
    T* object_ = nullptr;
};

// Memory GLib allocated (a `gchar*` result), freed with g_free when the holder goes.
class OwnedText {
public:
    OwnedText() = default;
    explicit OwnedText(gchar* text) : text_(text) {}
    OwnedText(OwnedText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    OwnedText& operator=(OwnedText&& other) noexcept {
        if (this != &other) {
            g_free(text_);
            text_ = std::exchange(other.text_, nullptr);
        }
        return *this;
    }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { g_free(text_); }

    const gchar* get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    // For a `gchar**` out-parameter: frees what was held, then lets the call fill it.
    gchar** out() {
        g_free(std::exchange(text_, nullptr));
        return &text_;
    }

private:
    gchar* text_ = nullptr;
};

// A GError a GLib call reported, freed when the holder goes.
class OwnedError {
public:
    OwnedError() = default;
    OwnedError(OwnedError&& other) noexcept : error_(std::exchange(other.error_, nullptr)) {}
    OwnedError& operator=(OwnedError&& other) noexcept {
        if (this != &other) {
            g_clear_error(&error_);
            error_ = std::exchange(other.error_, nullptr);
        }
        return *this;
    }
    OwnedError(const OwnedError&) = delete;
    OwnedError& operator=(const OwnedError&) = delete;
    ~OwnedError() { g_clear_error(&error_); }

    const GError* get() const { return error_; }
    explicit operator bool() const { return error_ != nullptr; }
    // The error's message; empty when there is none.
    const char* message() const { return error_ != nullptr && error_->message != nullptr ? error_->message : ""; }
    // For a `GError**` out-parameter: GLib requires it to point at nullptr, so what was held goes first.
    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }

private:
    GError* error_ = nullptr;
};

}  // namespace perch::gtk
