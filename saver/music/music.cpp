// Background music: the music list (files of the music folder, the entries
// of its M3U playlists, or the tracks of an audio CD) and its playback
// through MCI command strings under one alias. The playlists themselves are
// read in playlist.cpp.
//
// NextMusic runs on the main thread (end-of-piece notification) and on the
// slideshow thread (recovery when nothing plays); one mutex makes the two
// calls take turns, so a piece is never closed while the other thread is
// opening the next, and StopMusic takes the same mutex.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/mmsystem.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/music/music.h"
#include "saver/music/music_internal.h"
#include "saver/pictures/pictures.h"

namespace {

const char kAlias[] = "mciorrelun";
const char* const kMusicExt[SOUND_EXT_COUNT] = {"mp3", "mid", "wav", "wma"};
// SOUND_0000..0003 enable WAVE, MIDI, MP3, WMA; the passes run MP3, MIDI, WAVE, WMA.
const int kMusicExtFlag[SOUND_EXT_COUNT] = {2, 1, 0, 3};

std::mutex g_musicMutex;

// bPlaying is read by the slideshow thread without the music mutex: stored
// as a hand-over, and a stop wakes that thread, which may start the music
// again.
void SetPlaying(LPVIEWINFO v, int bPlaying) {
    StoreHandOver(&v->bPlaying, bPlaying);
    if (bPlaying != 1) WakeSlideshowThread();
}

// Sends one command; 1 when it succeeded.
int SendMci(const char* szCommand, char* szReturn = nullptr, UINT nSize = 0) {
    LPVIEWINFO v = GetViewInfo();
    MCIERROR err = mciSendStringA(szCommand, szReturn, nSize, v->hWnd);
    return err == 0 ? 1 : 0;
}

// Formats a command; 0 when it does not fit (it is then not sent at all).
template <typename... Args>
int FormatCommand(char (&szCommand)[640], const char* fmt, Args... args) {
    int n = snprintf(szCommand, sizeof(szCommand), fmt, args...);
    return n > 0 && n < (int)sizeof(szCommand);
}

int OpenAndPlay(const char* szPath) {
    char szCommand[640];
    if (!FormatCommand(szCommand, "open \"%s\" alias %s", szPath, kAlias) || !SendMci(szCommand)) return 0;
    if (!FormatCommand(szCommand, "play %s notify", kAlias) || !SendMci(szCommand)) return 0;
    return 1;
}

int PlayTrack(LPVIEWINFO v, int nTrack) {
    char szCommand[640];
    if (nTrack < v->nSoundCount)
        FormatCommand(szCommand, "play %s from %d to %d notify", kAlias, nTrack, nTrack + 1);
    else
        FormatCommand(szCommand, "play %s from %d notify", kAlias, nTrack);
    return SendMci(szCommand);
}

int OpenCdDevice(LPVIEWINFO v) {
    char szCommand[640];
    if (!FormatCommand(szCommand, "open %s type cdaudio alias %s", v->szSoundPath, kAlias) || !SendMci(szCommand))
        return 0;
    FormatCommand(szCommand, "set %s time format tmsf", kAlias);
    return SendMci(szCommand);
}

}  // namespace

static void SortSoundList(void) {
    LPVIEWINFO v = GetViewInfo();
    if (v->lpSoundList && v->nSoundCount > 1)
        qsort(v->lpSoundList, (size_t)v->nSoundCount, sizeof(char*), CompareFileNames);
}

static void ShuffleInts(int* list, int count) {
    crt_srand((unsigned int)crt_time(nullptr));
    for (int i = 0; i < count; i++) {
        int j = crt_rand() % count;
        int t = list[i];
        list[i] = list[j];
        list[j] = t;
    }
}

static void ShuffleSoundList(void) {
    LPVIEWINFO v = GetViewInfo();
    if (!v->lpSoundList || v->nSoundCount <= 0) return;
    crt_srand((unsigned int)crt_time(nullptr));
    for (int i = 0; i < v->nSoundCount; i++) {
        int j = crt_rand() % v->nSoundCount;
        char* t = v->lpSoundList[i];
        v->lpSoundList[i] = v->lpSoundList[j];
        v->lpSoundList[j] = t;
    }
}

static void ShuffleTrackList(void) {
    LPVIEWINFO v = GetViewInfo();
    if (v->lpTrackList && v->nSoundCount > 0) ShuffleInts(v->lpTrackList, v->nSoundCount);
}

static void StartFirstMusic(void) {
    LPVIEWINFO v = GetViewInfo();
    const char* szPiece;
    if (v->nSoundMedia == 2) {
        v->nSoundIndex = -1;
        if (ReadNextPlaylistEntry() != 1) {
            SetPlaying(v, 0);
            return;
        }
        szPiece = v->szM3uSoundFileName;
    } else {
        if (!v->lpSoundList || v->nSoundIndex < 0 || v->nSoundIndex >= v->nSoundCount) {
            SetPlaying(v, 0);
            return;
        }
        szPiece = v->lpSoundList[v->nSoundIndex];
    }
    SetPlaying(v, OpenAndPlay(szPiece) ? 1 : 0);
}

