// The installer's steps: the product from the installer's own name, the
// search of its folder, the copy questions and the closing message.
#include "installer/vksinst.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vks {

// Runs an installation from the first question to the closing message. WinMain matches the bits of
// GetProductCode against the product table and calls InstallProduct for each match. That step
// takes its two ends from SourceFolder and SystemFolder, lists candidates with FindFiles and
// writes them with CopyProgram once the user agrees. The path of the last program installed or
// kept comes back to WinMain, which hands it to RunInstallScreenSaver, while a count per product
// feeds the closing text. Path overrides in Env() must be set before WinMain runs.
const char kCaption[] = "VKS専用インストーラ";
const char kUnknown[] = "不明";

namespace {

struct Product {
    // One bit per product, so codes combine: 1 + 2 + 4 = 7 selects the whole table.
    int code;
    const char* installerName;
    const char* displayName;
    const char* mask;
    const char* startMessage;
    const char* completionFormat;  // %d only for the first, "%s" then "%d" for the others
};

// WinMain indexes its counters by position here and treats the first completion format differently
// from the rest. A new entry also needs a larger counter array, larger loop bounds there and a new
// fallback in GetProductCode.
const Product kProducts[] = {
    {1, "setup_orrelun", "Orrelune", "orrelun*.scr",
     "Orreluneのセットアップを開始します。\nよろしいですか？", "Orrelune セットアップ完了 => %d "},
    {2, "setup_quillme", "Quillmere", "quillme*.scr",
     "Quillmereのセットアップを開始します。\nよろしいですか？", "%sQuillmere セットアップ完了 => %d "},
    {4, "setup_tallowmark", "Tallowmark", "tallowmark*.scr",
     "Tallowmarkのセットアップを開始します。\nよろしいですか？", "%sTallowmark セットアップ完了 => %d "},
};
const char kAllStartMessage[] = "VKS研究室専用アプリケーションのセットアップを開始します。\nよろしいですか？";
const char kCopyQuestion[] = "%s [ %s ] をシステムフォルダにコピーします。\nよろしいですか？";
const char kOverwriteQuestion[] =
    "コピー先に同名のファイル\n｢ %s Ver. %s ｣があります。\n\n｢ %s Ver. %s ｣ で上書きします。\n\nよろしいですか？";
const char kCopyFailed[] = "ファイルのコピーに失敗しました。";
const char kSetupFailed[] = "セットアップは正常に終了しませんでした。";
const char kSetupDone[] = "\n\nセットアップは正常に終了しました。";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats twice: the first pass measures the text, the second writes it. The measuring pass uses
// up its argument list, hence the copy. The n + 1 leaves room for the NUL, which lands on the
// string's own terminator.
std::string Format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string s(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), (size_t)n + 1, format, ap);
    va_end(ap);
    return s;
}

