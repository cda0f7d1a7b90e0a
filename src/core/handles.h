#pragma once
// Owners for the system's handles: each closes what it holds when it goes out
// of scope, moves but never copies. One owner per kind of handle:
//
//   kernel_handle   files, processes, threads, events, mutexes (CloseHandle)
//   find_handle     directory searches (FindClose)
//   library_handle  loaded libraries (FreeLibrary)
//   gdi_handle<T>   fonts, brushes, bitmaps, regions (DeleteObject)
//   internet_handle WinINet sessions and requests (InternetCloseHandle)
//   internet_session, internet_request  a session shared by its requests
//   bcrypt_algorithm, bcrypt_key  CNG providers and keys
//   com_ptr<T>      COM interfaces (Release)
#include <memory>
#include <utility>

#include <windows.h>
#include <bcrypt.h>
#include <wininet.h>

namespace handle_detail {

// A handle value of Traits::type, closed by Traits::close. Both null and
// INVALID_HANDLE_VALUE count as "nothing": CreateFile gives the one for a
// failure, CreateProcess, CreateEvent and friends the other.
template <typename Traits>
class owner {
public:
    using type = typename Traits::type;
    owner() = default;
    explicit owner(type h) : h_(h) {}
    owner(const owner&) = delete;
    owner& operator=(const owner&) = delete;
    owner(owner&& o) noexcept : h_(o.release()) {}
    owner& operator=(owner&& o) noexcept
    {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~owner() { reset(); }

    type get() const { return h_; }
    explicit operator bool() const { return held(h_); }
    // Gives the handle up without closing it.
    type release() { return std::exchange(h_, type{}); }
    // Closes what is held and takes h.
    void reset(type h = type{})
    {
        if (held(h_)) Traits::close(h_);
        h_ = h;
    }

private:
    static bool held(type h) { return h != type{} && h != reinterpret_cast<type>(INVALID_HANDLE_VALUE); }
    type h_{};
};

struct kernel_traits { using type = HANDLE; static void close(HANDLE h) { CloseHandle(h); } };
struct find_traits { using type = HANDLE; static void close(HANDLE h) { FindClose(h); } };
struct library_traits { using type = HMODULE; static void close(HMODULE m) { FreeLibrary(m); } };
struct internet_traits { using type = HINTERNET; static void close(HINTERNET h) { InternetCloseHandle(h); } };
template <typename T>
struct gdi_traits { using type = T; static void close(T o) { DeleteObject(o); } };
struct bcrypt_algorithm_traits {
    using type = BCRYPT_ALG_HANDLE;
    static void close(BCRYPT_ALG_HANDLE h) { BCryptCloseAlgorithmProvider(h, 0); }
};
struct bcrypt_key_traits { using type = BCRYPT_KEY_HANDLE; static void close(BCRYPT_KEY_HANDLE k) { BCryptDestroyKey(k); } };

} // namespace handle_detail

using kernel_handle = handle_detail::owner<handle_detail::kernel_traits>;
using find_handle = handle_detail::owner<handle_detail::find_traits>;
using library_handle = handle_detail::owner<handle_detail::library_traits>;
using internet_handle = handle_detail::owner<handle_detail::internet_traits>;
template <typename T>
using gdi_handle = handle_detail::owner<handle_detail::gdi_traits<T>>;

// A WinINet session shared by the requests made in it, and a request that
// holds its session. The request is closed first and the session only once
// the last request made in it has gone: a request given up on is closed
// later by the thread still blocked in it, and were its session closed by
// then, that close would name a handle whose slot Wine may already have
// given to the next download.
using internet_session = std::shared_ptr<const internet_handle>;
struct internet_request {
    internet_session session;  // declared first: released after the request
    internet_handle request;
};
using bcrypt_algorithm = handle_detail::owner<handle_detail::bcrypt_algorithm_traits>;
using bcrypt_key = handle_detail::owner<handle_detail::bcrypt_key_traits>;

// A COM interface pointer: one reference, released on reset and destruction.
template <typename T>
class com_ptr {
public:
    com_ptr() = default;
    explicit com_ptr(T* p) : p_(p) {}  // takes over a reference the caller holds
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    com_ptr(com_ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    com_ptr& operator=(com_ptr&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~com_ptr() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset()
    {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // For creation functions that write an interface pointer: releases what is
    // held and returns where the new one goes.
    T** put()
    {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};
