// The settings file: its name and place, loading it into VIEWINFO, saving
// the keys the dialog edits, and the few keys the saver writes while it runs.
// One key table drives loading, saving and the defaults; the file is read
// once per load and written in one replacement per save.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "platform/profile/profile.h"
#include "saver/core/viewinfo.h"
#include "saver/core/core.h"
#include "saver/settings/settings.h"

namespace {

// Names the per-user folder, the ini file inside it and the ini file beside the program, so a
// change here leaves existing settings files unfound.
const char kBaseName[] = "orrelun_122";
const char kSystem[] = "SYSTEM";
const char kFont[] = "FONT";

// offsetof is only sure to work on standard-layout types, and At() adds these offsets to a raw
// pointer.
static_assert(std::is_standard_layout_v<VIEWINFO>, "fields are found by their offsets");

// Entry i is the default of the key numbered i: without a file, PICTURE_0000 loads as 1 and
// PICTURE_0001 as 0. The order therefore has to follow the indexes of bPictureExt.
const int kPictureDefaults[PICTURE_EXT_COUNT] = {1, 0, 1, 0, 1, 1, 1, 1};  // BMP JPG PNG WEBP HEIC AVIF
const int kSoundDefaults[SOUND_EXT_COUNT] = {0, 1, 1, 0};                  // MID MP3

#define FIELD(f) offsetof(VIEWINFO, f)
constexpr SettingType I = SettingType::Int, U = SettingType::Unsigned, S = SettingType::String,
                      F = SettingType::Flags;

// In the order of saving.
const SettingKey kKeys[] = {
    {kSystem, "BITMAP_PATH", S, 0, FIELD(szBitmapPath), PATH_BUF, nullptr, true},
    {kSystem, "SCROLL_SPEED", I, 100, FIELD(nScrollSpeed), 0, nullptr, true},
    {kSystem, "POSE_SECOND", I, 2, FIELD(nPoseSecond), 0, nullptr, true},
    {kSystem, "DISPLAY_ORDER", I, 1, FIELD(nDisplayOrder), 0, nullptr, true},
    {kSystem, "DRAW_POSTION", I, 0, FIELD(nDrawPosition), 0, nullptr, true},
    {kSystem, "DRAW_PICTURE_SIZE", I, 0, FIELD(nDrawPictureSize), 0, nullptr, true},
    {kSystem, "READ_FILE_POS", I, -1, FIELD(nPictureIndex), 0, nullptr, true},
    {kSystem, "MAX_SEARCH_FILE_NUM", I, 200, FIELD(nMaxSearchFileNum), 0, nullptr, true},
    {kSystem, "DISPLAY_SIZE", I, 2, FIELD(nDisplaySize), 0, nullptr, true},
    {kSystem, "SEARCH_LOWER_FOLDER", I, 0, FIELD(bSearchLowerFolder), 0, nullptr, true},
    {kSystem, "AFTER_IMAGE", I, 0, FIELD(bAfterImage), 0, nullptr, true},
    {kSystem, "MOUSE_MOVE", I, 1, FIELD(bMouseMove), 0, nullptr, true},
    {kSystem, "MOUSE_CLICK", I, 1, FIELD(bMouseClick), 0, nullptr, true},
    {kSystem, "INPUT_KEYBOARD", I, 1, FIELD(bInputKeyboard), 0, nullptr, true},
    {kSystem, "RANDOM_EFFECT", I, 1, FIELD(bRandomEffect), 0, nullptr, true},
    {kSystem, "EFFECT", I, -1, FIELD(nEffect), 0, nullptr, false},
    {"EFFECT", "EFFECT", F, 1, FIELD(bEffectEnable), EFFECT_COUNT, nullptr, true},
    {"PICTURE", "PICTURE", F, 0, FIELD(bPictureExt), PICTURE_EXT_COUNT, kPictureDefaults, true},
    {"SOUND", "SOUND", F, 0, FIELD(bSoundExt), SOUND_EXT_COUNT, kSoundDefaults, true},
    {kSystem, "SOUND_MEDIA", I, 0, FIELD(nSoundMedia), 0, nullptr, true},
    {kSystem, "SOUND_ORDER", I, 0, FIELD(nSoundOrder), 0, nullptr, true},
    {kSystem, "VOLUME_MASTER", U, 50, FIELD(nVolumeMaster), 0, nullptr, true},
    {kSystem, "VOLUME_WAVE", U, 32767, FIELD(nVolumeWave), 0, nullptr, true},
    {kSystem, "VOLUME_MIDI", U, 32767, FIELD(nVolumeMidi), 0, nullptr, true},
    {kSystem, "MIXER_SETTING", I, 0, FIELD(nMixerSetting), 0, nullptr, true},
    {kSystem, "CHANGE_TIME", I, 5, FIELD(nChangeTime), 0, nullptr, true},
    {kSystem, "SOUND_PATH", S, 0, FIELD(szSoundPath), PATH_BUF, nullptr, true},
    {kSystem, "SEARCH_LOWER_SOUND_FOLDER", I, 0, FIELD(bSearchLowerSoundFolder), 0, nullptr, true},
    {kSystem, "PRINT_FILENAME", I, 1, FIELD(bPrintFileName), 0, nullptr, true},
};

// LoadSettings hands the table's size to getString as the buffer length and uses it as the loop
// bound for flags. A field smaller than its row says would be written past its end, so a changed
// array must fail here.
static_assert(sizeof(VIEWINFO::szBitmapPath) == PATH_BUF && sizeof(VIEWINFO::szSoundPath) == PATH_BUF);
static_assert(sizeof(VIEWINFO::bEffectEnable) == EFFECT_COUNT * sizeof(int));
static_assert(sizeof(VIEWINFO::bPictureExt) == PICTURE_EXT_COUNT * sizeof(int));
static_assert(sizeof(VIEWINFO::bSoundExt) == SOUND_EXT_COUNT * sizeof(int));

// LF_FACENAME decides between the two columns: given, its defaults; empty
// or missing, the built-in font (and no other FONT key is read).
#define FONTFIELD(f) FIELD(lfFont.f), (int)sizeof(LOGFONTA::f)
// The two value columns are the default with a face name given, then the built-in value. A file
// that names a face but no colour gets 65280, while one without a face gets 0xFFFFFF and italics.
const FontKey kFontKeys[] = {
    {"LF_CHARSET", FONTFIELD(lfCharSet), SHIFTJIS_CHARSET, SHIFTJIS_CHARSET, false},
    {"LF_CLIPPRECISION", FONTFIELD(lfClipPrecision), 2, 2, false},
    {"LF_ESCAPEMENT", FONTFIELD(lfEscapement), 0, 0, false},
    {"LF_HEIGHT", FONTFIELD(lfHeight), -32, -12, true},
    {"LF_ITALIC", FONTFIELD(lfItalic), 0, 1, false},
    {"LF_ORIENTATION", FONTFIELD(lfOrientation), 0, 0, false},
    {"LF_OUTPRECISION", FONTFIELD(lfOutPrecision), 3, 3, false},
    {"LF_PITCHANDFAMILY", FONTFIELD(lfPitchAndFamily), 49, 49, false},
    {"LF_QUALITY", FONTFIELD(lfQuality), 1, 1, false},
    {"LF_STRIKEOUT", FONTFIELD(lfStrikeOut), 0, 0, false},
    {"LF_UNDERLINE", FONTFIELD(lfUnderline), 0, 0, false},
    {"LF_WEIGHT", FONTFIELD(lfWeight), FW_NORMAL, FW_NORMAL, false},
    {"LF_WIDTH", FONTFIELD(lfWidth), 0, 0, false},
    {"LF_RGBCOLORS", FIELD(cfFont.rgbColors), (int)sizeof(COLORREF), 65280, 0xFFFFFF, false},
};
const char kBuiltInFace[] = "ＭＳ ゴシック";
#undef FONTFIELD
#undef FIELD

std::string g_override;  // set by --ini; empty = the normal place
// Holds "file: reason" from the last failure; a successful WriteKeys empties it.
std::string g_lastError;

template <class T>
T* At(LPVIEWINFO v, size_t field) {
    // Nothing checks T against the field: the caller picks it from the row's type or size, so a
    // wrong type in a key table reads or writes the wrong bytes.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(v) + field);
}

// Points to pixels at the screen's vertical resolution, rounded to nearest.
int PointsToPixels(int nPoints) {
    HDC hdc = GetDC(nullptr);
    int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
    if (hdc) ReleaseDC(nullptr, hdc);
    // Covers a missing screen context or a useless answer, so that heights never collapse to zero.
    if (dpi <= 0) dpi = 96;
    // Adding half of 72 rounds to nearest, but only for values that are not negative, since
    // integer division cuts toward zero; LoadSettings strips the sign first. At 96 dpi, 32 points
    // give 3108 / 72 = 43 pixels and 12 points give 1188 / 72 = 16.
    return (nPoints * dpi + 36) / 72;
}

// mkdir -p for a folder (mode 0700 for what it creates).
bool MakeFolders(const std::string& folder) {
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over the leading slash, so "/a/b" makes "/a" and then
        // "/a/b". At the last level find returns npos, which makes substr take the whole path and
        // ends the loop.
        pos = folder.find('/', pos + 1);
        std::string part = folder.substr(0, pos);
        if (part.empty()) continue;
        // Levels that already exist are the normal case. On a real failure errno is left as mkdir
        // set it, for WriteKeys to report.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string ModulePath() {
    char szModule[4096] = "";
    if (GetModuleFileNameA(nullptr, szModule, sizeof szModule) == 0) {
        // readlink adds no terminator, so one byte is kept back and the zero is placed by hand. If
        // this fails too, the result is an empty string.
        ssize_t n = readlink("/proc/self/exe", szModule, sizeof szModule - 1);
        szModule[n > 0 ? n : 0] = '\0';
    }
    return szModule;
}

// The override from SetSettingsFileOverride wins over ORRELUN_INI, and that over the normal
// search; an empty variable counts as unset. An overriding file is both read and written, with no
// seed and no folder made for it.
SettingsFiles CurrentFiles() {
    std::string override = g_override;
    if (override.empty()) {
        const char* env = getenv("ORRELUN_INI");
        if (env) override = env;
    }
    if (!override.empty()) return {override, override, "", false};
    return FindSettingsFiles(ModulePath().c_str());
}

// The file a write goes to, with its folder made and, when it is new, the
// text of the file it starts from. "" when that fails (reason in errno).
std::string PrepareWrite() {
    SettingsFiles f = CurrentFiles();
    if (f.makeFolder) {
        size_t slash = f.write.rfind('/');
        if (slash != std::string::npos && slash > 0 && !MakeFolders(f.write.substr(0, slash))) return "";
    }
    // The seed is set only while the per-user file does not exist. Without this copy, a first
    // write of a single key, as in WriteReadFilePos, would create a per-user file that hides all
    // the values of the file beside the program.
    if (!f.seed.empty() && !plat::SeedProfileFile(f.write.c_str(), f.seed.c_str())) return "";
    return f.write;
}

void SetError(const std::string& file, int err) {
    // A zero err would print as success, so it is reported as a general input/output error.
    g_lastError = file + ": " + strerror(err ? err : EIO);
}

// Writes every (section, key, value) of fill into the settings file in one
// replacement. False (and the reason in g_lastError) when it could not.
template <class Fill>
bool WriteKeys(Fill fill) {
    // Cleared so that a failure which sets no errno is not blamed on an older, unrelated error;
    // the same is done again before the commit, because the puts may have left a value behind.
    errno = 0;
    std::string file = PrepareWrite();
    if (file.empty()) {
        SetError(CurrentFiles().write, errno);
        return false;
    }
    // Must be created before the first put and stay alive until commit(), which is what turns the
    // separate key writes into one replacement of the file.
    plat::ProfileBatch batch(file.c_str());
    if (!batch.ok()) {
        SetError(file, errno);
        return false;
    }
    auto put = [&](const char* section, const char* key, const std::string& value) {
        WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
    };
    fill(put);
    errno = 0;
    if (!batch.commit()) {
        SetError(file, errno);
        return false;
    }
    g_lastError.clear();
    return true;
}

// The saver itself has no dialog: a failed write is said once on standard
// error, and again only after a write succeeded in between.
void ReportSaverWrite(bool ok) {
    static bool s_failing = false;
    if (!ok && !s_failing) fprintf(stderr, "orrelun_122: cannot write the settings file %s\n", g_lastError.c_str());
    // Remembers only the last outcome: fail, fail, success, fail prints two messages, for the
    // first and the last failure. Both saver writes share this state.
    s_failing = !ok;
}

}  // namespace

