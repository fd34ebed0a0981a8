// MCI command strings over GStreamer.
//
// Each open alias is one device: a music file (a playbin pipeline made at
// open, prerolled so that an unreadable or unplayable file fails the open
// at once) or an audio CD (the drive is checked at open; each play builds a
// pipeline for the tracks asked for). Commands run one at a time under one
// lock; the bus of every pipeline is watched synchronously on the streaming
// threads, which only record what happened and post the notification.
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/audio/gst_support.h"
#include "platform/audio/mci_parse.h"

// Turns a command string into operations on GStreamer pipelines. mciSendStringA takes the command
// lock and Dispatch routes the parsed command; opening a file or playing CD tracks builds a
// pipeline that Preroll brings to PAUSED, StartPlaying sets it running and DestroyPipeline takes
// it down. Results of playback travel the other way, from OnBusMessage through the flags in Device
// to PostNotify. Locks are taken in the order mciMutex, a device's m, configMutex, and m must be
// free during pipeline state changes, because streaming threads need it to report.
GST_DEBUG_CATEGORY_STATIC(mci_debug);
#define GST_CAT_DEFAULT mci_debug

namespace {

using plat::audio::CdDrive;
using plat::audio::MciCommand;
using plat::audio::MciOpenType;
using plat::audio::MciStatusItem;
using plat::audio::MciVerb;

// Limits how long a file or track may take to deliver its first data; the command lock is held
// during that wait.
constexpr auto kPrerollTimeout = std::chrono::seconds(20);

enum class Kind { File, Cd };

// Commands change the pipeline and its borrowed elements under mciMutex, while the flags that
// streaming threads also touch are guarded by m. Pipeline callbacks hold a plain pointer to this
// struct, so it must not go away before DestroyPipeline has run.
struct Device {
    Kind kind = Kind::File;
    std::string alias;
    std::string element;  // file path or CD drive
    DWORD id = 0;

    GstElement* pipeline = nullptr;
    GstElement* volume = nullptr;    // borrowed from the pipeline
    GstElement* panorama = nullptr;  // borrowed from the pipeline

    // CD state
    bool tmsf = false;
    // While this is -1, play cannot check a track number against the end of the disc.
    int trackCount = -1;  // from the last "number of tracks"
    int currentTrack = 1;

    // Shared with the streaming threads.
    std::mutex m;
    std::condition_variable cv;
    // asyncDone and failed are what Preroll waits on through cv.
    bool asyncDone = false;
    bool failed = false;
    GQuark errorDomain = 0;
    bool playing = false;
    // Set at the end of the stream and kept, so that the next play knows it must start over.
    bool ended = false;
    bool notifyPending = false;
    HWND notifyWnd = 0;
    bool midi = false;
    double gainLeft = 1.0, gainRight = 1.0;

    // A MIDI file: synthesized into the pipeline's appsrc.
    std::unique_ptr<plat::audio::MidiSource> midiSource;
    GstElement* appsrc = nullptr;  // borrowed from the pipeline
};

// Process-wide state. Never destroyed: streaming threads of pipelines still
// open at exit may use it until the very end.
struct Globals {
    std::mutex mciMutex;  // one command at a time
    std::map<std::string, std::shared_ptr<Device>> devices;  // by lower-case alias
    DWORD nextId = 1;

