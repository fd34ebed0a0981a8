// Letting go of big blocks of memory without waiting for their pages to be
// unmapped: a thread of its own destroys what it is handed.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

namespace plat {

// Blocks smaller than this are freed where they are let go: handing them
// over costs more than unmapping them.
constexpr size_t kDisposeInBackgroundBytes = (size_t)256 << 10;

// Something whose destruction may take a while.
struct Disposable {
    virtual ~Disposable() = default;
};

// Destroys `d` on the disposing thread, in the order handed over, or here
// when that thread cannot run (none could be started, or this is a child
// process after fork, where it did not come along).
void DisposeInBackground(std::unique_ptr<Disposable> d);

// Until everything handed to the disposing thread so far is destroyed.
void WaitForDisposals();

// `value` destroyed by DisposeInBackground; destroyed here when memory for
// handing it over is short.
template <class T>
void DisposeInBackground(T value) {
    struct Held final : Disposable {
        explicit Held(T&& v) : value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Disposable> d;
    try {
        d = std::make_unique<Held>(std::move(value));
    } catch (const std::bad_alloc&) {
        return;  // `value` goes with the caller's object
    }
    DisposeInBackground(std::move(d));
}

}  // namespace plat
