// The start-up repair of the recordings a killed copy left, as the program runs it: beside the
// start, on a mount where no file lock works, next to a recording another copy still writes.
#include "RecordingRecovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "KorvanMorlaApp.h"
#include "MediaProbe.h"
#include "NfsFileCalls.h"
#include "RecordingCommands.h"
#include "RecordingControl.h"
#include "RecordingTestUtil.h"
#include "Settings.h"
#include "Tarquo.h"

namespace {

// A writer at work where no lock works: it appends the rest of a recording piece by piece, and
// once all is in renews the file's times, as the engine's writer keeps a paused recording marked.
class LiveWriter {
public:
    LiveWriter(const QString& source, const QString& path) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) return;
        m_bytes = in.readAll();
        m_fd = ::open(path.toUtf8().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0 || !Append(m_bytes.size() / 3)) return;
        m_thread = std::thread([this] {
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                if (m_written < m_bytes.size()) Append(std::min<qsizetype>(2048, m_bytes.size() - m_written));
                else ::futimens(m_fd, nullptr);
            }
        });
    }
    ~LiveWriter() {
        Stop();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Writing() const { return m_thread.joinable(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // What it wrote so far.
    QByteArray Written() const { return m_bytes.left(m_written); }

private:
    bool Append(qsizetype n) {
        if (::write(m_fd, m_bytes.constData() + m_written, std::size_t(n)) != n) return false;
        m_written += n;
        return true;
    }

    QByteArray m_bytes;
    int m_fd = -1;
    std::atomic<qsizetype> m_written{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A program object whose boxes go nowhere; its recording commands are the test's.
class RecoveryApp : public CKorvanMorlaApp {
public:
    RecoveryApp() : CKorvanMorlaApp(QString(), QStringLiteral("KmRecoveryTest")) {}
    int MessageBox(const QString&, unsigned) override { return 0; }
};

// The save folder setting points at `folder` for the object's life.
class SaveFolder {
public:
    explicit SaveFolder(const QString& folder) {
        const SettingRead<QString> before = GetSettings().Read(setting::SavePath);
        if (before && !before.IsUnset()) m_before = before.Value();
        m_set = GetSettings().Write(setting::SavePath, folder).Stored();
    }
    ~SaveFolder() {
        if (!m_before.isEmpty()) GetSettings().Write(setting::SavePath, m_before);
    }
    bool Set() const { return m_set; }

private:
    QString m_before;
    bool m_set = false;
};

bool HasChunk(const QString& path, const char* id) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(id);
}

// What a killed recording leaves: the whole file cut short in the middle of its last part.
bool Cut(const QString& path, double keep) {
    const auto size = std::filesystem::file_size(path.toStdString());
    std::error_code ec;
    std::filesystem::resize_file(path.toStdString(), std::uintmax_t(double(size) * keep), ec);
    return !ec;
}

// Three recordings a killed copy left in `videos` (two fragmented MP4s, an AVI without its
// index), and one more MP4 that another copy is still writing, first in the folder's order.
struct KilledRecordings {
    explicit KilledRecordings(const QString& videos) : folder(videos) {
        const QStringList input{"-f", "lavfi", "-i", "testsrc=d=3:s=160x120:r=15"};
        const QStringList fragmented{"-c:v", "libx264", "-g", "8", "-movflags", "frag_keyframe+empty_moov"};
        QDir().mkpath(videos);
        const QString source = Ffmpeg(videos + "/..", "source.mp4", input + fragmented);
        if (source.isEmpty()) return;
        length = testsupport::PacketsEnd(source.toStdString(), "v");
        for (const QString name : {"QX_0001.mp4", "QX_0003.mp4"}) {
            const QString path = videos + "/" + name;
            if (!QFile::copy(source, path) || !Cut(path, 0.97)) return;
            mp4s << path;
        }
        avi = Ffmpeg(videos, "QX_0002.avi", input + QStringList{"-c:v", "mpeg4"});
        if (avi.isEmpty() || !Cut(avi, 0.8)) return;
        live.emplace(source, videos + "/QX_0000.mp4");
        ok = live->Writing();
    }
    bool Unfinished(const QString& path) const {
        return path.endsWith(".avi") ? !HasChunk(path, "idx1")
                                     : testsupport::TopLevelBoxes(path.toStdString()).count("moof") > 0;
    }
    int UnfinishedCount() const {
        int n = Unfinished(avi) ? 1 : 0;
        for (const QString& p : mp4s) n += Unfinished(p) ? 1 : 0;
        return n;
    }
    // Repaired as a stop finishes a recording: the index in front, no fragments, the torn one
    // the most that went; the AVI with its index and its pictures.
    void ExpectRepaired() const {
        for (const QString& p : mp4s) {
            SCOPED_TRACE(p.toStdString());
            const auto boxes = testsupport::TopLevelBoxes(p.toStdString());
            EXPECT_EQ(boxes.count("moof"), 0u);
            ASSERT_TRUE(boxes.count("moov") && boxes.count("mdat"));
            EXPECT_LT(boxes.at("moov"), boxes.at("mdat"));
            EXPECT_GE(testsupport::PacketsEnd(p.toStdString(), "v"), length - 8.0 / 15 - 0.01);
        }
        EXPECT_TRUE(HasChunk(avi, "idx1"));
        EXPECT_GE(testsupport::PacketsEnd(avi.toStdString(), "v"), 2.0);
        // Nothing half made is left beside them.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 4);
    }

    QString folder;
    QStringList mp4s;
    QString avi;
    double length = 0;
    std::optional<LiveWriter> live;
    bool ok = false;
};

// Runs the event loop until `done` or the deadline.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// Where no lock works, each unfinished file is watched for seconds before the repair takes it:
// the start goes on at once all the same, the three files are finished beside it, and the file
// still being written is left exactly as its writer has it.
TEST(RecordingRecovery, TheStartDoesNotWaitForTheRepairWhereNoLockWorks) {
    QTemporaryDir dir;
    const QString save = dir.path() + "/save";
    KilledRecordings files(save + "/Video");
    ASSERT_TRUE(files.ok);
    ASSERT_EQ(files.UnfinishedCount(), 3);
    SaveFolder setting(save);
    ASSERT_TRUE(setting.Set());
    testsupport::NfsFileCalls noLocks(true);

    RecoveryApp app;
    InstallRecordingRecovery(app);
    QElapsedTimer t;
    t.start();
    app.RecordingCommands().finishInterrupted();
    // Each file held the start for 3 s.
    EXPECT_LT(t.elapsed(), 3000);

    EXPECT_TRUE(PumpUntil([&] { return files.UnfinishedCount() == 0; }, 60000));
    app.RecordingCommands().stopFinishingInterrupted();
    files.live->Stop();
    files.ExpectRepaired();

    const QString live = save + "/Video/QX_0000.mp4";
    QFile written(live);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == files.live->Written()) << "the file being written was changed";
    EXPECT_GT(testsupport::TopLevelBoxes(live.toStdString()).count("moof"), 0u);
}

// Shut-down ends the repair after the file under way, and leaves nothing half done: the files
// not begun are finished by the next start.
TEST(RecordingRecovery, ShutDownEndsItAfterTheFileUnderWay) {
    QTemporaryDir dir;
    const QString save = dir.path() + "/save";
    KilledRecordings files(save + "/Video");
    ASSERT_TRUE(files.ok);
    files.live->Stop();
    SaveFolder setting(save);
    ASSERT_TRUE(setting.Set());
    testsupport::NfsFileCalls noLocks(true);
    {
        RecoveryApp app;
        InstallRecordingRecovery(app);
        app.RecordingCommands().finishInterrupted();
        app.RecordingCommands().stopFinishingInterrupted();
        // At most the first file was begun.
        EXPECT_GE(files.UnfinishedCount(), 2);
        EXPECT_EQ(QDir(files.folder).entryList(QDir::Files).size(), 4);
    }
    RecoveryApp app;
    InstallRecordingRecovery(app);
    app.RecordingCommands().finishInterrupted();
    EXPECT_TRUE(PumpUntil([&] { return files.UnfinishedCount() == 0; }, 60000));
    app.RecordingCommands().stopFinishingInterrupted();
    files.ExpectRepaired();
}

namespace {

// What ffmpeg says while it decodes the whole file; empty for a whole file.
QByteArray DecodeErrors(const QString& path) {
    QByteArray out;
    const int rc = RunTool(QStringLiteral("sh"), {QStringLiteral("-c"),
                                                  QStringLiteral("ffmpeg -nostdin -v error -i \"$0\" -f null - 2>&1"), path},
                           &out);
    return rc == 0 ? out : "exit " + QByteArray::number(rc) + ": " + out;
}

QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A recording killed 12 s in (1280x720 with sound, fragmented, its last fragment torn), and the
// same finished by a repair of its own.
struct LargeKilledRecording {
    explicit LargeKilledRecording(const QString& videos, const QString& spare) {
        QDir().mkpath(videos);
        QDir().mkpath(spare);
        const QString source = Ffmpeg(spare, "source.mp4",
                                      {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=12", "-f", "lavfi",
                                       "-i", "sine=frequency=440:sample_rate=48000:duration=12", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-qp", "0", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                       "-movflags", "frag_keyframe+empty_moov"});
        path = videos + "/QX_0001.mp4";
        const QString reference = spare + "/reference.mp4";
        if (source.isEmpty() || !QFile::copy(source, path) || !Cut(path, 0.999) || !QFile::copy(path, reference)) return;
        killed = Contents(path);
        ok = Tarquo_FinishRecordedFile(reference.toUtf8().constData()) == 0;
        repaired = Contents(reference);
    }
    QString path;
    QByteArray killed;    // as the kill left it
    QByteArray repaired;  // as one repair leaves it
    bool ok = false;
};

}  // namespace

// Where no lock works: a copy is closed while its start-up repair runs and the next copy starts
// at once. The closing copy stops its repair and leaves the file as it was; the next one waits
// for that, removes what killed repairs left before, finishes the file as one repair does, and
// tells the list.
TEST(RecordingRecovery, AQuitDuringTheRepairLeavesTheFileToTheNextCopyAlone) {
    QTemporaryDir dir;
    const QString videos = dir.path() + "/Video";
    testsupport::NfsFileCalls noLocks(true);
    LargeKilledRecording file(videos, dir.path() + "/spare");
    ASSERT_TRUE(file.ok);
    // A repair killed before, of a recording renamed since, and one of an older build.
    {
        QFile claim(videos + "/Renamed.mp4.repair-owner");
        ASSERT_TRUE(claim.open(QIODevice::WriteOnly));
        const pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        claim.write(QByteArray(host) + " " + QByteArray::number(child) + " 99\nRenamed.mp4.repair-00c0ffee\n");
        QFile temp(videos + "/Renamed.mp4.repair-00c0ffee"), old(videos + "/QX_0000.mp4.repair");
        ASSERT_TRUE(temp.open(QIODevice::WriteOnly) && old.open(QIODevice::WriteOnly));
        temp.write("half a repair");
        old.write("half a repair");
    }

    CRecordingRecovery closing, next;
    closing.Start(videos);
    // The teacher closes the window a moment after the start, while the repair looks at the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::atomic<int> told{0};
    next.Start(videos, [&](const QString& path) {
        EXPECT_EQ(path, file.path);
        ++told;
    });
    closing.Stop();
    EXPECT_TRUE(Contents(file.path) == file.killed) << "the closed copy's repair went on";

    next.Wait();
    EXPECT_EQ(DecodeErrors(file.path), QByteArray());
    EXPECT_TRUE(Contents(file.path) == file.repaired) << "not what one repair makes";
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(QDir(videos).entryList(QDir::Files), QStringList{"QX_0001.mp4"});
}
