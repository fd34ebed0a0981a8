// Mixer device 0 over the PulseAudio client library: one destination line,
// the speakers, whose volume control is the volume of the sink this
// program's streams play to (PULSE_SINK when set, else the server's default
// sink), one value per channel. The connection is made at the first open and
// kept; a lost connection is made again on the next call.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/mmsystem.h"

namespace plat {
struct MixerHandle {
    int unused = 0;
};
}  // namespace plat

namespace {

constexpr DWORD kSpeakerLineId = 0xFFFF0000u;
constexpr DWORD kVolumeControlId = 1;
constexpr DWORD kControlMax = 65535;
constexpr int kTimeoutMs = 5000;

plat::MixerHandle g_mixer;

DWORD ToControl(pa_volume_t v) {
    uint64_t c = ((uint64_t)v * kControlMax + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    return (DWORD)std::min<uint64_t>(c, kControlMax);
}

pa_volume_t FromControl(DWORD c) {
    c = std::min<DWORD>(c, kControlMax);
    return (pa_volume_t)(((uint64_t)c * PA_VOLUME_NORM + kControlMax / 2) / kControlMax);
}

std::string SinkName() {
    const char* env = getenv("PULSE_SINK");
    return env && *env ? env : "@DEFAULT_SINK@";
}

struct SinkState {
    bool done = false;
    bool ok = false;
    pa_cvolume volume{};
    std::string description;
};

class Pulse {
public:
    bool Connect() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ConnectLocked();
    }

    bool ReadSink(SinkState* out) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!ConnectLocked()) return false;
        pa_threaded_mainloop_lock(loop_);
        std::string name = SinkName();
        pa_operation* op = pa_context_get_sink_info_by_name(ctx_, name.c_str(), OnSinkInfo, out);
        bool ok = op && Await(op, &out->done);
        pa_threaded_mainloop_unlock(loop_);
        return ok && out->ok && out->volume.channels > 0;
    }

    bool WriteSink(const pa_cvolume& volume) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!ConnectLocked()) return false;
        pa_threaded_mainloop_lock(loop_);
        std::string name = SinkName();
        SinkState result;
        pa_operation* op = pa_context_set_sink_volume_by_name(ctx_, name.c_str(), &volume, OnSuccess, &result);
        bool ok = op && Await(op, &result.done);
        pa_threaded_mainloop_unlock(loop_);
        return ok && result.ok;
    }

private:
    static void OnState(pa_context*, void* loop) { pa_threaded_mainloop_signal((pa_threaded_mainloop*)loop, 0); }

    static void OnSinkInfo(pa_context* /*c*/, const pa_sink_info* info, int eol, void* data) {
        auto* s = static_cast<SinkState*>(data);
        if (info && !s->ok) {
            s->volume = info->volume;
            s->description = info->description ? info->description : "";
            s->ok = true;
        }
        if (eol != 0) s->done = true;
        pa_threaded_mainloop_signal(Self().loop_, 0);
    }

    static void OnSuccess(pa_context*, int success, void* data) {
        auto* s = static_cast<SinkState*>(data);
        s->ok = success != 0;
        s->done = true;
        pa_threaded_mainloop_signal(Self().loop_, 0);
    }

    static void OnTimeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* flag) {
        *static_cast<bool*>(flag) = true;
        pa_threaded_mainloop_signal(Self().loop_, 0);
    }

    // Waits (mainloop locked) until finished() holds or time runs out.
    void WaitUntil(const std::function<bool()>& finished) {
        bool timedOut = false;
        struct timeval tv;
        pa_timeval_add(pa_gettimeofday(&tv), (pa_usec_t)kTimeoutMs * 1000);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = api->time_new(api, &tv, OnTimeout, &timedOut);
        while (!finished() && !timedOut) pa_threaded_mainloop_wait(loop_);
        api->time_free(timer);
    }

    // Waits for an operation's answer; false when none came.
    bool Await(pa_operation* op, bool* done) {
        WaitUntil([&] {
            return *done || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
        });
        if (!*done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return *done;
    }

    bool ConnectLocked() {
        if (!loop_) {
            loop_ = pa_threaded_mainloop_new();
            if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
                if (loop_) pa_threaded_mainloop_free(loop_);
                loop_ = nullptr;
                return false;
            }
        }
        pa_threaded_mainloop_lock(loop_);
        if (ctx_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY) {
            pa_threaded_mainloop_unlock(loop_);
            return true;
        }
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            ctx_ = nullptr;
        }
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "orrelun_122");
        bool ok = false;
        if (ctx_) {
            pa_context_set_state_callback(ctx_, OnState, loop_);
            if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                WaitUntil([&] {
                    pa_context_state_t st = pa_context_get_state(ctx_);
                    return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
                });
                ok = pa_context_get_state(ctx_) == PA_CONTEXT_READY;
            }
            if (!ok) {
                pa_context_disconnect(ctx_);
                pa_context_unref(ctx_);
                ctx_ = nullptr;
            }
        }
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

public:
    static Pulse& Self() {
        static Pulse* self = new Pulse;  // lives as long as the process
        return *self;
    }

private:
    std::mutex mutex_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