    std::mutex configMutex;
    std::string outputSink;
    plat::audio::NotifyHook notifyHook;
    CdDrive* cdDrive = nullptr;
};

Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// Clears the pending flag first, so one play gives at most one notification. The hook is copied
// and called without configMutex, but d.m is still held: a hook that asks for this device's state,
// for example through AnyDevicePlaying, would deadlock.
void PostNotify(Device& d, WPARAM flag) {
    // Called with d.m held; the notification itself never blocks.
    HWND wnd = d.notifyWnd;
    d.notifyPending = false;
    plat::audio::NotifyHook hook;
    {
        std::lock_guard<std::mutex> lock(G().configMutex);
        hook = G().notifyHook;
    }
    if (hook)
        hook(wnd, MM_MCINOTIFY, flag, (LPARAM)d.id);
    else if (wnd)
        PostMessageA(wnd, MM_MCINOTIFY, flag, (LPARAM)d.id);
}

// Runs on the thread that posts the message, so it just updates flags and wakes Preroll. Nothing
// reads the bus queue, hence every message is dropped after a look.
GstBusSyncReply OnBusMessage(GstBus*, GstMessage* msg, gpointer data) {
    Device& d = *static_cast<Device*>(data);
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        std::lock_guard<std::mutex> lock(d.m);
        // The first error is usually the cause and later ones its consequences, so just the first
        // domain is kept for Preroll's choice of error code.
        if (!d.failed) d.errorDomain = err ? err->domain : 0;
        d.failed = true;
        // An error while prerolling finds playing false and sends no notification; the open or
        // play command reports it itself.
        if (d.playing) {
            d.playing = false;
            if (d.notifyPending) PostNotify(d, MCI_NOTIFY_FAILURE);
        }
        if (err) g_error_free(err);
        d.cv.notify_all();
        break;
    }
    case GST_MESSAGE_ASYNC_DONE:
        // Elements inside the pipeline may post this message too; just the pipeline's own one
        // means that the whole chain is ready.
        if (GST_MESSAGE_SRC(msg) == GST_OBJECT(d.pipeline)) {
            std::lock_guard<std::mutex> lock(d.m);
            d.asyncDone = true;
            d.cv.notify_all();
        }
        break;
    case GST_MESSAGE_EOS: {
        std::lock_guard<std::mutex> lock(d.m);
        d.ended = true;
        if (d.playing) {
            d.playing = false;
            if (d.notifyPending) PostNotify(d, MCI_NOTIFY_SUCCESSFUL);
        }
        d.cv.notify_all();
        break;
    }
    default:
        break;
    }
    return GST_BUS_DROP;
}

// Splits a left/right pair into one volume and one pan position. Left 1.0 and right 0.2 give level
// 1.0 and pan -0.8, and the panorama then scales the right channel by 1 - 0.8 = 0.2. When both are
// 0 the pan stays 0, which avoids a division by zero. The caller must not hold d.m, which is
// locked here twice.
void ApplyGains(Device& d) {
    bool midi;
    {
        std::lock_guard<std::mutex> lock(d.m);
        midi = d.midi;
    }
    DWORD v = plat::audio::StreamVolume(midi);
    double left = (double)LOWORD(v) / 65535.0;
    double right = (double)HIWORD(v) / 65535.0;
    double level = std::max(left, right);
    // Simple panning scales down the quieter channel only.
    double pan = 0.0;
    if (level > 0.0 && left != right) pan = left < right ? 1.0 - left / right : -(1.0 - right / left);
    if (d.volume) g_object_set(d.volume, "volume", level, nullptr);
    if (d.panorama) g_object_set(d.panorama, "panorama", (gfloat)pan, nullptr);
    std::lock_guard<std::mutex> lock(d.m);
    d.gainLeft = left;
    d.gainRight = right;
}

// Called when playbin adds an element at any depth. One of these two MIDI elements moves the
// device to the MIDI volume, and the gains are recomputed once, on the first sighting. The lock is
// released before that because ApplyGains takes it again.
void OnDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data) {
    GstElementFactory* f = gst_element_get_factory(element);
    if (!f) return;
    const char* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f));
    if (name && (strcmp(name, "fluiddec") == 0 || strcmp(name, "midiparse") == 0)) {
        Device& d = *static_cast<Device*>(data);
        bool changed;
        {
            std::lock_guard<std::mutex> lock(d.m);
            changed = !d.midi;
            d.midi = true;
        }
        if (changed) ApplyGains(d);
    }
}

// Picks the output by precedence: the configured factory, a null sink in render mode, pulsesink if
// installed, then autoaudiosink. Returns a floating reference, or null if the element cannot be
// made.
GstElement* MakeSink() {
    std::string factory;
    {
        std::lock_guard<std::mutex> lock(G().configMutex);
        factory = G().outputSink;
    }
    if (factory.empty()) {
        if (plat::IsRenderMode())
            factory = "fakesink";
        else if (GstElementFactory* f = gst_element_factory_find("pulsesink")) {
            gst_object_unref(f);
            factory = "pulsesink";
        } else {
            factory = "autoaudiosink";
        }
    }
    GstElement* sink = gst_element_factory_make(factory.c_str(), nullptr);
    if (!sink) return nullptr;
    // fakesink does not follow the clock by default; without this a piece would end at once and
    // its notification would come far too early.
    if (factory == "fakesink") g_object_set(sink, "sync", TRUE, nullptr);
    if (factory == "pulsesink") g_object_set(sink, "client-name", "orrelun_122", nullptr);
    return sink;
}