std::span<const SettingKey> SettingKeys() { return kKeys; }
std::span<const FontKey> FontKeys() { return kFontKeys; }
std::string LastSettingsError() { return g_lastError; }

std::string UserSettingsFile() {
    std::string base;
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, and a relative HOME gives way to the password entry,
    // so the result never depends on the working directory.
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
    return base + "/" + kBaseName + "/" + kBaseName + ".ini";
}

SettingsFiles FindSettingsFiles(const char* szModule) {
    // The program's folder and the fixed base name: renaming the program
    // does not change the name.
    std::string module = szModule ? szModule : "";
    size_t slash = module.rfind('/');
    // The substring keeps its slash. A module path without one gives a bare file name, which is
    // looked up in the working directory.
    std::string beside = (slash == std::string::npos ? std::string() : module.substr(0, slash + 1)) + kBaseName + ".ini";
    SettingsFiles f;
    f.write = UserSettingsFile();
    f.makeFolder = true;
    // An existing per-user file hides the one beside the program completely; the two are not
    // merged key by key. When neither exists, read and seed stay empty and the defaults apply.
    if (Exists(f.write)) {
        f.read = f.write;
    } else if (Exists(beside)) {
        f.read = beside;
        f.seed = beside;
    }
    return f;
}

void GetSettingsFilePath(char* szPath) {
    std::string path = CurrentFiles().write;
    // Never a cut path: one that does not fit is no path at all.
    if (path.size() >= PATH_BUF) path.clear();
    // The extra byte is the terminator, so a cleared path still leaves a valid empty string.
    memcpy(szPath, path.c_str(), path.size() + 1);
}

