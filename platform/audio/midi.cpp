// MIDI files played by the synthesizer library directly: its own standard
// MIDI file player drives one synthesizer that stays loaded (with its
// soundfont) for the life of the process, so a piece change loads nothing.
// The synthesized sound is pushed into a GStreamer pipeline (appsrc, then the
// same gain and output elements as every other device), so volume, panning,
// the end-of-piece notification and the choice of output are those of the
// other files.
//
// No parser sees a file before MidiFileIsWhole (midi_check.cpp) has walked
// every chunk and every event of it within its bounds.
#include <fluidsynth.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/audio_internal.h"

namespace plat::audio {

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 1024;            // frames per buffer pushed
constexpr int kTailFrames = kRate / 2;  // after the last event: the notes' release

const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",
};

// The one synthesizer, made at the first MIDI file and kept.
struct Synth {
    std::mutex m;  // who uses it: one device at a time
    bool tried = false;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool inUse = false;
};

Synth& S() {
    static Synth* s = new Synth;  // lives as long as the process
    return *s;
}

void Quiet(int, const char*, void*) {}

// With S().m held: the synthesizer with a soundfont loaded, or false.
bool LoadSynthLocked() {
    Synth& s = S();
    if (s.tried) return s.synth != nullptr;
    s.tried = true;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, Quiet, nullptr);
    s.settings = new_fluid_settings();
    if (!s.settings) return false;
    fluid_settings_setnum(s.settings, "synth.sample-rate", kRate);
    fluid_settings_setstr(s.settings, "player.timing-source", "sample");
    fluid_settings_setint(s.settings, "synth.lock-memory", 0);
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) return false;
    for (const char* path : kSoundFonts) {
        if (access(path, R_OK) == 0 && fluid_synth_sfload(s.synth, path, 1) != FLUID_FAILED) return true;
    }
    delete_fluid_synth(s.synth);
    s.synth = nullptr;
    return false;
}

}  // namespace

struct MidiSource::Player {
    fluid_player_t* player = nullptr;
    std::thread thread;
    std::atomic<bool> stop{false};
};

MidiSource::MidiSource() = default;

MidiSource::~MidiSource() { Close(); }

MCIERROR MidiSource::Open(std::vector<uint8_t> file) {
    if (!MidiFileIsWhole(file.data(), file.size())) return MCIERR_INVALID_FILE;
    Synth& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    if (!LoadSynthLocked()) return MCIERR_CANNOT_LOAD_DRIVER;
    if (s.inUse) return MCIERR_HARDWARE;  // one sequencer at a time
    fluid_synth_system_reset(s.synth);
    player_ = std::make_unique<Player>();
    player_->player = new_fluid_player(s.synth);
    if (!player_->player || fluid_player_add_mem(player_->player, file.data(), file.size()) != FLUID_OK) {
        if (player_->player) delete_fluid_player(player_->player);
        player_.reset();
        return MCIERR_INVALID_FILE;
    }
    s.inUse = true;
    return 0;
}

GstElement* MidiSource::MakeElement() {
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    if (!src) return nullptr;
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "F32LE", "rate", G_TYPE_INT, kRate,
                                        "channels", G_TYPE_INT, 2, "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 (guint64)(kRate / 4 * 2 * sizeof(float)), nullptr);
    gst_caps_unref(caps);
    return src;
}

void MidiSource::Start(GstElement* appsrc) {
    if (!player_ || player_->thread.joinable()) return;
    fluid_player_play(player_->player);
    Player* p = player_.get();
    fluid_synth_t* synth = S().synth;
    gst_object_ref(appsrc);
    p->thread = std::thread([p, synth, appsrc] {
        uint64_t frames = 0;
        int tail = 0;
        float block[kBlock * 2];
        while (!p->stop.load()) {
            fluid_synth_write_float(synth, kBlock, block, 0, 2, block, 1, 2);
            GstBuffer* b = gst_buffer_new_memdup(block, sizeof block);
            GST_BUFFER_PTS(b) = gst_util_uint64_scale(frames, GST_SECOND, kRate);
            GST_BUFFER_DURATION(b) = gst_util_uint64_scale(kBlock, GST_SECOND, kRate);
            frames += kBlock;
            if (gst_app_src_push_buffer(GST_APP_SRC(appsrc), b) != GST_FLOW_OK) break;
            // The player itself reports the end seconds after the last event;
            // the piece ends with its last tick and the release after it.
            int total = fluid_player_get_total_ticks(p->player);
            bool over = fluid_player_get_status(p->player) == FLUID_PLAYER_DONE ||
                        (total > 0 && fluid_player_get_current_tick(p->player) >= total);
            if (over && (tail += kBlock) >= kTailFrames) {
                gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
                break;
            }
        }
        gst_object_unref(appsrc);
    });
}

void MidiSource::RequestStop() {
    if (player_) player_->stop = true;
}

void MidiSource::Close() {
    if (!player_) return;
    player_->stop = true;
    if (player_->thread.joinable()) player_->thread.join();
    Synth& s = S();
    std::lock_guard<std::mutex> lock(s.m);
    fluid_player_stop(player_->player);
    delete_fluid_player(player_->player);
    fluid_synth_system_reset(s.synth);
    player_.reset();
    s.inUse = false;
}

}  // namespace plat::audio
