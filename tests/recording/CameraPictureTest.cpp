// The camera picture: zoom and rotation bounds, fit, parking, snapshots, the seek worker and
// the unique names, against the engine playing simulated cameras and ffmpeg-made files.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "CameraPicture.h"
#include "RecordingTestUtil.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"
#include "SettingsBusyHolder.h"
#include "SettingsLockHolder.h"
#include "TimelineModel.h"
#include "TimelineRender.h"

namespace {

// Simulated cameras of the engine; the first name holds a colon.
class CameraEnv {
public:
    CameraEnv()
    {
        // Entries are separated by ";" and a name ends at its first "=", since the sources hold
        // further "=" signs. Tests declare the CameraEnv first, so the variable is removed only
        // after the pictures declared later are gone.
        setenv("TARQUO_SIMULATED_CAMERAS",
               "Doc Cam: A=color=c=red:size=320x240:rate=25;Desk=testsrc2=size=320x240:rate=25", 1);
    }
    ~CameraEnv() { unsetenv("TARQUO_SIMULATED_CAMERAS"); }
};

// Polls about every 20 ms through qWait, which runs the event loop, so timers and queued calls
// keep working during the wait. The condition is tested once more at the end, so ms = 0 still
// checks it once.
bool WaitFor(const std::function<bool()>& done, int ms = 20000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    return done();
}

// The fixed 800x600 is what the expected fit, centre and box numbers are worked out from.
struct Host : QWidget {
    Host() { resize(800, 600); }
};

TEST(CameraPicture, ZoomAndRotationStayInRange)
{
    CCameraPicture pic(false);
    Host host;
    QTemporaryDir dir;
    const QString png = Ffmpeg(dir.path(), "still.png",
                               {"-f", "lavfi", "-i", "color=c=blue:size=640x480", "-frames:v", "1"});
    ASSERT_FALSE(png.isEmpty());
    pic.ShowImage(png, &host);
    ASSERT_TRUE(pic.IsShowing());
    // Zoom is clamped to 0.25..4: 5.0 is stored as 4.0 and 0.1 as 0.25, where 640x480 scales to
    // 160x120.
    const struct { float in, stored; } zooms[] = {{5.0f, 4.0f}, {0.1f, 0.25f}, {2.0f, 2.0f}};
    for (const auto& z : zooms) {
        pic.SetZoom(z.in);
        EXPECT_FLOAT_EQ(pic.GetZoom(), z.stored) << z.in;
        EXPECT_EQ(pic.ScaledSize(), QSize(qRound(640 * z.stored), qRound(480 * z.stored)));
    }
    // Angles wrap into 0..359: 0 - 90 gives 270, 300 + 90 = 390 gives 30, and 10 - 730 = -720
    // gives 0.
    const struct { int from, delta, to; } turns[] = {{0, -90, 270}, {300, 90, 30}, {10, -730, 0}, {0, 45, 45}};
    for (const auto& t : turns) {
        // Rotate is relative, so the difference to the current angle brings the picture to the
        // row's start, whatever the row before left. For the second row that is 300 - 270 = 30.
        pic.Rotate(t.from - pic.Rotation());
        pic.Rotate(t.delta);
        EXPECT_EQ(pic.Rotation(), t.to) << t.from << " + " << t.delta;
        // An angle is odd when it is no multiple of 90, here 30 and 45.
        EXPECT_EQ(pic.OddAngle(), t.to % 90 != 0);
    }
    // Picture values are kept within -100..100.
    pic.SetBrightness(150);
    pic.SetContrast(-300);
    EXPECT_EQ(pic.Brightness(), 100);
    EXPECT_EQ(pic.Contrast(), -100);
}

TEST(CameraPicture, FitAtRotation270SwapsTheSides)
{
    EXPECT_EQ(RotatedBoundingSize(640, 480, 270), QSize(480, 640));
    // At 45 degrees each side is (640 + 480) * 0.7071 = 791.96, and the fraction is dropped, not
    // rounded.
    EXPECT_EQ(RotatedBoundingSize(640, 480, 45), QSize(791, 791));
    CCameraPicture pic(false);
    Host host;
    QTemporaryDir dir;
    const QString png = Ffmpeg(dir.path(), "still.png",
                               {"-f", "lavfi", "-i", "color=c=blue:size=640x480", "-frames:v", "1"});
    pic.ShowImage(png, &host);
    pic.Rotate(270);
    pic.SetViewRect(QRect(0, 0, 800, 600));
    // Turned by 270 the picture is 480 wide and 640 high. The tighter of 800/480 = 1.67 and
    // 600/640 = 0.9375 wins, so the height decides the zoom.
    EXPECT_FLOAT_EQ(pic.GetZoom(), 600.0f / 640.0f);
    // Turned, the picture is 600 high and 450 wide, centred in the view.
    const QRect box = pic.BoundingBox();
    EXPECT_EQ(box.height(), 600);
    EXPECT_EQ(box.width(), 450);
    // The box spans x = 175..624, and QRect::center() halves 799 in integers, which gives 399.
    EXPECT_EQ(box.center().x(), 399);
    // Zoomed away and back: fit finds the same zoom.
    pic.SetFitMode(false);
    pic.SetZoom(2.0f);
    ASSERT_EQ(pic.ZoomToFit(), 1);
    EXPECT_NEAR(pic.GetZoom(), 600.0f / 640.0f, 0.01);
}

TEST(CameraPicture, PanMovesTheNormalisedCentreAndPointsOutsideGoNegative)
{
    CCameraPicture pic(false);
    Host host;
    QTemporaryDir dir;
    const QString png = Ffmpeg(dir.path(), "still.png",
                               {"-f", "lavfi", "-i", "color=c=blue:size=400x300", "-frames:v", "1"});
    pic.ShowImage(png, &host);
    // With fit off the picture keeps zoom 1 and stays 400x300, smaller than the view; the numbers
    // below depend on that.
    pic.SetFitMode(false);
    pic.SetViewRect(QRect(0, 0, 800, 600));
    pic.SetZoom(1.0f);
    pic.Pan(100, 0);
    // The centre is a fraction of the picture, not of the view: 0.5 + 100/400 = 0.75. The picture
    // itself moves left, from 200 to 100, because the centre names the picture point lying in the
    // middle of the view.
    EXPECT_NEAR(pic.NormCentre().x(), 0.75, 1e-3);
    EXPECT_NEAR(pic.NormCentre().y(), 0.5, 1e-3);
    EXPECT_NEAR(pic.ImageRect().left(), 100, 1e-3);
    // Left of the picture the fraction is negative, below it beyond 1.
    const QPointF outside = pic.PointToNormalised(QPointF(50, 600));
    EXPECT_LT(outside.x(), 0);
    EXPECT_GT(outside.y(), 1);
}

TEST(CameraPicture, CameraWithAColonInItsNameOpensRotatedAndResumesWithoutReopening)
{
    CameraEnv env;
    Host host;
    host.show();
    CCameraPicture pic(true);
    ASSERT_TRUE(pic.OpenCamera(QStringLiteral("Doc Cam: A"), &host));
    // The name lies between the first and the last colon, so a colon inside it does no harm. The
    // size in the string is not that of the simulated picture, which is 320x240.
    EXPECT_EQ(pic.Source(), QStringLiteral("Camera:Doc Cam: A:1600x1200"));
    EXPECT_EQ(pic.Rotation(), 270);
    EXPECT_TRUE(pic.FitMode());
    // Opening returns before a picture need have arrived, so LastFrame() is read only after one
    // was presented.
    ASSERT_TRUE(WaitFor([&] { return pic.RenderWnd()->FramesPresented() > 0; }));
    // The render window holds the turned picture's box, inside the host.
    const QRect box = pic.RenderWnd()->geometry();
    EXPECT_TRUE(host.rect().contains(box));
    EXPECT_GT(box.height(), box.width());
    // The middle pixel is compared with limits, as video colour conversion need not give back
    // exact red.
    const QColor c = pic.RenderWnd()->LastFrame().pixelColor(box.width() / 2, box.height() / 2);
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 50);