// audioconvert ! volume ! audiopanorama ! audioconvert, keeping the two
// gain elements in the device.
GstElement* MakeGainBin(Device& d) {
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* in = gst_element_factory_make("audioconvert", nullptr);
    GstElement* vol = gst_element_factory_make("volume", nullptr);
    GstElement* pan = gst_element_factory_make("audiopanorama", nullptr);
    GstElement* out = gst_element_factory_make("audioconvert", nullptr);
    if (!in || !vol || !pan || !out) {
        for (GstElement* e : {in, vol, pan, out})
            if (e) gst_object_unref(e);
        gst_object_unref(bin);
        return nullptr;
    }
    // ApplyGains computes its pan for this method, which attenuates one channel and leaves the
    // other unchanged.
    gst_util_set_object_arg(G_OBJECT(pan), "method", "simple");
    gst_bin_add_many(GST_BIN(bin), in, vol, pan, out, nullptr);
    gst_element_link_many(in, vol, pan, out, nullptr);
    GstPad* sinkPad = gst_element_get_static_pad(in, "sink");
    GstPad* srcPad = gst_element_get_static_pad(out, "src");
    // The ghost pads let the bin be linked, or used as playbin's audio filter, like a single
    // element.
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sinkPad));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", srcPad));
    gst_object_unref(sinkPad);
    gst_object_unref(srcPad);
    // These pointers carry no reference of their own. A caller that gives up the bin must reset
    // them, as the error paths below do.
    d.volume = vol;
    d.panorama = pan;
    return bin;
}

// Does nothing without a pipeline, so it can be called on any device. The caller must not hold
// d.m: the change to NULL waits for streaming threads, and those may be waiting for that lock in
// OnBusMessage.
void DestroyPipeline(Device& d) {
    if (!d.pipeline) return;
    {
        std::lock_guard<std::mutex> lock(d.m);
        // Cleared before the teardown, so that messages arriving during it send no notification.
        d.notifyPending = false;
        d.playing = false;
    }
    // The order matters: ask the synthesis to stop, let the state change release a blocked push,
    // and just then close the source.
    if (d.midiSource) d.midiSource->RequestStop();
    gst_element_set_state(d.pipeline, GST_STATE_NULL);  // releases a push that waits for room
    if (d.midiSource) {
        d.midiSource->Close();
        d.midiSource.reset();
        d.appsrc = nullptr;
    }
    GstBus* bus = gst_element_get_bus(d.pipeline);
    // The handler holds a plain pointer to the device, so it is removed before the pipeline is
    // given up.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(d.pipeline);
    d.pipeline = nullptr;
    d.volume = nullptr;
    d.panorama = nullptr;
}

// Brings a freshly built pipeline to PAUSED and waits for its first data.
MCIERROR Preroll(Device& d) {
    {
        std::lock_guard<std::mutex> lock(d.m);
        // Resets what an earlier pipeline of this device left behind, including the end mark that
        // play looks at.
        d.asyncDone = d.failed = d.ended = d.playing = false;
        d.errorDomain = 0;
    }
    GstBus* bus = gst_element_get_bus(d.pipeline);
    // Installed before the state change, since an error or the completion message can arrive while
    // that call is still running.
    gst_bus_set_sync_handler(bus, OnBusMessage, &d, nullptr);
    gst_object_unref(bus);
    ApplyGains(d);

    GstStateChangeReturn r = gst_element_set_state(d.pipeline, GST_STATE_PAUSED);
    bool ok = r != GST_STATE_CHANGE_FAILURE;
    // The synthesized source takes data from the moment it is paused.
    if (ok && d.midiSource) d.midiSource->Start(d.appsrc);
    GQuark domain = 0;
    if (ok && r == GST_STATE_CHANGE_ASYNC) {
        std::unique_lock<std::mutex> lock(d.m);
        // A timeout leaves errorDomain 0 and is reported as an invalid file below. The failed flag
        // is checked again afterwards, because an error can also come with a state change that
        // finished at once.
        ok = d.cv.wait_for(lock, kPrerollTimeout, [&] { return d.asyncDone || d.failed; }) && !d.failed;
    }
    {
        std::lock_guard<std::mutex> lock(d.m);
        if (d.failed) ok = false;
        domain = d.errorDomain;
    }
    if (!ok) {
        DestroyPipeline(d);
        // The domain of the first error decides the answer: a resource error is reported as a
        // missing audio device, anything else as a file that cannot be played.
        if (domain == GST_RESOURCE_ERROR) return MCIERR_NO_AUDIO_DEVICE;
        return MCIERR_INVALID_FILE;
    }
    return 0;
}

