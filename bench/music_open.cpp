// What a change of music costs: "close all", open (with preroll) and play of
// short files of each format into a null sink, and the failing starts the
// slideshow thread's recovery repeats on every turn while nothing can play
// (a missing file, a file that is no music, no sound server). The recovery
// runs before the frame's own time is taken, so a failing start should cost
// far less than a frame period (16 to 50 ms).
//
//   bench_music_open [ROUNDS]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/audio_internal.h"
#include "platform/mmsystem.h"

namespace {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Stats {
    double median, worst;
};

template <typename F>
Stats Measure(int rounds, F f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; i++) {
        double t0 = Now();
        f();
        t.push_back((Now() - t0) * 1000.0);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.back()};
}

MCIERROR Start(const std::string& path) {
    mciSendStringA("close all", nullptr, 0, nullptr);
    std::string open = "open \"" + path + "\" alias mciorrelun";
    MCIERROR e = mciSendStringA(open.c_str(), nullptr, 0, nullptr);
    if (e == 0) e = mciSendStringA("play mciorrelun notify", nullptr, 0, nullptr);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 20;
    if (rounds < 1) rounds = 20;
    char tmpl[] = "/tmp/orrelun-bench-music.XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string q = "'" + dir + "'";
    int made = system(("sox -n -r 44100 -c 2 " + q + "/a.wav synth 1 sine 440 >/dev/null 2>&1 && "
                       "ffmpeg -loglevel error -y -i " + q + "/a.wav " + q + "/a.mp3 && "
                       "ffmpeg -loglevel error -y -i " + q + "/a.wav -c:a wmav2 " + q + "/a.wma && "
                       "printf 'no music\\n' > " + q + "/text.mp3")
                          .c_str());
    if (made != 0) {
        fprintf(stderr, "cannot make the sound files (sox, ffmpeg)\n");
        return 1;
    }
    // A MIDI file of one note.
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                                  20, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 100, 0x83, 0x00,
                                  0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    FILE* f = fopen((dir + "/a.mid").c_str(), "wb");
    fwrite(midi, 1, sizeof(midi), f);
    fclose(f);

    plat::audio::SetOutputSink("fakesink");
    Start(dir + "/a.wav");  // first use: GStreamer start-up and plug-in registry
    printf("change of music, %d rounds, milliseconds (median / worst):\n", rounds);
    for (const char* name : {"a.wav", "a.mp3", "a.wma", "a.mid"}) {
        std::string path = dir + "/" + name;
        Stats s = Measure(rounds, [&] { Start(path); });
        printf("  %-22s %7.2f / %7.2f\n", name, s.median, s.worst);
    }
    printf("failing start:\n");
    Stats s = Measure(rounds, [&] { Start(dir + "/missing.wav"); });
    printf("  %-22s %7.2f / %7.2f\n", "missing file", s.median, s.worst);
    s = Measure(rounds, [&] { Start(dir + "/text.mp3"); });
    printf("  %-22s %7.2f / %7.2f\n", "no music in the file", s.median, s.worst);
    plat::audio::SetOutputSink("");
    setenv("PULSE_SERVER", ("unix:" + dir + "/no-such-server").c_str(), 1);
    s = Measure(rounds, [&] { Start(dir + "/a.wav"); });
    printf("  %-22s %7.2f / %7.2f\n", "no sound server", s.median, s.worst);
    mciSendStringA("close all", nullptr, 0, nullptr);
    system(("rm -rf " + q).c_str());
    return 0;
}
