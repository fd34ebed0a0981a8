#include "platform/audio/gst_support.h"

#include <gst/gst.h>

#include <mutex>

namespace plat::audio {

bool EnsureGstreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (err) g_error_free(err);
    });
    return ok;
}

}  // namespace plat::audio