// A MIDI file longer than this is no MIDI file.
constexpr off_t kMaxMidiBytes = 16 << 20;

// appsrc (the synthesizer) ! gain ! output, for a standard MIDI file.
MCIERROR OpenMidiFile(Device& d, const struct stat& st) {
    // 16 << 20 is 16777216 bytes. The check comes before the allocation because the whole file is
    // read into memory.
    if (st.st_size > kMaxMidiBytes) return MCIERR_INVALID_FILE;
    std::vector<uint8_t> data((size_t)st.st_size);
    FILE* f = fopen(d.element.c_str(), "rb");
    if (!f) return MCIERR_FILE_NOT_FOUND;
    size_t got = data.empty() ? 0 : fread(data.data(), 1, data.size(), f);
    fclose(f);
    if (got != data.size()) return MCIERR_INVALID_FILE;
    auto source = std::make_unique<plat::audio::MidiSource>();
    // Opened before any element exists, so a rejected file leaves nothing to clean up except the
    // source, which its unique_ptr frees.
    if (MCIERROR e = source->Open(std::move(data))) return e;
    GstElement* pipe = gst_pipeline_new(nullptr);
    GstElement* src = plat::audio::MidiSource::MakeElement();
    GstElement* gain = MakeGainBin(d);
    GstElement* sink = MakeSink();
    if (!pipe || !src || !gain || !sink) {
        // Until they are added to the pipeline the elements belong to this function and are
        // released one by one; afterwards releasing the pipeline releases them all.
        for (GstElement* e : {pipe, src, gain, sink})
            if (e) gst_object_unref(e);
        d.volume = d.panorama = nullptr;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    gst_bin_add_many(GST_BIN(pipe), src, gain, sink, nullptr);
    if (!gst_element_link_many(src, gain, sink, nullptr)) {
        gst_object_unref(pipe);
        d.volume = d.panorama = nullptr;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    {
        std::lock_guard<std::mutex> lock(d.m);
        // Set before Preroll, whose ApplyGains would otherwise use the stream volume for the first
        // sound.
        d.midi = true;
    }
    d.pipeline = pipe;
    d.appsrc = src;
    d.midiSource = std::move(source);
    return Preroll(d);
}

// Compares the first n bytes, where n may be at most 8, the size of the buffer. A file shorter
// than n does not match.
bool StartsWith(const std::string& path, const char* magic, size_t n) {
    char head[8] = {};
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    size_t got = fread(head, 1, n, f);
    fclose(f);
    return got == n && memcmp(head, magic, n) == 0;
}

MCIERROR OpenFile(Device& d) {
    struct stat st;
    if (stat(d.element.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(d.element.c_str(), R_OK) != 0)
        return MCIERR_FILE_NOT_FOUND;
    // The content decides, not the extension: a standard MIDI file begins with "MThd" and goes to
    // the synthesizer, everything else to playbin.
    if (StartsWith(d.element, "MThd", 4)) return OpenMidiFile(d, st);
    GError* err = nullptr;
    gchar* uri = gst_filename_to_uri(d.element.c_str(), &err);
    if (!uri) {
        if (err) g_error_free(err);
        return MCIERR_FILE_NOT_FOUND;
    }
    GstElement* pipe = gst_element_factory_make("playbin", nullptr);
    GstElement* sink = MakeSink();
    GstElement* gain = MakeGainBin(d);
    if (!pipe || !sink || !gain) {
        g_free(uri);
        for (GstElement* e : {pipe, sink, gain})
            if (e) gst_object_unref(e);
        d.volume = d.panorama = nullptr;
        return MCIERR_CANNOT_LOAD_DRIVER;
    }
    // Restricts playbin to audio, so a file that also has video opens no window.
    gst_util_set_object_arg(G_OBJECT(pipe), "flags", "audio");
    // playbin takes over the floating references of sink and gain here, so from now on just the
    // pipeline has to be released.
    g_object_set(pipe, "uri", uri, "audio-sink", sink, "audio-filter", gain, nullptr);
    g_free(uri);
    g_signal_connect(pipe, "deep-element-added", G_CALLBACK(OnDeepElementAdded), &d);
    d.pipeline = pipe;
    if (MCIERROR e = Preroll(d)) return e;
    // The stream count is known after the preroll, so a file without sound can be refused only
    // now.
    gint audioStreams = 0;
    g_object_get(d.pipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams <= 0) {
        DestroyPipeline(d);
        return MCIERR_INVALID_FILE;
    }
    return 0;
}

// The real drive: cdparanoia reads the table of contents.
class ParanoiaDrive : public CdDrive {
public:
    // Builds a short-lived pipeline just to ask for the disc's length in tracks. It has to reach
    // PAUSED first, because the source reads the disc when it starts. Any failure gives -1, which
    // the status command reports as a device that is not ready.
    int TrackCount(const std::string& device) override {
        GstElement* pipe = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("cdparanoiasrc", nullptr);
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!pipe || !src || !sink) {
            for (GstElement* e : {pipe, src, sink})
                if (e) gst_object_unref(e);
            return -1;
        }
        g_object_set(src, "device", device.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipe), src, sink, nullptr);
        gst_element_link(src, sink);
        int count = -1;
        GstStateChangeReturn r = gst_element_set_state(pipe, GST_STATE_PAUSED);
        // Waits at most ten seconds; a pipeline still changing state after that counts as having
        // no readable disc.
        if (r != GST_STATE_CHANGE_FAILURE)
            r = gst_element_get_state(pipe, nullptr, nullptr, 10 * GST_SECOND);
        if (r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL) {
            GstFormat trackFormat = gst_format_get_by_nick("track");
            gint64 n = 0;
            if (trackFormat != GST_FORMAT_UNDEFINED && gst_element_query_duration(src, trackFormat, &n) && n > 0)
                count = (int)std::min<gint64>(n, 999);
        }
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(pipe);
        return count;
    }
    // An empty description makes PlayCdTracks use playbin with a cdda address.
    std::string TrackSource(const std::string&, int, bool) override { return std::string(); }
};

CdDrive& CurrentCdDrive() {
    static ParanoiaDrive real;
    std::lock_guard<std::mutex> lock(G().configMutex);
    return G().cdDrive ? *G().cdDrive : real;
}

// Carries the drive and mode to the source element, which playbin creates itself later. The signal
// connection owns it and frees it with the closure.
struct CdSourceSetup {
    std::string device;
    bool toEnd;
};

void OnCdSourceSetup(GstElement*, GstElement* source, gpointer data) {
    auto* setup = static_cast<CdSourceSetup*>(data);
    // Each property is looked up first, since setting one that the chosen source element lacks
    // would just produce a GLib warning.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device"))
        g_object_set(source, "device", setup->device.c_str(), nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "mode"))
        gst_util_set_object_arg(G_OBJECT(source), "mode", setup->toEnd ? "continuous" : "normal");
}

