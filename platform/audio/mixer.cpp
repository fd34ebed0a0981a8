// Mixer device 0 over the PulseAudio client library: one destination line,
// the speakers, whose volume control is the volume of the sink this
// program's streams play to (PULSE_SINK when set, else the server's default
// sink), one value per channel. The sink is looked up by name when the line's
// information is asked for and kept: a later change of the default sink does
// not move the control to another device. The connection is made at the
// first open and kept; a lost connection is made again on the next call.
//
// Before the first change of a sink, its exact volume is recorded (in memory
// and in a file of the session folder, so that a run that is killed leaves
// it for the next one); writing back the control values that volume reads as
// puts back the recorded volume exactly and forgets the record.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/audio/audio_internal.h"
#include "platform/mmsystem.h"

namespace plat {
// Offers the classic mixer calls as blocking functions over an asynchronous sound server client. A
// call checks its arguments, then goes through the single Pulse object, which sends a request,
// sleeps until a callback answers and converts volumes between the server's scale and 0 to 65535.
// mixerGetLineInfoA binds the sink by name; reading or setting the control uses that binding, or
// makes one if there is none yet. Setting also keeps the record that RestoreRecordedMixer later
// writes back. Locks nest in one order: g_recordMutex, then Pulse's mutex_, then the mainloop
// lock.
struct MixerHandle {
    int unused = 0;
};
}  // namespace plat

