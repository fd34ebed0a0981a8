// Large whole-surface passes split into bands of rows that a few threads of
// the drawing layer work on at once. The calling thread takes bands too and
// returns only when every band is done, so a drawing call that uses the
// bands is as complete on return as one that works alone; the helpers never
// draw outside such a call. The bands of one call must not depend on each
// other (each row is read and written by its own band only), which keeps the
// result the same however the rows are shared out.
#pragma once

#include <cstddef>
#include <type_traits>

namespace plat::gdi {

// Passes smaller than this run on the calling thread alone.
inline constexpr size_t kBandMinBytes = (size_t)512 << 10;

// Calls fn(ctx, y0, y1) for bands [y0, y1) covering [0, rows) exactly once
// each, on the calling thread and the layer's helper threads. A call made
// while another is running (from another thread, or from inside a band)
// runs on its own thread alone.
void RunRowBands(int rows, void (*fn)(void* ctx, int y0, int y1), void* ctx);

// The number of threads that work on a banded pass (1 without helpers).
int BandThreads();

// fn(y0, y1) over [0, rows): in bands when the pass moves at least
// kBandMinBytes, otherwise as one call fn(0, rows).
template <class F>
void ForRowBands(int rows, size_t bytes, F&& fn) {
    if (rows <= 0) return;
    if (rows < 2 || bytes < kBandMinBytes) {
        fn(0, rows);
        return;
    }
    RunRowBands(
        rows, [](void* c, int y0, int y1) { (*static_cast<std::remove_reference_t<F>*>(c))(y0, y1); }, (void*)&fn);
}

}  // namespace plat::gdi
