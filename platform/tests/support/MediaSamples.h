#pragma once
// Small media files written by ffmpeg for the player tests: a one-second tone (plain and
// tagged) and a one-second 64 x 48 video with two audio streams named "eng" and "deu".
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class MediaSamples {
public:
    static bool HaveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

    // Writes the files once per executable; false (with the reason) when ffmpeg fails.
    static bool Make(QString* why)
    {
        if (made)
            return true;
        static QTemporaryDir dir;
        folder = dir.path();
        const QStringList sine{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:duration=1")};
        if (!Run(sine + QStringList{Tone()}, why))
            return false;
        if (!Run(sine + QStringList{QStringLiteral("-metadata"), QStringLiteral("title=Sine Song"), QStringLiteral("-metadata"),
                                    QStringLiteral("artist=Test Artist"), QStringLiteral("-metadata"),
                                    QStringLiteral("album=Test Album"), QStringLiteral("-c:a"), QStringLiteral("flac"), Song()},
                 why))
            return false;
        if (!Run({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=64x48:rate=10:duration=1"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=1"), QStringLiteral("-map"),
                  QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"),
                  QStringLiteral("1:a"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-c:a"),
                  QStringLiteral("flac"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
                  QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=deu"), QStringLiteral("-metadata"),
                  QStringLiteral("title=Test Pattern"), Video()},
                 why))
            return false;
        made = true;
        return true;
    }

    static QString Tone() { return folder + QStringLiteral("/tone.wav"); }
    static QString Song() { return folder + QStringLiteral("/song.flac"); }
    static QString Video() { return folder + QStringLiteral("/video.mkv"); }

private:
    static bool Run(const QStringList& arguments, QString* why)
    {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                      QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                      QStringLiteral("-y")} +
                                              arguments);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            *why = QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    }

    static inline bool made = false;
    static inline QString folder;
};

} // namespace testsupport
