// Helpers of the music tests: a scratch folder, short sound files made with
// the Debian tools, the end-of-piece notifications, and the PulseAudio test
// server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/mmsystem.h"

namespace musictest {

namespace fs = std::filesystem;

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

inline std::string RunOutput(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/orrelun-music.XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A session of its own for the tests that play or set the mixer in the test
// process: the sound lock this process takes, and the record of a changed
// volume, are kept in a scratch runtime folder, not in the one the saver
// processes of other tests share.
class PrivateSession {
public:
    PrivateSession() {
        const char* old = getenv("XDG_RUNTIME_DIR");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~PrivateSession() {
        if (had_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool had_ = false;
    std::string old_;
};

// A sine tone of the given length, as WAVE.
inline void MakeWav(const std::string& path, double seconds) {
    ASSERT_EQ(0, Run("sox -n -r 22050 -c 2 " + Quote(path) + " synth " + std::to_string(seconds) + " sine 440"));
}

// MP3 or WMA (by the file's extension) converted from a fresh WAVE.
inline void MakeCompressed(const std::string& path, double seconds) {
    std::string wav = path + ".src.wav";
    MakeWav(wav, seconds);
    std::string codec = path.size() > 4 && path.substr(path.size() - 4) == ".wma" ? "-c:a wmav2 -f asf" : "-f mp3";
    ASSERT_EQ(0, Run("ffmpeg -loglevel error -y -i " + Quote(wav) + " " + codec + " " + Quote(path)));
    fs::remove(wav);
}

// A standard MIDI file with one note of 0.4 s.
inline void MakeMidi(const std::string& path) {
    const unsigned char data[] = {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,                     // format 0, 480 ticks
        'M', 'T', 'r', 'k', 0, 0, 0, 20,                                           // track of 20 bytes
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                                  // 500000 us per beat
        0x00, 0x90, 60, 100,                                                       // note on
        0x83, 0x00, 0x80, 60, 0,                                                   // 384 ticks later off
        0x00, 0xFF, 0x2F, 0x00};                                                   // end of track
    std::ofstream(path, std::ios::binary).write((const char*)data, sizeof(data));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Collects the MM_MCINOTIFY messages the MCI layer would post.
class Notifications {
public:
    Notifications() {
        plat::audio::SetNotifyHook([this](HWND, UINT msg, WPARAM w, LPARAM) {
            std::lock_guard<std::mutex> lock(m_);
            if (msg == MM_MCINOTIFY) q_.push_back(w);
            cv_.notify_all();
        });
    }
    ~Notifications() { plat::audio::SetNotifyHook(nullptr); }

    // The next notification's flag, or 0 when none came in time.
    WPARAM Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(m_);
        if (!cv_.wait_for(lock, timeout, [this] { return !q_.empty(); })) return 0;
        WPARAM w = q_.front();
        q_.pop_front();
        return w;
    }
    size_t Pending() {
        std::lock_guard<std::mutex> lock(m_);
        return q_.size();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<WPARAM> q_;
};

// Plays into a sink that needs no sound server, for the life of the object.
struct NullOutput {
    NullOutput() { plat::audio::SetOutputSink("fakesink"); }
    ~NullOutput() { plat::audio::SetOutputSink(""); }
};

inline bool HavePulseServer() { return getenv("TEST_PULSE_SERVER") != nullptr; }

// A null sink of its own on the test server, made the sink of this process
// (PULSE_SINK) for the life of the object.
class TestSink {
public:
    explicit TestSink(int channels = 2) {
        static int n = 0;
        name_ = "orrelun_test_" + std::to_string(getpid()) + "_" + std::to_string(++n);
        std::string out = RunOutput("pactl load-module module-null-sink sink_name=" + name_ +
                                    " channels=" + std::to_string(channels) + " channel_map=" + ChannelMap(channels));
        module_ = atoi(out.c_str());
        setenv("PULSE_SINK", name_.c_str(), 1);
    }
    ~TestSink() {
        unsetenv("PULSE_SINK");
        if (module_ > 0) Run("pactl unload-module " + std::to_string(module_));
    }
    bool ok() const { return module_ > 0; }
    const std::string& name() const { return name_; }

    // Raw PulseAudio volumes of the sink's channels.
    std::vector<unsigned> Volumes() const {
        std::vector<unsigned> v;
        std::string out = RunOutput("pactl get-sink-volume " + name_);
        // "Volume: front-left: 40000 /  61% / -12.88 dB,   front-right: ..."
        size_t pos = 0;
        while ((pos = out.find(": ", pos)) != std::string::npos) {
            pos += 2;
            char* end = nullptr;
            unsigned long x = strtoul(out.c_str() + pos, &end, 10);
            if (end != out.c_str() + pos && *end == ' ' && strncmp(end, " /", 2) == 0) v.push_back((unsigned)x);
        }
        return v;
    }
    void SetVolumes(const std::vector<unsigned>& v) const {
        std::string cmd = "pactl set-sink-volume " + name_;
        for (unsigned x : v) cmd += " " + std::to_string(x);
        ASSERT_EQ(0, Run(cmd));
    }

private:
    static std::string ChannelMap(int channels) {
        const char* names[] = {"front-left", "front-right", "rear-left", "rear-right", "front-center", "lfe",
                               "side-left", "side-right", "aux0", "aux1", "aux2", "aux3", "aux4", "aux5"};
        std::string map;
        for (int i = 0; i < channels && i < 14; i++) map += (i ? "," : "") + std::string(names[i]);
        return map;
    }
    std::string name_;
    int module_ = 0;
};

}  // namespace musictest