namespace {

// mixerGetLineInfoA hands this out and mixerGetLineControlsA accepts no other line, so both must
// use the same value.
constexpr DWORD kSpeakerLineId = 0xFFFF0000u;
constexpr DWORD kVolumeControlId = 1;
constexpr DWORD kControlMax = 65535;
constexpr int kTimeoutMs = 5000;

// Only the address matters: mixerOpen gives it out as the handle and the other calls compare
// against it. Nothing is stored per open.
plat::MixerHandle g_mixer;

// Rounds to the nearest step and clamps, so a sink amplified above PA_VOLUME_NORM (65536) reads as
// 65535. The product needs 64 bits. Two neighbouring volumes can share a control value: 32768 and
// 32769 both give 32768.
DWORD ToControl(pa_volume_t v) {
    uint64_t c = ((uint64_t)v * kControlMax + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
    return (DWORD)std::min<uint64_t>(c, kControlMax);
}

// The inverse of ToControl, but not an exact one: control 32768 gives volume 32769, even if it was
// read from 32768. This loss is why mixerSetControlDetails compares with the record instead of
// relying on the conversion. 65535 gives exactly PA_VOLUME_NORM.
pa_volume_t FromControl(DWORD c) {
    c = std::min<DWORD>(c, kControlMax);
    return (pa_volume_t)(((uint64_t)c * PA_VOLUME_NORM + kControlMax / 2) / kControlMax);
}

// Filled by a callback on the mainloop thread while the caller waits. done means an answer has
// come, ok that it was a good one. Pass a fresh one for each request: a done left set would end
// the wait at once, and an ok left set would make OnSinkInfo ignore the new data. Writes use only
// the two flags.
struct SinkState {
    bool done = false;
    bool ok = false;
    pa_cvolume volume{};
    std::string description;
};

// mutex_ lets one request run at a time and is held for the whole wait. Callbacks run on the
// mainloop thread, so they must never take mutex_, or the waiting caller would hold it until the
// timeout.
class Pulse {
public:
    bool Connect() {
        std::lock_guard<std::mutex> guard(mutex_);
        return ConnectLocked();
    }

    // Looks up the sink the line stands for from now on: PULSE_SINK, else
    // the server's default sink.
    bool BindSink() {
        std::lock_guard<std::mutex> guard(mutex_);
        const char* env = getenv("PULSE_SINK");
        // The name is taken without asking the server, so a sink that does not exist is noticed
        // only when it is read or written.
        if (env && *env) {
            sink_ = env;
            return true;
        }
        if (!ConnectLocked()) return false;
        pa_threaded_mainloop_lock(loop_);
        ServerState server;
        pa_operation* op = pa_context_get_server_info(ctx_, OnServerInfo, &server);
        bool ok = op && Await(op, &server.done) && !server.defaultSink.empty();
        pa_threaded_mainloop_unlock(loop_);
        // Replaced only on success; a failed lookup leaves the earlier binding in force.
        if (ok) sink_ = server.defaultSink;
        return ok;
    }

    // Returns a copy, since sink_ may be rebound once the lock is released. mutex_ is not
    // recursive, so ReadSink and WriteSink call the locking methods one after another and hold
    // nothing themselves.
    std::string BoundSink() {
        std::lock_guard<std::mutex> guard(mutex_);
        return sink_;
    }

    bool ReadSink(SinkState* out) {
        std::string name = BoundSink();
        if (name.empty()) {
            if (!BindSink()) return false;
            name = BoundSink();
        }
        return ReadSinkNamed(name, out);
    }

    bool WriteSink(const pa_cvolume& volume) { return WriteSinkNamed(BoundSink(), volume); }

    bool ReadSinkNamed(const std::string& name, SinkState* out) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (name.empty() || !ConnectLocked()) return false;
        pa_threaded_mainloop_lock(loop_);
        pa_operation* op = pa_context_get_sink_info_by_name(ctx_, name.c_str(), OnSinkInfo, out);
        bool ok = op && Await(op, &out->done);
        pa_threaded_mainloop_unlock(loop_);
        // An answer alone is not enough: for an unknown sink the list ends with an error and ok
        // stays false.
        return ok && out->ok && out->volume.channels > 0;
    }

    bool WriteSinkNamed(const std::string& name, const pa_cvolume& volume) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (name.empty() || !ConnectLocked()) return false;
        pa_threaded_mainloop_lock(loop_);
        // Lives on the stack although another thread fills it. Await cancels an unanswered request
        // before returning, so no late callback can write here.
        SinkState result;
        pa_operation* op = pa_context_set_sink_volume_by_name(ctx_, name.c_str(), &volume, OnSuccess, &result);
        bool ok = op && Await(op, &result.done);
        pa_threaded_mainloop_unlock(loop_);
        return ok && result.ok;
    }

private:
    struct ServerState {
        bool done = false;
        std::string defaultSink;
    };

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
        auto* s = static_cast<ServerState*>(data);
        // info is null when the request failed; the name then stays empty and BindSink reports
        // failure. The string belongs to the library and is valid only during the callback, hence
        // the copy.
        if (info && info->default_sink_name) s->defaultSink = info->default_sink_name;
        s->done = true;
        pa_threaded_mainloop_signal(Self().loop_, 0);
    }

    static void OnState(pa_context*, void* loop) { pa_threaded_mainloop_signal((pa_threaded_mainloop*)loop, 0); }

    static void OnSinkInfo(pa_context* /*c*/, const pa_sink_info* info, int eol, void* data) {
        auto* s = static_cast<SinkState*>(data);
        // Called once per sink found and once more, without info, to close the list. The first
        // entry is kept.
        if (info && !s->ok) {
            s->volume = info->volume;
            s->description = info->description ? info->description : "";
            s->ok = true;
        }
        // Positive at the end of the list, negative on an error; both finish the request.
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
        // The flag is on this stack frame, so the timer that points to it has to be freed before
        // returning, with the mainloop still locked. Waiting releases that lock, which lets
        // callbacks run; the condition is tested again after each wake-up because a signal may be
        // about something else.
        bool timedOut = false;
        struct timeval tv;
        // The timer takes an absolute time: now plus 5000 * 1000 microseconds, five seconds.
        pa_timeval_add(pa_gettimeofday(&tv), (pa_usec_t)kTimeoutMs * 1000);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        pa_time_event* timer = api->time_new(api, &tv, OnTimeout, &timedOut);
        while (!finished() && !timedOut) pa_threaded_mainloop_wait(loop_);
        api->time_free(timer);
    }

    // Waits for an operation's answer; false when none came.
    bool Await(pa_operation* op, bool* done) {
        // Besides the answer, an operation that has ended or a connection that has died stops the
        // wait, so a vanished server does not cost the full timeout.
        WaitUntil([&] {
            return *done || pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_));
        });
        // Keeps the callback from running later on a result that is gone. The server may still
        // carry out a request it has already received.
        if (!*done) pa_operation_cancel(op);
        pa_operation_unref(op);
        // True also when the server answered with a refusal; callers look at the result's own
        // fields for that.
        return *done;
    }

    // Needs mutex_ held and the mainloop unlocked, as it takes that lock itself. The mainloop
    // thread is started once and kept; only the context is replaced when it is no longer ready.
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
            // Set before connecting, so that no state change goes by without waking the wait
            // below.
            pa_context_set_state_callback(ctx_, OnState, loop_);
            // Without autospawn the library does not start a server of its own; if none is
            // running, the connection fails.
            if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
                WaitUntil([&] {
                    pa_context_state_t st = pa_context_get_state(ctx_);
                    return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
                });
                ok = pa_context_get_state(ctx_) == PA_CONTEXT_READY;
            }
            // A context that failed or timed out is dropped, so the next call begins with a new
            // one instead of finding it half connected.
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
        // Never deleted, so the mainloop thread cannot run a callback on a destroyed object while
        // the process exits.
        static Pulse* self = new Pulse;  // lives as long as the process
        return *self;
    }

private:
    std::mutex mutex_;
    std::string sink_;  // the line's sink, by name
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

// The volume a sink had before this process first changed it.
struct Record {
    bool valid = false;
    std::string sink;
    pa_cvolume volume{};
};

// Held from the comparison with the record through the write to the sink and the forgetting, so
// that a restore on another thread cannot slip in between.
std::mutex g_recordMutex;
Record g_record;

std::string RecordPath() {
    std::string folder = plat::audio::SessionFolder();
    return folder.empty() ? std::string() : folder + "/mixer-record";
}

