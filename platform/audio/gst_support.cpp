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
        // MIDI files are played by the synthesizer directly (midi.cpp); the
        // system's MIDI parser is never picked for a file.
        if (ok) {
            for (const char* name : {"midiparse", "fluiddec"}) {
                if (GstPluginFeature* f = gst_registry_lookup_feature(gst_registry_get(), name)) {
                    gst_plugin_feature_set_rank(f, GST_RANK_NONE);
                    gst_object_unref(f);
                }
            }
        }
    });
    return ok;
}

}  // namespace plat::audio