    // The same camera again only resumes and moves to the new host.
    Host other;
    // An unchanged instance shows that the engine's stream was kept and not opened a second time.
    const TarquoInstance inst = pic.Instance();
    pic.PauseAndSeek(false, true, -1);
    // The pause must have taken hold, or the later check for "not paused" would prove no resume.
    ASSERT_TRUE(pic.Paused());
    ASSERT_TRUE(pic.OpenCamera(QStringLiteral("Doc Cam: A"), &other));
    EXPECT_EQ(pic.Instance(), inst);
    EXPECT_FALSE(pic.Paused());
    EXPECT_EQ(pic.Host(), &other);
    EXPECT_EQ(pic.RenderWnd()->parentWidget(), &other);
}

TEST(CameraPicture, UnknownCameraFailsWithTheSkinTextAndParks)
{
    CameraEnv env;
    Host host;
    CCameraPicture pic(false);
    QStringList errors;
    pic.SetErrorSink([&](const QString& key) { errors << key; });
    EXPECT_FALSE(pic.OpenCamera(QStringLiteral("Nobody"), &host));
    // The sink gets the key of the skin text, not the text itself, and exactly once for a failed
    // opening.
    EXPECT_EQ(errors, QStringList{QStringLiteral("str_msg_play_failed")});
    EXPECT_FALSE(pic.IsStreamOpen());
    ASSERT_TRUE(pic.RenderWnd());
    // Parked means one pixel at (-1, -1): the window still exists, but its parent clips it away
    // entirely.
    EXPECT_EQ(pic.RenderWnd()->geometry(), QRect(-1, -1, 1, 1));
}