std::string ModulePath() {
    if (!Env().modulePath.empty()) return Env().modulePath;
    char buf[4096];
    // readlink adds no NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "vksinst";
    return std::string(buf, (size_t)n);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives "/a" for "/a/b", "/" for "/a" and "." for a bare name, so the result can always be opened
// as a path.
std::string DirName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates missing parents first. The recursion ends at an existing directory, at the latest "/" or
// ".". EEXIST is accepted because another process may create the folder between the check and
// mkdir.
bool MakeDirectories(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return true;
    if (!MakeDirectories(DirName(path))) return false;
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

}  // namespace

Environment& Env() {
    static Environment env;
    return env;
}

// For "orrelun2.scr" against "orrelun*.scr", the star is noted at mask index 7 with name index 7.
// "2" does not match ".", so the star takes one more character and matching resumes at name index
// 8, where ".scr" fits. Remembering just the latest star is enough, since an earlier one has
// nothing to gain by taking more.
bool MaskMatches(const std::string& name, const std::string& mask) {
    // Iterative '*' matching with one back-track point.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

std::string SourceFolder() {
    std::string folder = DirName(ModulePath());
    // Installed as <prefix>/bin/vksinst, the programs it hands out lie in
    // <prefix>/libexec/xscreensaver.
    if (BaseName(folder) == "bin") {
        std::string libexec = DirName(folder) + "/libexec/xscreensaver";
        // Without that folder the installer's own folder stays the source.
        if (IsDirectory(libexec)) folder = libexec;
    }
    return folder == "/" ? folder : folder + "/";
}

std::string SystemFolder() {
    std::string folder = Env().systemFolder;
    if (folder.empty()) {
        // The effective user decides: root installs for the whole system, others below their home,
        // taken from HOME or else from the password database.
        if (geteuid() == 0) {
            folder = "/usr/libexec/xscreensaver";
        } else {
            const char* home = std::getenv("HOME");
            std::string h = home && *home ? home : "";
            if (h.empty()) {
                if (struct passwd* pw = getpwuid(geteuid())) h = pw->pw_dir;
            }
            folder = h + "/.local/libexec/xscreensaver";
        }
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The result is not checked here; if the folder is still missing, CopyProgram fails when it
    // creates its temporary file.
    MakeDirectories(folder);
    return folder + "/";
}

// Drops the last extension and compares without case, so "Setup_Quillme.bin" gives 2. A leading
// dot is not taken for an extension. A name outside the table gives 7, meaning all products.
int GetProductCode() {
    std::string name = BaseName(ModulePath());
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name) c = Lower(c);
    for (const Product& p : kProducts)
        if (name == p.installerName) return p.code;
    return 7;
}

// Appends to *list without clearing it. The result 1 means the folder could be opened, even with
// no match, so callers must look at the list itself. A dwAttributes of 0 accepts everything;
// otherwise one shared bit is enough.
int FindFiles(std::vector<FileRecord>* list, const std::string& szFolder, const std::string& szMask,
              unsigned dwAttributes, int bFullPath, int nValue, int bDotNames) {
    std::string folder = szFolder.empty() ? "./" : szFolder;
    if (folder.back() != '/') folder += '/';
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && bDotNames != 1) continue;
        if (!MaskMatches(name, szMask)) continue;
        unsigned attributes = 0;
        struct stat st;
        // stat follows links, so a link to a directory counts as a directory. An entry that cannot
        // be examined is still listed, without these two bits.
        if (stat((folder + name).c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) attributes |= kAttrDirectory;
            if (access((folder + name).c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
        }
        if (name[0] == '.') attributes |= kAttrHidden;
        if (attributes == 0) attributes = kAttrNormal;
        if (dwAttributes != 0 && (attributes & dwAttributes) == 0) continue;
        FileRecord r;
        r.name = bFullPath ? folder + name : name;
        r.value = nValue;
        r.attributes = attributes;
        r.folder = folder;
        list->push_back(std::move(r));
    }
    closedir(dir);
    return 1;
}

// Returns 0 when nothing matches or a copy fails, which also abandons the remaining files.
// Declined questions still end in 1, so *lpnCount, raised once per file copied, is what tells
// whether anything was written.
int InstallProduct(const char* szProductName, const char* szMask, std::string* szInstalled, int* lpnCount) {
    const std::string source = SourceFolder();
    const std::string system = SystemFolder();
    std::vector<FileRecord> list;
    list.reserve(256);
    FindFiles(&list, source, szMask, 0, 0, 0, 0);
    if (list.empty()) return 0;
    for (const FileRecord& r : list) {
        const std::string dst = system + r.name;
        const std::string src = source + r.name;
        if (MessageBox(Format(kCopyQuestion, szProductName, r.name.c_str()), kMbOkCancel | kMbIconQuestion) != kIdOk)
            continue;
        bool exists = false;
        // The first attempt refuses to replace anything. Just when it reports an existing target
        // are both versions read and the overwrite question asked, which also covers a file that
        // appears during the copy.
        bool copied = CopyProgram(src, dst, true, &exists);
        if (!copied && exists) {
            std::string oldDesc = kUnknown, oldVer = kUnknown, newDesc = kUnknown, newVer = kUnknown;
            GetVersionString(dst, "FileDescription", &oldDesc);
            GetVersionString(dst, "FileVersion", &oldVer);
            GetVersionString(src, "FileDescription", &newDesc);
            GetVersionString(src, "FileVersion", &newVer);
            std::string q = Format(kOverwriteQuestion, oldDesc.c_str(), oldVer.c_str(), newDesc.c_str(), newVer.c_str());
            if (MessageBox(q, kMbYesNo | kMbIconQuestion) != kIdYes) {
                *szInstalled = dst;  // the copy already there stays the installed one
                continue;
            }
            copied = CopyProgram(src, dst, false, nullptr);
        }
        if (!copied) {
            MessageBox(kCopyFailed, kMbOk | kMbIconExclamation);
            return 0;
        }
        *lpnCount += 1;
        *szInstalled = dst;
    }
    return 1;
}

int WinMain() {
    if (!CreateMainWindow()) return 0;
    const int code = GetProductCode();
    const char* start = kAllStartMessage;
    for (const Product& p : kProducts)
        if (p.code == code) start = p.startMessage;
    if (MessageBox(start, kMbOkCancel | kMbIconQuestion) != kIdOk) {
        DestroyMainWindow();
        return 0;
    }
    std::string installed;
    int counts[3] = {0, 0, 0};
    // In a run for all products a missing one is no error by itself, so the message per product is
    // kept for single-product runs.
    const bool single = code != 7;
    for (int i = 0; i < 3; ++i) {
        const Product& p = kProducts[i];
        if (!(code & p.code)) continue;
        if (!InstallProduct(p.displayName, p.mask, &installed, &counts[i]) && single)
            MessageBox(kSetupFailed, kMbOk | kMbIconError);
    }
    if (!installed.empty()) {
        std::string msg;
        if (counts[0] > 0) msg = Format(kProducts[0].completionFormat, counts[0]);
        // Each later format starts with "%s", which takes in the text so far. With counts 1, 2 and
        // 0 the Orrelune line comes first, then the Quillmere line, and Tallowmark is left out.
        for (int i = 1; i < 3; ++i) {
            if (counts[i] <= 0) continue;
            if (!msg.empty()) msg += "\n";
            msg = Format(kProducts[i].completionFormat, msg.c_str(), counts[i]);
        }
        msg += kSetupDone;
        MessageBox(msg, kMbOk | kMbIconInformation);
        RunInstallScreenSaver(installed);
    }
    if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) MessageBox(kSetupFailed, kMbOk | kMbIconError);
    DestroyMainWindow();
    return 0;
}

bool CopyProgram(const std::string& src, const std::string& dst, bool failIfExists, bool* exists) {
    if (exists) *exists = false;
    struct stat st;
    // lstat does not follow links, so even a dangling link at dst counts as present.
    if (failIfExists && lstat(dst.c_str(), &st) == 0) {
        if (exists) *exists = true;
        return false;
    }
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    // The temporary file lies in the target's folder because a rename works only within one file
    // system.
    std::string tmp = DirName(dst) + "/." + BaseName(dst) + ".XXXXXX";
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf + done, (size_t)(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    // mkostemp creates the file with mode 0600, so the program mode must be set explicitly.
    // Syncing before the rename keeps a crash from leaving the final name on incomplete data.
    ok = ok && fchmod(out, 0755) == 0 && fsync(out) == 0;
    // close comes first in the expression so that it runs even after an earlier failure.
    ok = close(out) == 0 && ok;
    if (ok) {
        if (failIfExists) {
            // Never replaces: a file that appeared meanwhile stays.
            int r = renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
            // EINVAL is what a file system without RENAME_NOREPLACE reports. link also fails with
            // EEXIST when the target exists, so the no-replace rule holds either way.
            if (r != 0 && errno == EINVAL) r = link(tmp.c_str(), dst.c_str());
            if (r != 0) {
                if (errno == EEXIST && exists) *exists = true;
                ok = false;
            }
        } else {
            ok = rename(tmp.c_str(), dst.c_str()) == 0;
        }
    }
    // Needed after a failure and after link, which leaves two names for the file. After a
    // successful rename the temporary name is already gone and this does nothing.
    unlink(tmp.c_str());
    if (ok) {
        // Syncing the folder makes the new name itself durable. Its failure does not undo the
        // copy, so it is ignored.
        int d = open(DirName(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d >= 0) {
            fsync(d);
            close(d);
        }
    }
    return ok;
}

// Readers of path see either the old contents or the complete new ones. The mode is applied before
// the rename, so the file does not appear with the temporary 0600. On failure the old file stays
// and the temporary one is removed.
bool WriteFileAtomic(const std::string& path, const std::string& contents, unsigned mode) {
    std::string tmp = DirName(path) + "/." + BaseName(path) + ".XXXXXX";
    int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) return false;
    bool ok = true;
    for (size_t done = 0; done < contents.size();) {
        ssize_t w = write(out, contents.data() + done, contents.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        done += (size_t)w;
    }
    ok = ok && fchmod(out, mode) == 0 && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    return ok;
}

}  // namespace vks