static int CollectPasses(LPVIEWINFO v, const char* const* exts, int nExt, int nLimit, DWORD dwStart,
                         DWORD dwBudget) {
    for (int i = 0; i < nExt; i++) {
        if (!exts[i]) continue;
        CountFiles(v->szSoundPath, exts[i], &v->nSoundCount, v->bSearchLowerSoundFolder, nLimit, dwStart, dwBudget);
        if (IsTerminating() == 1) return 0;
    }
    if (v->nSoundCount <= 0) return 0;
    if (v->bPreview != 1 || !v->lpSoundList) AllocFileList(&v->lpSoundList, &v->nSoundCount);
    if (!v->lpSoundList) {
        // No room for the list: go on without music.
        v->nSoundCount = 0;
        return 0;
    }
    int nMax = v->nSoundCount;
    v->nSoundCount = 0;
    for (int i = 0; i < nExt; i++) {
        if (!exts[i]) continue;
        CollectFiles(v->szSoundPath, exts[i], v->lpSoundList, &v->nSoundCount, v->bSearchLowerSoundFolder, nMax);
        if (IsTerminating() == 1) return 0;
    }
    return v->nSoundCount > 0;
}

void InitMusic(void) {
    LPVIEWINFO v = GetViewInfo();
    DWORD dwStart = GetTickCount();
    int nLimit = v->nMaxSearchFileNum;
    DWORD dwBudget = 10000;
    if (v->bPreview == 1) {
        nLimit = 1;
        dwBudget = 1000;
    }

    if (v->nSoundMedia == 0) return;
    // One saver of the session plays and sets the mixer; the others (other
    // screens) show pictures only.
    if (ClaimSessionSound() != TRUE) return;

    if (v->nSoundMedia == 3) {
        char szCommand[640];
        char szAnswer[256];
        if (!OpenCdDevice(v)) return;
        FormatCommand(szCommand, "status %s current track", kAlias);
        if (!SendMci(szCommand, szAnswer, sizeof(szAnswer))) return;
        FormatCommand(szCommand, "status %s number of tracks", kAlias);
        szAnswer[0] = '\0';
        if (!SendMci(szCommand, szAnswer, sizeof(szAnswer))) return;
        v->nSoundCount = atoi(szAnswer);
        if (v->nSoundCount <= 0) {
            v->nSoundCount = 0;
            return;
        }
        if (v->nSoundCount > TRACK_LIST_MAX) v->nSoundCount = TRACK_LIST_MAX;
        v->lpTrackList = v->nTrackList;
        for (int i = 0; i < v->nSoundCount; i++) v->nTrackList[i] = i + 1;
        if (v->nSoundOrder == 1) ShuffleTrackList();
        if (!PlayTrack(v, v->lpTrackList[0])) return;
        SetPlaying(v, 1);
        // The configured volumes apply as for files, and are put back at the end.
        ApplyVolumes();
        return;
    }

    if (v->nSoundMedia == 2) {
        if (v->szSoundPath[0] == '\0') return;
        const char* const exts[1] = {"m3u"};
        if (!CollectPasses(v, exts, 1, nLimit, dwStart, dwBudget)) return;
    } else {
        if (v->szSoundPath[0] == '\0') return;
        const char* exts[SOUND_EXT_COUNT];
        for (int i = 0; i < SOUND_EXT_COUNT; i++) exts[i] = v->bSoundExt[kMusicExtFlag[i]] == 1 ? kMusicExt[i] : nullptr;
        if (!CollectPasses(v, exts, SOUND_EXT_COUNT, nLimit, dwStart, dwBudget)) return;
    }

    if (v->nSoundOrder == 1)
        ShuffleSoundList();
    else
        SortSoundList();
    StartFirstMusic();
    ApplyVolumes();
}

void NextMusic(void) {
    std::lock_guard<std::mutex> lock(g_musicMutex);
    LPVIEWINFO v = GetViewInfo();
    if (v->nSoundMedia != 2) AdvanceSoundIndex(v);
    if (v->nSoundMedia == 0) return;

    char szCommand[640];
    if (v->nSoundMedia == 3) {
        if (!v->lpTrackList || v->nSoundCount <= 0) return;
        FormatCommand(szCommand, "close %s", kAlias);
        if (!SendMci(szCommand)) return;
        if (!OpenCdDevice(v)) return;
        if (!PlayTrack(v, v->lpTrackList[v->nSoundIndex])) return;
        SetPlaying(v, 1);
        return;
    }

    if (!SendMci("close all")) {
        SetPlaying(v, 0);
        return;
    }
    const char* szPiece;
    if (v->nSoundMedia == 2) {
        if (ReadNextPlaylistEntry() != 1) {
            SetPlaying(v, 0);
            return;
        }
        szPiece = v->szM3uSoundFileName;
    } else {
        if (!v->lpSoundList || v->nSoundCount <= 0) {
            SetPlaying(v, 0);
            return;
        }
        szPiece = v->lpSoundList[v->nSoundIndex];
    }
    SetPlaying(v, OpenAndPlay(szPiece) ? 1 : 0);
}

void StopMusic(void) {
    std::lock_guard<std::mutex> lock(g_musicMutex);
    char szCommand[640];
    FormatCommand(szCommand, "stop %s", kAlias);
    if (!SendMci(szCommand)) return;
    SendMci("close all");
}