// Any earlier playback of this device is taken down first, which also cancels its notification.
// sink and gain are set to null as soon as a pipeline owns them, so the releases near the end
// affect just what was not handed over.
MCIERROR PlayCdTracks(Device& d, int track, bool toEnd) {
    DestroyPipeline(d);
    CdDrive& drive = CurrentCdDrive();
    std::string desc = drive.TrackSource(d.element, track, toEnd);
    GstElement* sink = MakeSink();
    GstElement* gain = MakeGainBin(d);
    GstElement* pipe = nullptr;
    if (sink && gain) {
        if (desc.empty()) {
            pipe = gst_element_factory_make("playbin", nullptr);
            if (pipe) {
                std::string uri = "cdda://" + std::to_string(track);
                gst_util_set_object_arg(G_OBJECT(pipe), "flags", "audio");
                g_object_set(pipe, "uri", uri.c_str(), "audio-sink", sink, "audio-filter", gain, nullptr);
                sink = gain = nullptr;
                g_signal_connect_data(pipe, "source-setup", G_CALLBACK(OnCdSourceSetup),
                                      new CdSourceSetup{d.element, toEnd},
                                      [](gpointer p, GClosure*) { delete static_cast<CdSourceSetup*>(p); },
                                      GConnectFlags(0));
            }
        } else {
            GError* err = nullptr;
            GstElement* src = gst_parse_bin_from_description(desc.c_str(), TRUE, &err);
            if (err) g_error_free(err);
            if (src) {
                pipe = gst_pipeline_new(nullptr);
                gst_bin_add_many(GST_BIN(pipe), src, gain, sink, nullptr);
                if (!gst_element_link_many(src, gain, sink, nullptr)) {
                    gst_object_unref(pipe);
                    pipe = nullptr;
                }
                sink = gain = nullptr;
            }
        }
    }
    if (sink) gst_object_unref(sink);
    if (gain) gst_object_unref(gain);
    if (!pipe) {
        d.volume = d.panorama = nullptr;
        return MCIERR_HARDWARE;
    }
    d.pipeline = pipe;
    // A disc has no file to be invalid, so that error is turned into a hardware error.
    if (MCIERROR e = Preroll(d)) return e == MCIERR_INVALID_FILE ? MCIERR_HARDWARE : e;
    return 0;
}

