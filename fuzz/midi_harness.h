// What the MIDI fuzz target does with one input, shared with the test that
// replays the corpus: the check every MIDI file passes before the player sees
// it, and for what passes, the synthesizer library's own file loader and
// player over a second or two of sound (no soundfont: the notes are silent,
// every event is still parsed and played).
#pragma once

#include <fluidsynth.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "platform/audio/midi_check.h"

namespace fuzzharness {

inline void QuietLog(int, const char*, void*) {}

// True when the input passed the check (and was played).
inline bool RunMidi(const uint8_t* data, size_t size) {
    if (!plat::audio::MidiFileIsWhole(data, size)) return false;
    static fluid_synth_t* synth = [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, QuietLog, nullptr);
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", 22050);
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        return new_fluid_synth(settings);
    }();
    fluid_player_t* player = new_fluid_player(synth);
    if (fluid_player_add_mem(player, data, size) == FLUID_OK && fluid_player_play(player) == FLUID_OK) {
        float block[2 * 1024];
        for (int i = 0; i < 40 && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING; i++)
            fluid_synth_write_float(synth, 1024, block, 0, 2, block, 1, 2);
    }
    fluid_player_stop(player);
    delete_fluid_player(player);
    fluid_synth_system_reset(synth);
    return true;
}

}  // namespace fuzzharness
