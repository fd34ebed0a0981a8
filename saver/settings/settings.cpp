// The settings file: its name and place, loading it into VIEWINFO, saving
// the keys the dialog edits, and the few keys the saver writes while it runs.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/profile/profile.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/settings/settings.h"

namespace {

const char kBaseName[] = "orrelun_122";
const char kSystem[] = "SYSTEM";
const char kEffect[] = "EFFECT";
const char kPicture[] = "PICTURE";
const char kSound[] = "SOUND";
const char kFont[] = "FONT";

char g_szOverride[PATH_BUF];  // set by --ini; empty = the normal place

void CopyPath(char* dst, const char* src) {
    snprintf(dst, PATH_BUF, "%s", src);
}

// mkdir -p for the folder part of path (mode 0700 for what it creates).
bool MakeFolders(const std::string& folder) {
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        part = folder.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The per-user place: $XDG_CONFIG_HOME/orrelun_122/orrelun_122.ini, with
// ~/.config when XDG_CONFIG_HOME is unset or not absolute (the home folder
// from the user database when HOME is unset).
void UserSettingsPath(char* szPath) {
    std::string base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = getenv("HOME");
        if (!home || home[0] != '/') {
            const struct passwd* pw = getpwuid(getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    std::string folder = base + "/" + kBaseName;
    MakeFolders(folder);
    snprintf(szPath, PATH_BUF, "%s/%s.ini", folder.c_str(), kBaseName);
}

int ReadInt(const char* szSection, const char* szKey, int nDefault, const char* szFile) {
    return (int)GetPrivateProfileIntA(szSection, szKey, nDefault, szFile);
}

void WriteInt(const char* szSection, const char* szKey, int nValue, const char* szFile) {
    char sz[16];
    snprintf(sz, sizeof sz, "%d", nValue);
    WritePrivateProfileStringA(szSection, szKey, sz, szFile);
}

void WriteUnsigned(const char* szSection, const char* szKey, int nValue, const char* szFile) {
    char sz[16];
    snprintf(sz, sizeof sz, "%u", (unsigned)nValue);
    WritePrivateProfileStringA(szSection, szKey, sz, szFile);
}

// Numbered flag keys of a section: "SECTION_0000", "SECTION_0001", ...
void ReadFlags(const char* szSection, int nCount, const int* lpnDefaults, int* lpbFlags, const char* szFile) {
    char szKey[32];
    for (int i = 0; i < nCount; i++) {
        snprintf(szKey, sizeof szKey, "%s_%04d", szSection, i);
        lpbFlags[i] = ReadInt(szSection, szKey, lpnDefaults[i], szFile);
    }
}

void WriteFlags(const char* szSection, int nCount, const int* lpbFlags, const char* szFile) {
    char szKey[32];
    for (int i = 0; i < nCount; i++) {
        snprintf(szKey, sizeof szKey, "%s_%04d", szSection, i);
        WriteInt(szSection, szKey, lpbFlags[i], szFile);
    }
}

// Points to pixels at the screen's vertical resolution, rounded to nearest.
int PointsToPixels(int nPoints) {
    HDC hdc = GetDC(nullptr);
    int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    if (hdc) ReleaseDC(nullptr, hdc);
    if (dpi <= 0) dpi = 96;
    return (nPoints * dpi + 36) / 72;
}

}  // namespace

// Builds the settings file's path from the program's own path: its folder,
// then the fixed base name. Exposed for the tests of the fallback place.
void BuildSettingsFilePath(const char* szModule, char* szPath) {
    char szDrive[PATH_BUF] = "", szDir[PATH_BUF] = "", szName[PATH_BUF] = "", szExt[PATH_BUF] = "";
    crt_splitpath(szModule, szDrive, szDir, szName, szExt);
    snprintf(szPath, PATH_BUF, "%s%s%s.ini", szDrive, szDir, kBaseName);

    std::string folder = std::string(szDrive) + szDir;
    if (folder.empty()) folder = ".";
    if (access(folder.c_str(), W_OK | X_OK) != 0) UserSettingsPath(szPath);
}

void GetSettingsFilePath(char* szPath) {
    if (g_szOverride[0]) {
        CopyPath(szPath, g_szOverride);
        return;
    }
    const char* env = getenv("ORRELUN_INI");
    if (env && env[0]) {
        CopyPath(szPath, env);
        return;
    }
    char szModule[PATH_BUF] = "";
    if (GetModuleFileNameA(nullptr, szModule, sizeof szModule) == 0) {
        ssize_t n = readlink("/proc/self/exe", szModule, sizeof szModule - 1);
        szModule[n > 0 ? n : 0] = '\0';
    }
    BuildSettingsFilePath(szModule, szPath);
}

void SetSettingsFileOverride(const char* szPath) {
    CopyPath(g_szOverride, szPath ? szPath : "");
}

void LoadSettings(void) {
    LPVIEWINFO v = GetViewInfo();
    char szFile[PATH_BUF];
    GetSettingsFilePath(szFile);

    GetPrivateProfileStringA(kSystem, "BITMAP_PATH", "", v->szBitmapPath, MAX_PATH + 1, szFile);
    memcpy(v->szBitmapPathLoaded, v->szBitmapPath, sizeof v->szBitmapPathLoaded);
    v->nDrawPosition = ReadInt(kSystem, "DRAW_POSTION", 0, szFile);
    v->nDrawPictureSize = ReadInt(kSystem, "DRAW_PICTURE_SIZE", 0, szFile);
    v->nScrollSpeed = ReadInt(kSystem, "SCROLL_SPEED", 100, szFile);
    v->nPoseSecond = ReadInt(kSystem, "POSE_SECOND", 2, szFile);
    v->nDisplayOrder = ReadInt(kSystem, "DISPLAY_ORDER", 1, szFile);
    v->nMaxSearchFileNum = ReadInt(kSystem, "MAX_SEARCH_FILE_NUM", 200, szFile);
    v->nDisplaySize = ReadInt(kSystem, "DISPLAY_SIZE", 2, szFile);
    v->nPictureIndex = ReadInt(kSystem, "READ_FILE_POS", -1, szFile);
    if (v->nPictureIndex < -1) v->nPictureIndex = -1;
    v->bSearchLowerFolder = ReadInt(kSystem, "SEARCH_LOWER_FOLDER", 0, szFile);
    v->bAfterImage = ReadInt(kSystem, "AFTER_IMAGE", 0, szFile);
    v->bMouseMove = ReadInt(kSystem, "MOUSE_MOVE", 1, szFile);
    v->bMouseClick = ReadInt(kSystem, "MOUSE_CLICK", 1, szFile);
    v->bInputKeyboard = ReadInt(kSystem, "INPUT_KEYBOARD", 1, szFile);
    v->bRandomEffect = ReadInt(kSystem, "RANDOM_EFFECT", 1, szFile);
    v->nEffect = -1;
    int kEffectDefaults[EFFECT_COUNT];
    for (int& d : kEffectDefaults) d = 1;  // every effect on
    static const int kPictureDefaults[PICTURE_EXT_COUNT] = {1, 0, 1, 0, 1, 1, 1, 1};
    static const int kSoundDefaults[SOUND_EXT_COUNT] = {0, 1, 1, 0};
    ReadFlags(kEffect, EFFECT_COUNT, kEffectDefaults, v->bEffectEnable, szFile);
    ReadFlags(kPicture, PICTURE_EXT_COUNT, kPictureDefaults, v->bPictureExt, szFile);
    ReadFlags(kSound, SOUND_EXT_COUNT, kSoundDefaults, v->bSoundExt, szFile);
    v->nSoundMedia = ReadInt(kSystem, "SOUND_MEDIA", 0, szFile);
    v->nSoundOrder = ReadInt(kSystem, "SOUND_ORDER", 0, szFile);
    v->nVolumeWave = ReadInt(kSystem, "VOLUME_WAVE", 32767, szFile);
    v->nVolumeMidi = ReadInt(kSystem, "VOLUME_MIDI", 32767, szFile);
    v->nVolumeMaster = ReadInt(kSystem, "VOLUME_MASTER", 50, szFile);
    v->nMixerSetting = ReadInt(kSystem, "MIXER_SETTING", 0, szFile);
    v->nChangeTime = ReadInt(kSystem, "CHANGE_TIME", 5, szFile);
    GetPrivateProfileStringA(kSystem, "SOUND_PATH", "", v->szSoundPath, MAX_PATH + 1, szFile);
    v->bSearchLowerSoundFolder = ReadInt(kSystem, "SEARCH_LOWER_SOUND_FOLDER", 0, szFile);
    v->bPrintFileName = ReadInt(kSystem, "PRINT_FILENAME", 1, szFile);

    // A hold time below zero would be compared as a huge unsigned count and
    // hold one picture for weeks: hold none instead.
    if (v->nPoseSecond < 0) v->nPoseSecond = 0;
    if (v->nChangeTime < 0) v->nChangeTime = 0;

    // The settings dialog loads without the start-up that fills the table.
    if (v->nFrameDelayTable[0] == 0) {
        static const int kDelays[5] = {50, 40, 33, 25, 16};
        memcpy(v->nFrameDelayTable, kDelays, sizeof kDelays);
    }
    switch (v->nScrollSpeed) {
    case 10: v->nFrameDelay = v->nFrameDelayTable[4]; break;
    case 50: v->nFrameDelay = v->nFrameDelayTable[3]; break;
    case 100: v->nFrameDelay = v->nFrameDelayTable[2]; break;
    case 150: v->nFrameDelay = v->nFrameDelayTable[1]; break;
    default: v->nFrameDelay = v->nFrameDelayTable[0]; break;
    }

    LOGFONTA& lf = v->lfFont;
    memset(&lf, 0, sizeof lf);
    GetPrivateProfileStringA(kFont, "LF_FACENAME", "", lf.lfFaceName, LF_FACESIZE, szFile);
    COLORREF rgbColors;
    if (lf.lfFaceName[0]) {
        lf.lfCharSet = (BYTE)ReadInt(kFont, "LF_CHARSET", SHIFTJIS_CHARSET, szFile);
        lf.lfClipPrecision = (BYTE)ReadInt(kFont, "LF_CLIPPRECISION", 2, szFile);
        lf.lfEscapement = ReadInt(kFont, "LF_ESCAPEMENT", 0, szFile);
        lf.lfHeight = ReadInt(kFont, "LF_HEIGHT", -PointsToPixels(32), szFile);
        lf.lfItalic = (BYTE)ReadInt(kFont, "LF_ITALIC", 0, szFile);
        lf.lfOrientation = ReadInt(kFont, "LF_ORIENTATION", 0, szFile);
        lf.lfOutPrecision = (BYTE)ReadInt(kFont, "LF_OUTPRECISION", 3, szFile);
        lf.lfPitchAndFamily = (BYTE)ReadInt(kFont, "LF_PITCHANDFAMILY", 49, szFile);
        lf.lfQuality = (BYTE)ReadInt(kFont, "LF_QUALITY", 1, szFile);
        lf.lfStrikeOut = (BYTE)ReadInt(kFont, "LF_STRIKEOUT", 0, szFile);
        lf.lfUnderline = (BYTE)ReadInt(kFont, "LF_UNDERLINE", 0, szFile);
        lf.lfWeight = ReadInt(kFont, "LF_WEIGHT", FW_NORMAL, szFile);
        lf.lfWidth = ReadInt(kFont, "LF_WIDTH", 0, szFile);
        rgbColors = (COLORREF)ReadInt(kFont, "LF_RGBCOLORS", 65280, szFile);
    } else {
        snprintf(lf.lfFaceName, LF_FACESIZE, "%s", "ＭＳ ゴシック");
        lf.lfCharSet = SHIFTJIS_CHARSET;
        lf.lfClipPrecision = 2;
        lf.lfEscapement = 0;
        lf.lfHeight = -PointsToPixels(12);
        lf.lfItalic = 1;
        lf.lfOrientation = 0;
        lf.lfOutPrecision = 3;
        lf.lfPitchAndFamily = 49;
        lf.lfQuality = 1;
        lf.lfStrikeOut = 0;
        lf.lfUnderline = 0;
        lf.lfWeight = FW_NORMAL;
        lf.lfWidth = 0;
        rgbColors = 0xFFFFFF;
    }

    CHOOSEFONTA& cf = v->cfFont;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = 60;
    cf.hwndOwner = v->hWnd;
    cf.lpLogFont = &v->lfFont;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    cf.nFontType = SCREEN_FONTTYPE;
    cf.rgbColors = rgbColors;
}

void SaveSettings(void) {
    LPVIEWINFO v = GetViewInfo();
    char szFile[PATH_BUF];
    GetSettingsFilePath(szFile);
    // All keys go to the file in one replacement.
    plat::ProfileBatch batch(szFile);

    WritePrivateProfileStringA(kSystem, "BITMAP_PATH", v->szBitmapPath, szFile);
    WriteInt(kSystem, "SCROLL_SPEED", v->nScrollSpeed, szFile);
    WriteInt(kSystem, "POSE_SECOND", v->nPoseSecond, szFile);
    WriteInt(kSystem, "DISPLAY_ORDER", v->nDisplayOrder, szFile);
    WriteInt(kSystem, "DRAW_POSTION", v->nDrawPosition, szFile);
    WriteInt(kSystem, "DRAW_PICTURE_SIZE", v->nDrawPictureSize, szFile);
    // A new picture folder starts from its first picture.
    if (crt_stricmp(v->szBitmapPath, v->szBitmapPathLoaded) != 0) v->nPictureIndex = -1;
    WriteInt(kSystem, "READ_FILE_POS", v->nPictureIndex, szFile);
    WriteInt(kSystem, "MAX_SEARCH_FILE_NUM", v->nMaxSearchFileNum, szFile);
    WriteInt(kSystem, "DISPLAY_SIZE", v->nDisplaySize, szFile);
    WriteInt(kSystem, "SEARCH_LOWER_FOLDER", v->bSearchLowerFolder, szFile);
    WriteInt(kSystem, "AFTER_IMAGE", v->bAfterImage, szFile);
    WriteInt(kSystem, "MOUSE_MOVE", v->bMouseMove, szFile);
    WriteInt(kSystem, "MOUSE_CLICK", v->bMouseClick, szFile);
    WriteInt(kSystem, "INPUT_KEYBOARD", v->bInputKeyboard, szFile);
    WriteInt(kSystem, "RANDOM_EFFECT", v->bRandomEffect, szFile);
    WriteInt(kSystem, "EFFECT", v->nEffect, szFile);
    WriteFlags(kEffect, EFFECT_COUNT, v->bEffectEnable, szFile);
    WriteFlags(kPicture, PICTURE_EXT_COUNT, v->bPictureExt, szFile);
    WriteFlags(kSound, SOUND_EXT_COUNT, v->bSoundExt, szFile);
    WriteInt(kSystem, "SOUND_MEDIA", v->nSoundMedia, szFile);
    WriteInt(kSystem, "SOUND_ORDER", v->nSoundOrder, szFile);
    WriteUnsigned(kSystem, "VOLUME_MASTER", v->nVolumeMaster, szFile);
    WriteUnsigned(kSystem, "VOLUME_WAVE", v->nVolumeWave, szFile);
    WriteUnsigned(kSystem, "VOLUME_MIDI", v->nVolumeMidi, szFile);
    WriteInt(kSystem, "MIXER_SETTING", v->nMixerSetting, szFile);
    WriteInt(kSystem, "CHANGE_TIME", v->nChangeTime, szFile);
    WritePrivateProfileStringA(kSystem, "SOUND_PATH", v->szSoundPath, szFile);
    WriteInt(kSystem, "SEARCH_LOWER_SOUND_FOLDER", v->bSearchLowerSoundFolder, szFile);
    WriteInt(kSystem, "PRINT_FILENAME", v->bPrintFileName, szFile);
}

void WriteReadFilePos(void) {
    char szFile[PATH_BUF];
    GetSettingsFilePath(szFile);
    WriteInt(kSystem, "READ_FILE_POS", GetViewInfo()->nPictureIndex, szFile);
}

void DeleteSettingsFile(void) {
    char szFile[PATH_BUF];
    GetSettingsFilePath(szFile);
    plat::DeleteProfileFile(szFile);
}

void WriteStartInfo(void) {
    LPVIEWINFO v = GetViewInfo();
    char szFile[PATH_BUF];
    GetSettingsFilePath(szFile);
    plat::ProfileBatch batch(szFile);
    WriteInt(kSystem, "WIN_X", v->nClientWidth, szFile);
    WriteInt(kSystem, "WIN_Y", v->nClientHeight, szFile);
    const char* szCommandLine = GetCommandLineA();
    WritePrivateProfileStringA(kSystem, "COMMANDLINE", szCommandLine ? szCommandLine : "", szFile);
}