// Needs a prerolled pipeline. The flags are set before the state change because a very short piece
// can end before the call returns, and OnBusMessage notifies only while playing is set. A new play
// replaces the window and the pending request of the one before.
MCIERROR StartPlaying(Device& d, bool notify, HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(d.m);
        d.playing = true;
        d.notifyPending = notify;
        d.notifyWnd = hwnd;
    }
    if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        std::lock_guard<std::mutex> lock(d.m);
        d.playing = false;
        d.notifyPending = false;
        return MCIERR_HARDWARE;
    }
    return 0;
}

// The caller holds mciMutex. Aliases are compared without case, and an unknown one gives null.
std::shared_ptr<Device> Find(const std::string& alias) {
    auto it = G().devices.find(Lower(alias));
    return it == G().devices.end() ? nullptr : it->second;
}

// The pipeline goes first because its callbacks point into the device. d may refer to the map's
// own entry, so it must not be used after the erase.
void CloseDevice(const std::shared_ptr<Device>& d) {
    DestroyPipeline(*d);
    G().devices.erase(Lower(d->alias));
}

// A caller without a buffer still gets success. The NUL counts: "12" needs 3 bytes, and with a
// size of 2 nothing is copied and the overflow error is returned.
MCIERROR WriteAnswer(const std::string& text, LPSTR ret, UINT size) {
    if (!ret || size == 0) return 0;
    if (text.size() + 1 > size) return MCIERR_PARAM_OVERFLOW;
    memcpy(ret, text.c_str(), text.size() + 1);
    return 0;
}

// open "<file>" alias <a> | open <drive> type cdaudio alias <a>
MCIERROR CmdOpen(const MciCommand& c) {
    if (Find(c.device)) return MCIERR_DUPLICATE_ALIAS;

    auto d = std::make_shared<Device>();
    d->alias = c.device;
    d->element = c.element;
    d->id = G().nextId++;
    if (c.type == MciOpenType::Cd) {
        d->kind = Kind::Cd;
        bool realDrive;
        {
            std::lock_guard<std::mutex> lock(G().configMutex);
            realDrive = G().cdDrive == nullptr;
        }
        // Just the drive's path is checked; the disc is read later, by status or play. A replaced
        // drive may have no such path, so it is not checked.
        if (realDrive && access(c.element.c_str(), F_OK) != 0) return MCIERR_INVALID_DEVICE_NAME;
    } else if (c.type == MciOpenType::File) {
        d->kind = Kind::File;
        if (MCIERROR e = OpenFile(*d)) return e;
    } else {
        return MCIERR_INVALID_DEVICE_NAME;
    }
    // Registered after everything has succeeded, so a failed open leaves the alias free.
    G().devices[Lower(c.device)] = d;
    return 0;
}