// The file: the sink's name on the first line, then the channel count and
// each channel's raw volume.
void SaveRecordLocked() {
    // Needs g_recordMutex held. Sink "front" at 65536 and 32768 is saved as the line "front" and
    // the line "2 65536 32768". Without a session folder the record exists in memory only.
    std::string path = RecordPath();
    if (path.empty()) return;
    std::ostringstream text;
    text << g_record.sink << "\n" << (unsigned)g_record.volume.channels;
    for (unsigned i = 0; i < g_record.volume.channels; i++) text << " " << g_record.volume.values[i];
    text << "\n";
    // Written beside the record and renamed over it, so a reader finds the old record or the whole
    // new one. A failed write leaves the old one in place.
    std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush()) return;
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}

// Fills *r only after the whole file has been accepted; a missing, cut or out-of-range file leaves
// it untouched.
bool LoadRecordFile(Record* r) {
    std::string path = RecordPath();
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    std::string name, numbers;
    if (!std::getline(in, name) || !std::getline(in, numbers) || name.empty()) return false;
    std::istringstream fields(numbers);
    unsigned channels = 0;
    // Keeps the loop below within the fixed values array, and the count within its 8-bit field.
    if (!(fields >> channels) || channels < 1 || channels > PA_CHANNELS_MAX) return false;
    pa_cvolume v{};
    v.channels = (uint8_t)channels;
    for (unsigned i = 0; i < channels; i++) {
        unsigned long x;
        if (!(fields >> x) || x > PA_VOLUME_MAX) return false;
        v.values[i] = (pa_volume_t)x;
    }
    r->valid = true;
    r->sink = name;
    r->volume = v;
    return true;
}

// Removes both copies. A file left behind would make a later RestoreRecordedMixer, perhaps in
// another process, undo a volume chosen since.
void ForgetRecordLocked() {
    g_record = Record();
    std::string path = RecordPath();
    if (!path.empty()) unlink(path.c_str());
}

// The same argument carries a handle or a device number, told apart by the flag. Number 0 arrives
// as a null pointer.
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
    // Connecting here reports an absent server at open instead of at the first volume call.
    if (!Pulse::Self().Connect()) return MMSYSERR_NODRIVER;
    *phmx = &g_mixer;
    return MMSYSERR_NOERROR;
}

// Opens are not counted and the connection stays up, so closing only checks the handle.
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
    // Binds anew on each call, so asking for the line again is what makes the control follow a
    // changed default sink.
    if (!Pulse::Self().BindSink() || !Pulse::Self().ReadSink(&sink)) return MIXERR_INVALLINE;
    // The caller's size is saved across the clearing. Fields not set below, the destination index
    // among them, stay zero.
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

// Shared by reading and setting; zero means the request passed, so callers return only a nonzero
// result. cbDetails is the size of one entry, and paDetails must hold cChannels of them.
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
    // One value stands for all channels and reads as the loudest: 65536 and 32768 give 65535. With
    // more values than the sink has channels, the surplus ones read 0.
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
    std::string name = Pulse::Self().BoundSink();
    const auto* values = static_cast<const MIXERCONTROLDETAILS_UNSIGNED*>(pmxcd->paDetails);
    // Starts from the current volume, so channels the caller gives no value for keep theirs.
    pa_cvolume v = sink.volume;
    for (DWORD i = 0; i < v.channels; i++) {
        if (pmxcd->cChannels == 1)
            v.values[i] = FromControl(values[0].dwValue);
        else if (i < pmxcd->cChannels)
            v.values[i] = FromControl(values[i].dwValue);
    }
    std::lock_guard<std::mutex> lock(g_recordMutex);
    // Only the first change of a sink is recorded; later ones would replace the original volume
    // with one set here. The file is saved before the sink is written, so a process killed in
    // between still leaves the record.
    if (!g_record.valid || g_record.sink != name) {
        g_record.valid = true;
        g_record.sink = name;
        g_record.volume = sink.volume;
        SaveRecordLocked();
    }
    // The values the recorded volume reads as put it back exactly.
    bool back = g_record.volume.channels == v.channels;
    // A recorded 32768 reads as 32768, but FromControl would write 32769; a match on every channel
    // selects the recorded volume instead. A single value must match all recorded channels, and a
    // channel without a value must already be at its recorded volume.
    for (DWORD i = 0; back && i < v.channels; i++) {
        if (pmxcd->cChannels == 1)
            back = values[0].dwValue == ToControl(g_record.volume.values[i]);
        else if (i < pmxcd->cChannels)
            back = values[i].dwValue == ToControl(g_record.volume.values[i]);
        else
            back = sink.volume.values[i] == g_record.volume.values[i];
    }
    if (back) v = g_record.volume;
    if (!Pulse::Self().WriteSinkNamed(name, v)) return MMSYSERR_ERROR;
    // Forgotten only after the write succeeded; on failure the record remains for another attempt.
    if (back) ForgetRecordLocked();
    return MMSYSERR_NOERROR;
}

namespace plat::audio {

void RestoreRecordedMixer() {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    // Memory comes first; the file is read only when this process has no record, and then holds
    // what an earlier one left. A failed write keeps the record, and after a success a second call
    // finds nothing to do.
    Record r = g_record;
    if (!r.valid && !LoadRecordFile(&r)) return;
    if (Pulse::Self().WriteSinkNamed(r.sink, r.volume)) ForgetRecordLocked();
}

}  // namespace plat::audio
