/*
 * Generates the media files by running ffmpeg on its built-in tone and test-picture sources, so no
 * binary samples have to be stored. A caller checks HaveFfmpeg, calls Make once or more, and then
 * uses the path functions. Make fills a temporary directory that the whole process shares and
 * reports the reason when a step fails. The state is static and has no locking, so Make belongs on
 * one thread.
 */
#pragma once
// Small media files written by ffmpeg for the player tests: a one-second tone (plain and
// tagged), a one-second 64 x 48 video with two audio streams named "eng" and "deu", and a
// three-second 320 x 180 video with those two audio streams (the second named "Commentary") and
// two SRT subtitle streams:
// "eng" named "Main" (not default) and "ger" (default), each one cue for the whole video.
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// Used without an instance. The path functions build on the folder that Make sets, so they are
// meaningful only after Make has returned true.
class MediaSamples {
public:
    // Searches the executable path only and does not run the program, so Make can still fail after
    // this returns true.
    static bool HaveFfmpeg() { return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(); }

    // Writes the files once per executable; false (with the reason) when ffmpeg fails.
    static bool Make(QString* why)
    {
        // Set only after the last file is written. A call that failed part way is therefore tried
        // again from the first file, and the -y option in Run lets ffmpeg overwrite what is
        // already there.
        if (made)
            return true;
        // Static, so the directory outlives this call and is removed at normal process exit. A
        // later call after a failure reuses the same directory.
        static QTemporaryDir dir;
        folder = dir.path();
        // Input arguments shared by the two audio files: a 440 Hz sine lasting one second.
        const QStringList sine{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:duration=1")};
        // No codec is named, so ffmpeg chooses the format from the .wav ending.
        if (!Run(sine + QStringList{Tone()}, why))
            return false;
        if (!Run(sine + QStringList{QStringLiteral("-metadata"), QStringLiteral("title=Sine Song"), QStringLiteral("-metadata"),
                                    QStringLiteral("artist=Test Artist"), QStringLiteral("-metadata"),
                                    QStringLiteral("album=Test Album"), QStringLiteral("-c:a"), QStringLiteral("flac"), Song()},
                 why))
            return false;
        // Input 0 is the picture and input 1 the tone. Mapping 1:a twice turns the one tone into
        // two audio streams, which the s:a:0 and s:a:1 options then label separately.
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
        // Writes an SRT file with a single cue. It runs to 10 seconds, past the end of the
        // three-second video, so the text is due for the whole length. The file closes on return,
        // before ffmpeg reads it.
        const auto cue = [](const QString& path, const char* text) {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(QByteArray("1\n00:00:00,000 --> 00:00:10,000\n") + text + "\n\n");
            return true;
        };
        const QString first = folder + QStringLiteral("/first.srt"), second = folder + QStringLiteral("/second.srt");
        // The lambda gives no reason of its own, so it is filled in here; in the other failures
        // Run does that.
        if (!cue(first, FirstCue()) || !cue(second, SecondCue())) {
            *why = QStringLiteral("the cue files could not be written");
            return false;
        }
        // Every frame is a key frame, so the picture shown after a paused seek is a whole frame
        // wherever the seek lands; the tests compare such pictures.
        if (!Run({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=320x180:rate=10:duration=3"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"), QStringLiteral("-i"), first,
                  QStringLiteral("-i"), second, QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"),
                  QStringLiteral("1:a"), QStringLiteral("-map"), QStringLiteral("1:a"), QStringLiteral("-map"),
                  QStringLiteral("2"), QStringLiteral("-map"), QStringLiteral("3"), QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"), QStringLiteral("-g"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("flac"), QStringLiteral("-c:s"),
                  QStringLiteral("srt"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
                  QStringLiteral("-metadata:s:a:1"), QStringLiteral("language=deu"), QStringLiteral("-metadata:s:a:1"),
                  QStringLiteral("title=Commentary"), QStringLiteral("-metadata:s:s:0"),
                  QStringLiteral("language=eng"), QStringLiteral("-metadata:s:s:0"), QStringLiteral("title=Main"),
                  QStringLiteral("-metadata:s:s:1"), QStringLiteral("language=ger"), QStringLiteral("-disposition:s:0"),
                  QStringLiteral("0"), QStringLiteral("-disposition:s:1"), QStringLiteral("default"),
                  SubtitledVideo()},
                 why))
            return false;
        made = true;
        return true;
    }

    // The file endings matter: ffmpeg picks the container from them.
    static QString Tone() { return folder + QStringLiteral("/tone.wav"); }
    static QString Song() { return folder + QStringLiteral("/song.flac"); }
    static QString Video() { return folder + QStringLiteral("/video.mkv"); }
    static QString SubtitledVideo() { return folder + QStringLiteral("/subtitled.mkv"); }
    // Public so that a test can compare the subtitle shown with the text that was written.
    static const char* FirstCue() { return "Hello from the first track"; }
    static const char* SecondCue() { return "Gruss von der zweiten Spur"; }

private:
    // Blocks until ffmpeg ends. On failure the reason is whatever it wrote to its error output.
    static bool Run(const QStringList& arguments, QString* why)
    {
        QProcess p;
        // Without standard input ffmpeg cannot stop to ask a question, and the reduced logging
        // leaves error messages as the only text that reaches the reason.
        p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                                                      QStringLiteral("-loglevel"), QStringLiteral("error"),
                                                      QStringLiteral("-y")} +
                                              arguments);
        // Waits up to 60 seconds. The exit code is looked at only when the process did finish
        // within that time.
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