// play <a> [from <n> [to <m>]] [notify]
MCIERROR CmdPlay(const MciCommand& c, HWND hwnd) {
    auto d = Find(c.device);
    if (!d) return MCIERR_INVALID_DEVICE_NAME;
    // An unknown alias is reported before an error in the rest of the command.
    if (c.laterError) return c.laterError;
    const int from = c.from, to = c.to;
    if (d->kind == Kind::File) {
        if (from >= 0 || to >= 0) return MCIERR_UNSUPPORTED_FUNCTION;
        bool ended;
        {
            std::lock_guard<std::mutex> lock(d->m);
            ended = d->ended;
        }
        if (ended && d->midiSource) {
            // A piece played to its end starts again with a new player.
            DestroyPipeline(*d);
            if (MCIERROR e = OpenFile(*d)) return e;
        } else if (ended) {
            // The flush clears the end-of-stream state, without which the pipeline would stay
            // silent. A file that was merely stopped does not come here and goes on from where it
            // was paused.
            gst_element_seek_simple(d->pipeline, GST_FORMAT_TIME,
                                    GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
            std::lock_guard<std::mutex> lock(d->m);
            d->ended = false;
        }
        return StartPlaying(*d, c.notify, hwnd);
    }
    // CD: tracks in tmsf format, one track or from a track to the end.
    if (!d->tmsf) return MCIERR_BAD_TIME_FORMAT;
    // A missing "from" is negative and gives the missing-parameter error, while an explicit 0 is
    // out of range. The upper end is checked once a status command has counted the tracks.
    if (from < 1) return from < 0 ? MCIERR_MISSING_PARAMETER : MCIERR_OUTOFRANGE;
    if (d->trackCount > 0 && from > d->trackCount) return MCIERR_OUTOFRANGE;
    // "from 3 to 4" plays track 3 alone and "from 3" plays from there to the end of the disc;
    // "from 3 to 5" is refused.
    if (to >= 0 && to != from + 1) return MCIERR_UNSUPPORTED_FUNCTION;
    if (MCIERROR e = PlayCdTracks(*d, from, to < 0)) return e;
    d->currentTrack = from;
    return StartPlaying(*d, c.notify, hwnd);
}

MCIERROR Dispatch(const std::string& command, LPSTR ret, UINT size, HWND hwnd) {
    const MciCommand c = plat::audio::ParseMciCommand(command);
    if (c.error) return c.error;
    switch (c.verb) {
        case MciVerb::Open:
            return CmdOpen(c);
        case MciVerb::Play:
            return CmdPlay(c, hwnd);
        case MciVerb::Close: {
            // Takes the first entry until the map is empty, since each close erases the one it
            // works on. With nothing open this succeeds.
            if (c.all) {
                while (!G().devices.empty()) CloseDevice(G().devices.begin()->second);
                return 0;
            }
            auto d = Find(c.device);
            if (!d) return MCIERR_INVALID_DEVICE_NAME;
            CloseDevice(d);
            return 0;
        }
        case MciVerb::Stop: {
            auto d = Find(c.device);
            if (!d) return MCIERR_INVALID_DEVICE_NAME;
            if (d->pipeline) {
                {
                    std::lock_guard<std::mutex> lock(d->m);
                    // Cleared before pausing, so a stopped piece sends no notification. PAUSED
                    // keeps the position for the next play, and a CD that has not played yet has
                    // no pipeline to pause.
                    d->playing = false;
                    d->notifyPending = false;
                }
                gst_element_set_state(d->pipeline, GST_STATE_PAUSED);
            }
            return 0;
        }
        case MciVerb::Set: {
            auto d = Find(c.device);
            if (!d) return MCIERR_INVALID_DEVICE_NAME;
            if (c.laterError) return c.laterError;
            d->tmsf = c.tmsf;
            return 0;
        }
        case MciVerb::Status: {
            auto d = Find(c.device);
            if (!d) return MCIERR_INVALID_DEVICE_NAME;
            if (d->kind != Kind::Cd) return MCIERR_UNSUPPORTED_FUNCTION;
            if (c.item == MciStatusItem::CurrentTrack) return WriteAnswer(std::to_string(d->currentTrack), ret, size);
            if (c.item == MciStatusItem::NumberOfTracks) {
                int n = CurrentCdDrive().TrackCount(d->element);
                if (n < 0) return MCIERR_DEVICE_NOT_READY;
                // Remembered for the range check in CmdPlay.
                d->trackCount = n;
                return WriteAnswer(std::to_string(n), ret, size);
            }
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
        case MciVerb::Unknown:
            break;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

struct ErrorText {
    MCIERROR code;
    const char* text;
};
const ErrorText kErrorTexts[] = {
    {MCIERR_INVALID_DEVICE_ID, "Invalid device id."},
    {MCIERR_UNRECOGNIZED_KEYWORD, "The command has an unrecognized keyword."},
    {MCIERR_UNRECOGNIZED_COMMAND, "Unknown command."},
    {MCIERR_HARDWARE, "The device cannot play this."},
    {MCIERR_INVALID_DEVICE_NAME, "No device is open under this name."},
    {MCIERR_CANNOT_LOAD_DRIVER, "The media services could not be started."},
    {MCIERR_MISSING_PARAMETER, "The command lacks a parameter."},
    {MCIERR_UNSUPPORTED_FUNCTION, "The device does not support this command."},
    {MCIERR_FILE_NOT_FOUND, "The file cannot be found or read."},
    {MCIERR_DEVICE_NOT_READY, "The device is not ready (no disc?)."},
    {MCIERR_INTERNAL, "Internal error."},
    {MCIERR_OUTOFRANGE, "A value is out of range."},
    {MCIERR_DUPLICATE_ALIAS, "The alias is already in use."},
    {MCIERR_BAD_TIME_FORMAT, "Unsupported time format."},
    {MCIERR_PARAM_OVERFLOW, "The return buffer is too small."},
    {MCIERR_INVALID_FILE, "The file cannot be played."},
    {MCIERR_NO_AUDIO_DEVICE, "No audio output device is available."},
};

}  // namespace

MCIERROR mciSendStringA(LPCSTR lpstrCommand, LPSTR lpstrReturnString, UINT uReturnLength, HWND hwndCallback) {
    // Emptied before anything can fail, so the caller finds an empty string rather than old
    // contents after an error.
    if (lpstrReturnString && uReturnLength > 0) lpstrReturnString[0] = 0;
    if (!lpstrCommand) return MCIERR_UNRECOGNIZED_COMMAND;
    if (!plat::audio::EnsureGstreamer()) return MCIERR_CANNOT_LOAD_DRIVER;
    static std::once_flag debugOnce;
    std::call_once(debugOnce, [] { GST_DEBUG_CATEGORY_INIT(mci_debug, "orrelun-mci", 0, "MCI command strings"); });
    // Held for the whole command, so a slow open delays commands from other threads and the
    // queries below as well.
    std::lock_guard<std::mutex> lock(G().mciMutex);
    MCIERROR e = Dispatch(lpstrCommand, lpstrReturnString, uReturnLength, hwndCallback);
    // GST_DEBUG=orrelun-mci:4 shows every command with its result.
    GST_INFO("\"%s\" -> %u, %zu open", lpstrCommand, (unsigned)e, G().devices.size());
    return e;
}

// Writes a text in any case, cut to the buffer if needed; FALSE tells the caller that the code was
// unknown and the text is the general one.
BOOL mciGetErrorStringA(MCIERROR mcierr, LPSTR pszText, UINT cchText) {
    if (!pszText || cchText == 0) return FALSE;
    const char* text = nullptr;
    for (const auto& e : kErrorTexts)
        if (e.code == mcierr) text = e.text;
    if (mcierr == 0) text = "The command succeeded.";
    BOOL known = text != nullptr;
    if (!text) text = "Unknown error.";
    snprintf(pszText, cchText, "%s", text);
    return known;
}

namespace plat::audio {

// Read each time a sink is made, so a CD already open uses the new output from its next play.
void SetOutputSink(const std::string& factory) {
    std::lock_guard<std::mutex> lock(G().configMutex);
    G().outputSink = factory;
}

// A notification already under way may still call the previous hook, because PostNotify works on a
// copy.
void SetNotifyHook(NotifyHook hook) {
    std::lock_guard<std::mutex> lock(G().configMutex);
    G().notifyHook = std::move(hook);
}

void SetCdDrive(CdDrive* drive) {
    std::lock_guard<std::mutex> lock(G().configMutex);
    G().cdDrive = drive;
}

int OpenDeviceCount() {
    std::lock_guard<std::mutex> lock(G().mciMutex);
    return (int)G().devices.size();
}

// A device counts as playing from the play command until it is stopped, fails or reaches its end.
bool AnyDevicePlaying() {
    std::lock_guard<std::mutex> lock(G().mciMutex);
    for (auto& [name, d] : G().devices) {
        std::lock_guard<std::mutex> l(d->m);
        if (d->playing) return true;
    }
    return false;
}

std::string DeviceElement(const std::string& alias) {
    std::lock_guard<std::mutex> lock(G().mciMutex);
    auto d = Find(alias);
    return d ? d->element : std::string();
}

bool DeviceGains(const std::string& alias, double* left, double* right) {
    std::lock_guard<std::mutex> lock(G().mciMutex);
    auto d = Find(alias);
    if (!d) return false;
    std::lock_guard<std::mutex> l(d->m);
    *left = d->gainLeft;
    *right = d->gainRight;
    return true;
}

// Takes the command lock, so it must not be called while this thread runs a command. Devices
// without a pipeline are skipped; Preroll applies the current volumes when they get one.
void ApplyStreamVolumes() {
    std::lock_guard<std::mutex> lock(G().mciMutex);
    for (auto& [name, d] : G().devices)
        if (d->pipeline) ApplyGains(*d);
}

}  // namespace plat::audio