// A file that does not exist yet is accepted, since the first write can create it. A refused path
// also drops any earlier override, so the program returns to ORRELUN_INI or the normal place.
int SetSettingsFileOverride(const char* szPath) {
    g_override = szPath ? szPath : "";
    if (g_override.empty()) return 1;
    const char* problem = nullptr;
    struct stat st;
    if (!plat::ProfilePathFits(g_override.c_str())) problem = "the name is too long";
    else if (stat(g_override.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) problem = "not a regular file";
    else if (stat(g_override.c_str(), &st) == 0 && (size_t)st.st_size > plat::kMaxProfileBytes)
        problem = "larger than a settings file can be";
    if (!problem) return 1;
    fprintf(stderr, "orrelun_122: cannot use the settings file %s: %s\n", g_override.c_str(), problem);
    g_override.clear();
    return 0;
}

void LoadSettings(void) {
    LPVIEWINFO v = GetViewInfo();
    std::string file = CurrentFiles().read;
    plat::ProfileReader ini(file.empty() ? nullptr : file.c_str());

    char szKey[32];
    for (const SettingKey& k : kKeys) {
        // Skips EFFECT, which is saved but not read back; nEffect is set to -1 below instead.
        if (!k.load) continue;
        switch (k.type) {
        case SettingType::Int:
        case SettingType::Unsigned:
            *At<int>(v, k.field) = (int)ini.getInt(k.section, k.key, k.def);
            break;
        case SettingType::String:
            ini.getString(k.section, k.key, "", At<char>(v, k.field), (DWORD)k.size);
            break;
        case SettingType::Flags:
            for (int i = 0; i < k.size; i++) {
                snprintf(szKey, sizeof szKey, "%s_%04d", k.key, i);
                At<int>(v, k.field)[i] = (int)ini.getInt(k.section, szKey, k.defaults ? k.defaults[i] : k.def);
            }
            break;
        }
    }
    // SaveSettings compares against this copy to notice that the folder was changed after loading.
    memcpy(v->szBitmapPathLoaded, v->szBitmapPath, sizeof v->szBitmapPathLoaded);
    if (v->nPictureIndex < -1) v->nPictureIndex = -1;
    v->nEffect = -1;

    // A hold time below zero would be compared as a huge unsigned count and
    // hold one picture for weeks: hold none instead.
    if (v->nPoseSecond < 0) v->nPoseSecond = 0;
    if (v->nChangeTime < 0) v->nChangeTime = 0;

    // The settings dialog loads without the start-up that fills the table.
    if (v->nFrameDelayTable[0] == 0) {
        static const int kDelays[5] = {50, 40, 33, 25, 16};
        memcpy(v->nFrameDelayTable, kDelays, sizeof kDelays);
    }
    // The delay is derived here and is not a key of its own. With the fallback table, speed 100
    // gives 33 and speed 10 gives 16; a value not listed, such as 120, takes entry 0, which is 50.
    switch (v->nScrollSpeed) {
    case 10: v->nFrameDelay = v->nFrameDelayTable[4]; break;
    case 50: v->nFrameDelay = v->nFrameDelayTable[3]; break;
    case 100: v->nFrameDelay = v->nFrameDelayTable[2]; break;
    case 150: v->nFrameDelay = v->nFrameDelayTable[1]; break;
    default: v->nFrameDelay = v->nFrameDelayTable[0]; break;
    }

    LOGFONTA& lf = v->lfFont;
    memset(&lf, 0, sizeof lf);
    ini.getString(kFont, "LF_FACENAME", "", lf.lfFaceName, LF_FACESIZE);
    bool given = lf.lfFaceName[0] != '\0';
    if (!given) snprintf(lf.lfFaceName, LF_FACESIZE, "%s", kBuiltInFace);
    for (const FontKey& k : kFontKeys) {
        int value = given ? k.def : k.builtIn;
        // Only the table's value is converted, before the file is asked: an LF_HEIGHT found in the
        // file is stored as it stands. The sign is taken off and put back so that rounding works;
        // at 96 dpi the default -32 becomes -43.
        if (k.points) value = value < 0 ? -PointsToPixels(-value) : PointsToPixels(value);
        if (given) value = (int)ini.getInt(kFont, k.key, value);
        // The width must match the field, as a four-byte store into a BYTE field would overwrite
        // its neighbours.
        if (k.size == 1) *At<BYTE>(v, k.field) = (BYTE)value;
        else *At<int32_t>(v, k.field) = (int32_t)value;
    }

    CHOOSEFONTA& cf = v->cfFont;
    // The font loop has just stored the colour inside cfFont, so it is carried across the memset.
    COLORREF rgbColors = cf.rgbColors;
    memset(&cf, 0, sizeof cf);
    cf.lStructSize = 60;
    cf.hwndOwner = v->hWnd;
    // Points into the same record, so the font dialog starts from the font loaded above and the
    // pointer holds only while that record stays in place.
    cf.lpLogFont = &v->lfFont;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
    cf.nFontType = SCREEN_FONTTYPE;
    cf.rgbColors = rgbColors;
}

// Relies on LoadSettings having filled szBitmapPathLoaded. The comparison ignores case, so a path
// that differs only in its letters' case keeps the picture position.
int SaveSettings(void) {
    LPVIEWINFO v = GetViewInfo();
    // A new picture folder starts from its first picture.
    if (crt_stricmp(v->szBitmapPath, v->szBitmapPathLoaded) != 0) v->nPictureIndex = -1;
    return WriteKeys([v](auto put) {
        char sz[32];
        for (const SettingKey& k : kKeys) {
            switch (k.type) {
            case SettingType::Int:
                put(k.section, k.key, std::to_string(*At<int>(v, k.field)));
                break;
            case SettingType::Unsigned:
                // The cast only changes the text: a stored -1 is written as 4294967295 here, but
                // as -1 for an Int key.
                put(k.section, k.key, std::to_string((unsigned)*At<int>(v, k.field)));
                break;
            case SettingType::String:
                put(k.section, k.key, At<char>(v, k.field));
                break;
            case SettingType::Flags:
                for (int i = 0; i < k.size; i++) {
                    snprintf(sz, sizeof sz, "%s_%04d", k.key, i);
                    put(k.section, sz, std::to_string(At<int>(v, k.field)[i]));
                }
                break;
            }
        }
    }) ? 1 : 0;
}

// Writes this one key rather than calling SaveSettings, so the other values in memory do not reach
// the file.
void WriteReadFilePos(void) {
    int n = GetViewInfo()->nPictureIndex;
    ReportSaverWrite(WriteKeys([n](auto put) { put(kSystem, "READ_FILE_POS", std::to_string(n)); }));
}

// Removes only the file that writes go to. In the normal place, the next load then falls back to
// the file beside the program, or to the defaults.
int DeleteSettingsFile(void) {
    std::string file = CurrentFiles().write;
    if (plat::DeleteProfileFile(file.c_str())) return 1;
    SetError(file, errno);
    return 0;
}

// These three keys have no row in kKeys, so LoadSettings does not read them and SaveSettings does
// not write them.
void WriteStartInfo(void) {
    LPVIEWINFO v = GetViewInfo();
    const char* szCommandLine = GetCommandLineA();
    std::string commandLine = szCommandLine ? szCommandLine : "";
    ReportSaverWrite(WriteKeys([&](auto put) {
        put(kSystem, "WIN_X", std::to_string(v->nClientWidth));
        put(kSystem, "WIN_Y", std::to_string(v->nClientHeight));
        put(kSystem, "COMMANDLINE", commandLine);
    }));
}
