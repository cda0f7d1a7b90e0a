#pragma once
// Owners for the system's handles: each closes what it holds when it goes out
// of scope, moves but never copies. One owner per kind of handle:
//
//   kernel_handle   files, processes, threads, events, mutexes (CloseHandle)
//   find_handle     directory searches (FindClose)
//   library_handle  loaded libraries (FreeLibrary)
//   gdi_handle<T>   fonts, brushes, bitmaps, regions (DeleteObject)
//   com_ptr<T>      COM interfaces (Release)
#include <utility>

#include <windows.h>

namespace handle_detail {

// A handle value with its "nothing" value and its closing function.
template <typename T, T Empty, typename Close>
class owner {
public:
    owner() = default;
    explicit owner(T h) : h_(h) {}
    owner(const owner&) = delete;
    owner& operator=(const owner&) = delete;
    owner(owner&& o) noexcept : h_(o.release()) {}
    owner& operator=(owner&& o) noexcept
    {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~owner() { reset(); }

    T get() const { return h_; }
    explicit operator bool() const { return h_ != Empty && h_ != T{}; }
    // Gives the handle up without closing it.
    T release() { return std::exchange(h_, Empty); }
    // Closes what is held and takes h.
    void reset(T h = Empty)
    {
        if (h_ != Empty && h_ != T{}) Close{}(h_);
        h_ = h;
    }

private:
    T h_ = Empty;
};

struct close_kernel { void operator()(HANDLE h) const { CloseHandle(h); } };
struct close_find { void operator()(HANDLE h) const { FindClose(h); } };
struct close_library { void operator()(HMODULE m) const { FreeLibrary(m); } };
struct delete_gdi { void operator()(HGDIOBJ o) const { DeleteObject(o); } };

} // namespace handle_detail

// Kernel objects. Both null and INVALID_HANDLE_VALUE count as "nothing", since
// CreateFile gives the one and CreateProcess, CreateEvent and friends the other.
using kernel_handle = handle_detail::owner<HANDLE, INVALID_HANDLE_VALUE, handle_detail::close_kernel>;
using find_handle = handle_detail::owner<HANDLE, INVALID_HANDLE_VALUE, handle_detail::close_find>;
using library_handle = handle_detail::owner<HMODULE, nullptr, handle_detail::close_library>;
template <typename T>
using gdi_handle = handle_detail::owner<T, nullptr, handle_detail::delete_gdi>;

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
