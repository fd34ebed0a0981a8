// Helpers of the runtime tests: settings files, child runs of the saver.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace rt {

inline std::string SamplesDir() { return std::string(SOURCE_DIR) + "/samples"; }

// Replaces any earlier content; the folder must already exist.
inline void WriteFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
}

// A file that cannot be opened reads as empty, so a test can poll for text the saver has yet to
// write.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A settings file with the SYSTEM keys given (one "KEY=value" each) and every
// picture format on.
inline QString WriteIni(const QString& dir, const QStringList& system) {
    QByteArray text = "[SYSTEM]\n";
    for (const QString& line : system) text += line.toUtf8() + "\n";
    text += "[PICTURE]\nPICTURE_0000=1\nPICTURE_0001=1\nPICTURE_0002=1\nPICTURE_0003=1\n";
    // The name is fixed: a second call with the same folder overwrites the first file.
    QString path = dir + "/orrelun_122.ini";
    WriteFile(path, text);
    return path;
}

// The defaults are what a run that timed out or never started reports.
struct Run {
    int exitCode = -1;
    bool normalExit = false;
    QByteArray out, err;
};

// Leaves the start to the caller, so a test can signal the saver mid-run; env is laid over the
// inherited environment.
inline void Prepare(QProcess& p, const QStringList& args, const QStringList& env) {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env) {
        // Split at the first '=', so "A=b=c" sets A to "b=c".
        int eq = kv.indexOf('=');
        e.insert(kv.left(eq), kv.mid(eq + 1));
    }
    p.setProcessEnvironment(e);
    p.setProgram(SAVER_EXE);
    p.setArguments(args);
}

inline Run RunSaver(const QStringList& args, const QStringList& env = {}, int timeoutMs = 120000) {
    QProcess p;
    Prepare(p, args, env);
    p.start();
    Run r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits for the killed child to end before p is destroyed; its output is dropped.
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    r.normalExit = p.exitStatus() == QProcess::NormalExit;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace rt