bool IsMixer0(HMIXEROBJ obj, DWORD flags) {
    if (flags & MIXER_OBJECTF_HANDLE) return obj == &g_mixer;
    return obj == nullptr;  // mixer id 0
}

}  // namespace

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR /*dwInstance*/, DWORD fdwOpen) {
    if (!phmx) return MMSYSERR_INVALPARAM;
    *phmx = nullptr;
    if (uMxId != 0) return MMSYSERR_BADDEVICEID;
    if (dwCallback != 0 || fdwOpen != 0) return MMSYSERR_INVALFLAG;
    if (!Pulse::Self().Connect()) return MMSYSERR_NODRIVER;
    *phmx = &g_mixer;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) { return hmx == &g_mixer ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE; }

MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    if (uMxId != 0 && uMxId != (UINT_PTR)&g_mixer) return MMSYSERR_BADDEVICEID;
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
    if (!Pulse::Self().Connect()) return MMSYSERR_NODRIVER;
    memset(pmxcaps, 0, sizeof(*pmxcaps));
    snprintf(pmxcaps->szPname, sizeof(pmxcaps->szPname), "%s", "Sound server");
    pmxcaps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
    if (!IsMixer0(hmxobj, fdwInfo)) return MMSYSERR_INVALHANDLE;
    if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    DWORD query = fdwInfo & MIXER_GETLINEINFOF_QUERYMASK;
    if (query == MIXER_GETLINEINFOF_COMPONENTTYPE) {
        if (pmxl->dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) return MIXERR_INVALLINE;
    } else if (query == MIXER_GETLINEINFOF_DESTINATION) {
        if (pmxl->dwDestination != 0) return MMSYSERR_INVALPARAM;
    } else {
        return MMSYSERR_NOTSUPPORTED;
    }
    SinkState sink;
    if (!Pulse::Self().ReadSink(&sink)) return MIXERR_INVALLINE;
    DWORD cb = pmxl->cbStruct;
    memset(pmxl, 0, sizeof(*pmxl));
    pmxl->cbStruct = cb;
    pmxl->dwLineID = kSpeakerLineId;
    pmxl->fdwLine = MIXERLINE_LINEF_ACTIVE;
    pmxl->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
    pmxl->cChannels = sink.volume.channels;
    pmxl->cControls = 1;
    snprintf(pmxl->szShortName, sizeof(pmxl->szShortName), "%s", "Speakers");
    snprintf(pmxl->szName, sizeof(pmxl->szName), "%s", sink.description.empty() ? "Speakers" : sink.description.c_str());
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    if (!IsMixer0(hmxobj, fdwControls)) return MMSYSERR_INVALHANDLE;
    if (!pmxlc || pmxlc->cbStruct < sizeof(MIXERLINECONTROLSA)) return MMSYSERR_INVALPARAM;
    if ((fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK) != MIXER_GETLINECONTROLSF_ONEBYTYPE)
        return MMSYSERR_NOTSUPPORTED;
    if (pmxlc->dwLineID != kSpeakerLineId) return MIXERR_INVALLINE;
    if (pmxlc->dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) return MIXERR_INVALCONTROL;
    if (!pmxlc->pamxctrl || pmxlc->cbmxctrl < sizeof(MIXERCONTROLA)) return MMSYSERR_INVALPARAM;
    if (!Pulse::Self().Connect()) return MMSYSERR_NODRIVER;
    MIXERCONTROLA* c = pmxlc->pamxctrl;
    memset(c, 0, sizeof(*c));
    c->cbStruct = sizeof(*c);
    c->dwControlID = kVolumeControlId;
    c->dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    c->Bounds.dwMinimum = 0;
    c->Bounds.dwMaximum = kControlMax;
    snprintf(c->szShortName, sizeof(c->szShortName), "%s", "Volume");
    snprintf(c->szName, sizeof(c->szName), "%s", "Master Volume");
    pmxlc->cControls = 1;
    return MMSYSERR_NOERROR;
}

static MMRESULT CheckDetails(HMIXEROBJ hmxobj, const MIXERCONTROLDETAILS* d, DWORD flags) {
    if (!IsMixer0(hmxobj, flags)) return MMSYSERR_INVALHANDLE;
    if (!d || d->cbStruct < sizeof(MIXERCONTROLDETAILS)) return MMSYSERR_INVALPARAM;
    if ((flags & 0xF) != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
    if (d->dwControlID != kVolumeControlId) return MIXERR_INVALCONTROL;
    if (d->cChannels < 1 || d->cMultipleItems != 0 || !d->paDetails ||
        d->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    if (MMRESULT r = CheckDetails(hmxobj, pmxcd, fdwDetails)) return r;
    SinkState sink;
    if (!Pulse::Self().ReadSink(&sink)) return MMSYSERR_ERROR;
    auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(pmxcd->paDetails);
    if (pmxcd->cChannels == 1) {
        values[0].dwValue = ToControl(pa_cvolume_max(&sink.volume));
        return MMSYSERR_NOERROR;
    }
    for (DWORD i = 0; i < pmxcd->cChannels; i++)
        values[i].dwValue = i < sink.volume.channels ? ToControl(sink.volume.values[i]) : 0;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    if (MMRESULT r = CheckDetails(hmxobj, pmxcd, fdwDetails)) return r;
    SinkState sink;
    if (!Pulse::Self().ReadSink(&sink)) return MMSYSERR_ERROR;
    const auto* values = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(pmxcd->paDetails);
    pa_cvolume v = sink.volume;
    for (DWORD i = 0; i < v.channels; i++) {
        if (pmxcd->cChannels == 1)
            v.values[i] = FromControl(values[0].dwValue);
        else if (i < pmxcd->cChannels)
            v.values[i] = FromControl(values[i].dwValue);
    }
    return Pulse::Self().WriteSink(v) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}
