// GStreamer start-up for the sound part of the platform layer.
#pragma once

namespace plat::audio {

// Initialises GStreamer once per process; false when it cannot start.
bool EnsureGstreamer();

}  // namespace plat::audio