TEST(CameraPicture, SoundOnlySourceKeepsTheRenderWindowParked)
{
    QTemporaryDir dir;
    const QString wav = Ffmpeg(dir.path(), "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=3"});
    ASSERT_FALSE(wav.isEmpty());
    Host host;
    host.show();
    CCameraPicture pic(false);
    pic.OpenAudio(wav, &host);
    ASSERT_TRUE(pic.IsStreamOpen());
    EXPECT_TRUE(pic.IsAudioOnly());
    EXPECT_EQ(pic.RenderWnd()->geometry(), QRect(-1, -1, 1, 1));
    host.resize(640, 480);
    QApplication::processEvents();
    // Host has no resize handling of its own, so the layout is asked for by hand. A new layout
    // must not bring the window back while there is only sound.
    pic.UpdateLayout(&host);
    EXPECT_EQ(pic.RenderWnd()->geometry(), QRect(-1, -1, 1, 1));
}

TEST(CameraPicture, SnapshotsOfOneSecondGetDistinctNamesAndAreJpegs)
{
    CameraEnv env;
    QTemporaryDir dir;
    Host host;
    host.show();
    CCameraPicture pic(false);
    QStringList errors;
    pic.SetErrorSink([&](const QString& key) { errors << key; });
    const QString folder = dir.path() + QStringLiteral("/Image/");
    pic.SetSnapshotFolder(folder);
    // A fixed clock puts both snapshots into the same second, so the second one must take the
    // "(1)" name.
    pic.SetClock([] { return QDateTime(QDate(2026, 3, 9), QTime(8, 7, 6)); });

    QString out;
    // No camera is open yet: the call fails and reports its cause, which stays the first entry of
    // the error list checked at the end.
    EXPECT_FALSE(pic.CaptureSnapshot(QString(), out));
    EXPECT_EQ(errors, QStringList{QStringLiteral("str_msg_camera_closed")});

    ASSERT_TRUE(pic.OpenCamera(QStringLiteral("Desk"), &host));
    ASSERT_TRUE(WaitFor([&] { return pic.RenderWnd()->FramesPresented() > 2; }));
    QStringList saved;
    pic.SetSavedSink([&](const QString& path) { saved << path; });
    QString first, second;
    ASSERT_TRUE(pic.CaptureSnapshot(QString(), first));
    ASSERT_TRUE(pic.CaptureSnapshot(QString(), second));
    // Each saved snapshot is reported once, with the path it took.
    EXPECT_EQ(saved, QStringList({first, second}));
    EXPECT_EQ(first, folder + QStringLiteral("Cap_20260309080706.jpg"));
    EXPECT_EQ(second, folder + QStringLiteral("Cap_20260309080706(1).jpg"));
    QByteArray probed;
    // The extension alone proves nothing about the contents, so ffprobe reads the codec from the
    // file.
    RunTool(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", second}, &probed);
    const QString info = QString::fromUtf8(probed).trimmed();
    EXPECT_TRUE(info.startsWith(QStringLiteral("mjpeg,"))) << info.toStdString();

    // The save folder's "Image" while another process keeps the settings: read as unset it
    // would be "/Image/". The snapshot fails and writes nothing.
    const bool rootImageBefore = QFileInfo::exists(QStringLiteral("/Image"));
    pic.SetSnapshotFolder(QString());
    {
        // The shortened wait is declared before the holder and so outlasts it. Its 300 ms appear
        // again in the expected error text.
        testsupport::ShortSettingsWait wait(300);
        testsupport::SettingsLockHolder holder;
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(pic.CaptureSnapshot(QString(), out));
    }
    const bool made = !rootImageBefore && QFileInfo::exists(QStringLiteral("/Image"));
    if (made) QDir(QStringLiteral("/Image")).removeRecursively();
    EXPECT_FALSE(made) << "a folder /Image was made";
    // Busy in another connection: refused with its cause too.
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        EXPECT_FALSE(pic.CaptureSnapshot(QString(), out));
    }
    const bool madeBusy = !rootImageBefore && QFileInfo::exists(QStringLiteral("/Image"));
    if (madeBusy) QDir(QStringLiteral("/Image")).removeRecursively();
    EXPECT_FALSE(madeBusy) << "a folder /Image was made";
    // The settings box that names the cause, as a refused recording gives it.
    EXPECT_EQ(errors, QStringList({QStringLiteral("str_msg_camera_closed"), testsupport::SettingsLockedText(300),
                                   testsupport::SettingsBusyText()}));
    EXPECT_EQ(saved.size(), 2);
}

// Records which times reach the engine, slowly enough for requests to pile up.
class SeekWatch : public CCameraPicture {
public:
    SeekWatch() : CCameraPicture(false) {}
    // Guards seeks, which the seek worker fills while the test's thread reads it.
    std::mutex mutex;
    std::vector<int> seeks;

protected:
    int SeekEngine(int ms) override
    {
        {
            // The lock ends before the pause below, so a reader is not held up for the 30 ms.
            std::lock_guard lock(mutex);
            seeks.push_back(ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return CCameraPicture::SeekEngine(ms);
    }
};

TEST(CameraPicture, SeekBurstEndsAtTheLastRequest)
{
    QTemporaryDir dir;
    const QString mp4 = Ffmpeg(dir.path(), "clip.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(mp4.isEmpty());
    Host host;
    host.show();
    SeekWatch pic;
    ASSERT_TRUE(pic.Open(mp4, false, &host));
    // Thirty requests come about 2 ms apart while one seek takes at least 30 ms, so many of them
    // arrive during a single seek.
    for (int ms = 100; ms <= 3000; ms += 100) {
        pic.PauseAndSeek(false, true, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(WaitFor([&] { return pic.PendingSeek() == -1; }));
    // Declared after pic, the lock is released before pic and its mutex are destroyed.
    std::lock_guard lock(pic.mutex);
    ASSERT_FALSE(pic.seeks.empty());
    EXPECT_EQ(pic.seeks.back(), 3000);
    // Replaced requests were dropped, not queued.
    EXPECT_LT(pic.seeks.size(), 30u);
    EXPECT_EQ(std::count(pic.seeks.begin(), pic.seeks.end(), 3000), 1);
    int cur = -1;
    // Only the engine's success code is checked, not the position it reports.
    ASSERT_EQ(Tarquo_GetCurTime(pic.Instance(), &cur), 0);
}

TEST(CameraPicture, UniquePathsAndSnapshotNames)
{
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/Cap.jpg");
    EXPECT_EQ(MakeUniquePath(base, QString()), base);
    QFile(base).open(QIODevice::WriteOnly);
    // A name counts as taken only once its file exists, which is why the test creates the files
    // itself.
    EXPECT_EQ(MakeUniquePath(base, QString()), dir.path() + QStringLiteral("/Cap(1).jpg"));
    // The suffix goes before the extension and the result is tested on its own: Cap_x.jpg is free,
    // so it needs no number although Cap.jpg exists.
    EXPECT_EQ(MakeUniquePath(base, QStringLiteral("_x")), dir.path() + QStringLiteral("/Cap_x.jpg"));
    QFile(dir.path() + QStringLiteral("/Cap_x.jpg")).open(QIODevice::WriteOnly);
    EXPECT_EQ(MakeUniquePath(base, QStringLiteral("_x")), dir.path() + QStringLiteral("/Cap_x(1).jpg"));
    // A path without a folder, or one without a file name, gives an empty string.
    EXPECT_EQ(MakeUniquePath(QStringLiteral("Cap.jpg"), QString()), QString());
    EXPECT_EQ(MakeUniquePath(dir.path() + QStringLiteral("/"), QString()), QString());
    EXPECT_EQ(SnapshotPath(QStringLiteral("/x"), QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58))),
              QStringLiteral("/x/Cap_20261231235958.jpg"));
}

}  // namespace

// A camera opened into a whiteboard pane ends what the pane itself played: a clip stops and
// its source goes, and a still picture goes too; only one stream runs per view.
TEST(CameraPicture, OpeningACameraIntoAViewClosesTheViewsOwnPicture)
{
    CameraEnv env;
    QTemporaryDir dir;
    const QString clip = Ffmpeg(dir.path(), "clip.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20", "-pix_fmt", "yuv420p"});
    const QString png = Ffmpeg(dir.path(), "still.png", {"-f", "lavfi", "-i", "color=c=red:size=200x100", "-frames:v", "1"});
    QWidget top;
    top.resize(640, 480);
    CQuendaWnd pane;
    ASSERT_TRUE(pane.Create(QRect(0, 0, 640, 480), &top, 0xE900, false, false));
    top.show();
    CCameraPicture camera(true);
    // The clip has a running stream and the still has none, so both ways of closing are covered.
    // The clip lasts 20 seconds so that it does not simply end by itself first.
    for (const QString& file : {clip, png}) {
        pane.OpenMediaFile(file);
        ASSERT_TRUE(pane.Picture().IsShowing()) << file.toStdString();
        ASSERT_TRUE(camera.OpenCamera(QStringLiteral("Desk"), &pane));
        EXPECT_FALSE(pane.Picture().IsStreamOpen()) << file.toStdString();
        EXPECT_FALSE(pane.Picture().IsShowing()) << file.toStdString();
        EXPECT_TRUE(pane.Picture().Source().isEmpty()) << file.toStdString();
        EXPECT_TRUE(camera.IsStreamOpen());
        // Closing here lets the next round open the camera anew instead of resuming it.
        camera.CloseSource(true);
    }
}

// The editor's play after a play that ran to its end: from the moment the new run begins the
// view holds nothing of the old one (its last, blue picture). The new run starts inside the
// red lesson, so its own first picture takes a seek and a decoding to come.
TEST(CameraPicture, ATimelinePlayShowsNothingOfThePlayBefore)
{
    QTemporaryDir dir;
    const auto lesson = [&](const char* colour) {
        return Ffmpeg(dir.path(), QString::fromLatin1(colour) + ".mp4",
                      {"-f", "lavfi", "-i", QStringLiteral("color=c=%1:size=320x240:rate=25:duration=1").arg(colour),
                       "-pix_fmt", "yuv420p"});
    };
    CTimelineModel model;
    ASSERT_TRUE(model.Track(LAYER_VIDEO)->AddVideo(lesson("red"), 1000, 320, 240));
    // The drop time puts blue behind red: red fills 0..1000 ms and blue 1000..2000 ms.
    model.SetDropTime(1000);
    ASSERT_TRUE(model.Track(LAYER_VIDEO)->AddVideo(lesson("blue"), 1000, 320, 240));
    CTimelineRender::SetEditorTimeline(&model);
    // The render keeps a pointer to the local model. This clears it before the model is destroyed,
    // also when an ASSERT leaves the test early.
    struct Forget {
        ~Forget() { CTimelineRender::SetEditorTimeline(nullptr); }
    } forget;
    Host host;
    host.show();
    CCameraPicture pic(false);
    const auto isBlue = [&] {
        const QImage f = pic.RenderWnd() ? pic.RenderWnd()->LastFrame() : QImage();
        // No window or no picture counts as not blue, so an emptied view passes the last check.
        if (f.isNull()) return false;
        const QRgb c = f.pixel(f.width() / 2, f.height() / 2);
        return qBlue(c) > 200 && qRed(c) < 50 && qGreen(c) < 50;
    };
    ASSERT_TRUE(pic.OpenTimelinePlayer(&host, 0, 1));
    ASSERT_TRUE(WaitFor([&] { return !pic.IsStreamOpen(); }, 30000)) << "the play end";
    // The last picture must outlive the closed stream here, or the check after the second start
    // would pass without proving anything.
    ASSERT_TRUE(isBlue()) << "the first play ends on its blue picture";
    ASSERT_TRUE(pic.OpenTimelinePlayer(&host, 300, 1));
    // Checked at once, with no event loop run in between, so a late clearing of the view would be
    // noticed.
    EXPECT_FALSE(isBlue()) << "the view still shows the play before";
    pic.CloseSource(true);
}
