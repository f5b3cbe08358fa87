// The media cache folder and the thumbnail cache against videos made by the ffmpeg CLI, with
// ffprobe and the decoded thumbnail pixels as oracles.
#include <QApplication>
#include <QImage>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>

#include "../support/NfsFileCalls.h"
#include "AppTestUtil.h"
#include "MediaCacheFolder.h"
#include "PJCircleThread.h"
#include "ThumbNailCache.h"
#include "ZBImage.h"
#include "platform/Bitmap.h"

namespace fs = std::filesystem;
using apptest::RunCommand;

namespace {

// Fixture that brackets each test with a QApplication and an initialised Tarquo library, and
// offers helpers to make videos under Docs() and measure them by other means than the cache.
class ThumbNailCacheTest : public apptest::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Must come before the QApplication is constructed, because Qt picks its platform plugin
        // there. The offscreen plugin needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        // A failure here skips the test body, but gtest still calls TearDown.
        ASSERT_EQ(Tarquo_InitLib(), TARQUO_OK);
        fs::create_directories(Docs());
    }
    void TearDown() override {
        // Teardown runs against the order of SetUp: the cache goes while the library and the
        // QApplication still exist. It also gives the next test an empty cache, which the icon
        // lookups depend on.
        FreeThumbNailCache();
        Tarquo_FiniLib();
        app_.reset();
        TempHomeTest::TearDown();
    }

    // A video made by ffmpeg in the documents folder; `colour` fills the picture.
    QString MakeVideo(const std::string& name, const std::string& colour, const std::string& size,
                      double seconds = 2) {
        return MakeFrom(name, "color=c=" + colour + ":size=" + size + ":rate=25:duration=" + std::to_string(seconds));
    }
    // Runs ffmpeg with `lavfi` unquoted, so it must hold no spaces or shell characters, and the
    // file name no single quote. With -y an existing file is overwritten, which lets a test
    // re-record a video under the same name. Every frame is a key frame at top quality, so the
    // colours stay close to the requested ones.
    QString MakeFrom(const std::string& name, const std::string& lavfi) {
        const fs::path p = Docs() / fs::u8path(name);
        int status = -1;
        const std::string out = RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + lavfi +
                                               " -c:v mpeg4 -q:v 1 -g 1 -pix_fmt yuv420p '" + p.string() + "' 2>&1",
                                           &status);
        // EXPECT rather than ASSERT, since gtest's fatal checks can't be used in a function that
        // returns a value.
        EXPECT_EQ(status, 0) << out;
        return QString::fromStdString(p.string());
    }
    // ffprobe prints seconds as a decimal; adding 0.5 before the cast rounds to the nearest
    // millisecond, so "2.000000" gives 2000. If it prints no number, std::stod throws and the test
    // fails.
    static int ProbeMs(const QString& path) {
        const std::string out = RunCommand(
            "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.toStdString() + "'");
        return static_cast<int>(std::stod(out) * 1000 + 0.5);
    }
    static QRgb CentrePixel(const std::shared_ptr<_ZB_IMAGEEX>& image) {
        const QImage& img = image->picture->Image();
        return img.pixel(img.width() / 2, img.height() / 2);
    }
    // Changes the modification time alone and leaves the content as it is, so the video looks
    // older than a thumbnail made from it.
    static void SetOldTime(const QString& path) {
        RunCommand("touch -m -d '2001-01-01 00:00:00' '" + path.toStdString() + "'");
    }

    // QApplication keeps referring to argc and argv, so they are members declared before app_ and
    // thus destroyed after it.
    int argc_ = 1;
    char arg0_[8] = "test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Allows each channel to be off by up to 23, to absorb the loss from YUV conversion, MPEG-4 and
// JPEG. For pure green, a green value of 232 passes and 231 does not.
bool Near(QRgb c, int r, int g, int b) {
    return std::abs(qRed(c) - r) < 24 && std::abs(qGreen(c) - g) < 24 && std::abs(qBlue(c) - b) < 24;
}

}  // namespace

TEST_F(ThumbNailCacheTest, NamesAndTextHelpers) {
    EXPECT_EQ(GetStringMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    const QString folder = QString::fromStdString((Docs() / ".KVMO").string());
    // An empty path is not hashed: the cache name is then the bare extension.
    EXPECT_EQ(GetThumbCachePath(""), folder + "/.jpg");
    EXPECT_EQ(GetInfoCachePath(""), folder + "/.info");
    // The fixture creates only Docs(), so the cache folder is expected to appear as a by-product
    // of the calls above.
    EXPECT_TRUE(fs::is_directory(Docs() / ".KVMO"));
    // Names that a lossy code page would fold together keep their own keys.
    EXPECT_NE(GetStringMd5("/v/课程一.mp4"), GetStringMd5("/v/课程二.mp4"));
    EXPECT_NE(GetStringMd5("/v/a.mp4"), GetStringMd5("/v/A.mp4"));

    // A missing tag, an empty value and an unclosed tag all give an empty string, so a caller
    // can't tell them apart. The unclosed "<VideoTime>12" must not yield a cut-off 12.
    const std::vector<std::tuple<QString, QString, QString>> tags = {
        {"<VideoTime>1234</VideoTime>", "VideoTime", "1234"},
        {"x<VideoTime></VideoTime>", "VideoTime", ""},
        {"<VideoTime>12", "VideoTime", ""},
        {"<Size>9</Size><VideoTime>7</VideoTime>", "VideoTime", "7"},
        {"", "VideoTime", ""},
    };
    for (const auto& [text, tag, want] : tags) EXPECT_EQ(GetXmlTagValue(text, tag), want) << text.toStdString();

    // Hours neither wrap at 24 nor stop at two digits: 3600 * 100 + 1 seconds gives "100:00:01".
    const std::vector<std::pair<int, QString>> durations = {
        {0, "00:00:00"}, {61, "00:01:01"}, {3600 * 99 + 59, "99:00:59"}, {3600 * 100 + 1, "100:00:01"}};
    for (const auto& [s, want] : durations) EXPECT_EQ(FormatDuration(s), want);

    // The "sub" folder does not exist yet, so the write has to create it.
    const QString text = QString::fromStdString((Docs() / "sub" / "t.info").string());
    EXPECT_TRUE(WriteTextFile(text, "<VideoTime>5</VideoTime>"));
    EXPECT_EQ(ReadTextFile(text), "<VideoTime>5</VideoTime>");
    EXPECT_EQ(ReadTextFile(text + "x"), "");
    EXPECT_EQ(TouchFileTime(text + "x"), "");
    // The text changes with the clock, so only its length is checked.
    EXPECT_EQ(TouchFileTime(text).size(), 23);
}

TEST_F(ThumbNailCacheTest, PictureThumbSizesAndFrameBitmaps) {
    struct Case {
        int w, h, maxSide, wantW, wantH;
    };
    // maxSide sets the longer side and the other follows in proportion: 100x50 at 80 becomes
    // 80x40. Smaller pictures are enlarged, 60x60 to 80x80, and 0 keeps the original size.
    for (const Case& c : {Case{100, 50, 80, 80, 40}, Case{50, 100, 80, 40, 80}, Case{60, 60, 80, 80, 80},
                          Case{100, 50, 0, 100, 50}}) {
        QImage img(c.w, c.h, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        const QString path = QString::fromStdString((Docs() / "p.png").string());
        ASSERT_TRUE(img.save(path));
        std::shared_ptr<_ZB_IMAGEEX> image;
        int w = 0, h = 0;
        ASSERT_TRUE(LoadPictureThumb(path, c.maxSide, &image, &w, &h));
        // The size outputs report the picture file itself, not the scaled thumbnail.
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(int(image->picture->GetWidth()), c.wantW) << c.w << "x" << c.h << "@" << c.maxSide;
        EXPECT_EQ(int(image->picture->GetHeight()), c.wantH);
        EXPECT_EQ(image->source, (RECT{0, 0, c.wantW, c.wantH}));
        // Transparent parts are laid on white.
        EXPECT_EQ(CentrePixel(image), qRgb(255, 255, 255));
    }
    EXPECT_FALSE(LoadPictureThumb(QString::fromStdString((Docs() / "none.png").string()), 80, nullptr, nullptr, nullptr));

    // Sides go to the nearest multiple of 16, halves upwards, with 16 as the minimum: 100 is 6.25
    // blocks and gives 96, 104 is 6.5 and gives 112, 7 is raised to 16. Zero and negative values
    // pass through unchanged.
    for (const auto& [side, want] : std::vector<std::pair<int, int>>{{100, 96}, {50, 48}, {7, 16}, {104, 112}, {0, 0}, {-5, -5}})
        EXPECT_EQ(FrameBitmapSide(side), want) << side;

    int w = 0, h = 0;
    platform::Handle black = CreateBlackFrameBitmap(100, 50, &w, &h);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    auto bmp = platform::FindBitmap(black);
    ASSERT_TRUE(bmp);
    // Green byte of the centre pixel: row 24, column 48, in rows of 96 pixels with four bytes
    // each.
    EXPECT_EQ(bmp->bgra[(24 * 96 + 48) * 4 + 1], 0);
    platform::DeleteBitmap(black);

    // Top half red, bottom half blue: the engine reads rows top-down, so red stays on top.
    QImage two(40, 40, QImage::Format_RGB32);
    two.fill(Qt::blue);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) two.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = QString::fromStdString((Docs() / "two.png").string());
    ASSERT_TRUE(two.save(path));
    // Side 7 becomes 16, so the 40x40 picture shrinks to 16x16 with the colour change between rows
    // 7 and 8. Rows 2 and 13 are sampled below because they lie clear of any blending there.
    platform::Handle h2 = LoadPictureFrameBitmap(path, 7, 7, &w, &h);
    bmp = platform::FindBitmap(h2);
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width, 16);
    const std::uint8_t* top = &bmp->bgra[(2 * 16 + 8) * 4];
    const std::uint8_t* bottom = &bmp->bgra[(13 * 16 + 8) * 4];
    EXPECT_GT(top[2], 200);  // B, G, R order
    EXPECT_LT(top[0], 50);
    EXPECT_GT(bottom[0], 200);
    platform::DeleteBitmap(h2);
    EXPECT_EQ(LoadPictureFrameBitmap(path + "x", 7, 7, &w, &h), 0u);
}

TEST_F(ThumbNailCacheTest, MadeOnceThenServedFromTheFolder) {
    const QString video = MakeVideo("lesson.mp4", "0x00FF00", "320x240");
    CThumbNailCache& cache = GetThumbNailCache();
    std::shared_ptr<_ZB_IMAGEEX> image;
    int ms = -1, w = 0, h = 0;
    ASSERT_TRUE(cache.GetVideoThumb(video, 160, &image, &ms, &w, &h));
    // 80 ms is two frames at 25 frames per second.
    EXPECT_NEAR(ms, ProbeMs(video), 80);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(image->picture->GetWidth(), 160u);
    EXPECT_EQ(image->picture->GetHeight(), 120u);
    EXPECT_TRUE(Near(CentrePixel(image), 0, 255, 0));
    const QString jpg = GetThumbCachePath(video);
    // The stored JPEG has the full video size although 160 was asked for, so one file can serve
    // requests for any side.
    EXPECT_EQ(QImage(jpg).size(), QSize(320, 240));
    EXPECT_EQ(GetXmlTagValue(ReadTextFile(GetInfoCachePath(video)), "VideoTime").toInt(), ms);

    // A second query decodes nothing: a marked thumbnail and duration come back as they are.
    QImage marked(320, 240, QImage::Format_RGB32);
    marked.fill(Qt::red);
    ASSERT_TRUE(marked.save(jpg, "JPEG"));
    QString info = ReadTextFile(GetInfoCachePath(video));
    // Only the duration is swapped; the other recorded values must still match the video, or the
    // entry would count as stale and be redone.
    info.replace(QString("<VideoTime>%1<").arg(ms), "<VideoTime>777<");
    ASSERT_TRUE(WriteTextFile(GetInfoCachePath(video), info));
    ASSERT_TRUE(cache.GetVideoThumb(video, 160, &image, &ms, nullptr, nullptr));
    EXPECT_TRUE(Near(CentrePixel(image), 255, 0, 0));
    EXPECT_EQ(ms, 777);
    QString text;
    EXPECT_TRUE(cache.GetVideoDurationText(video, &text, &ms));
    // The planted 777 ms could not give two seconds, so the duration text is expected to come from
    // the video, not from the info file.
    EXPECT_EQ(text, "00:00:02");
    EXPECT_TRUE(LoadCachedVideoThumb(video, &image));
    // This loader takes no side limit and returns the stored picture at its full width.
    EXPECT_EQ(image->picture->GetWidth(), 320u);
}

TEST_F(ThumbNailCacheTest, ChangedVideoIsRedone) {
    const QString video = MakeVideo("v.mp4", "0x00FF00", "320x240");
    CThumbNailCache& cache = GetThumbNailCache();
    std::shared_ptr<_ZB_IMAGEEX> image;
    int ms = 0, w = 0, h = 0;
    ASSERT_TRUE(cache.GetVideoThumb(video, 0, &image, &ms, &w, &h));

    // Re-recorded: newer than the thumbnail.
    usleep(20000);
    // The same name means the same cache files. Size, colour and duration all differ from the
    // first recording, so a stale answer shows up in each check.
    MakeVideo("v.mp4", "0x0000FF", "176x144", 3);
    ASSERT_TRUE(cache.GetVideoThumb(video, 0, &image, &ms, &w, &h));
    EXPECT_EQ(w, 176);
    EXPECT_TRUE(Near(CentrePixel(image), 0, 0, 255));
    EXPECT_NEAR(ms, 3000, 80);

    // Replaced by a file that carries an old time: the recorded size and time tell.
    MakeVideo("v.mp4", "0xFF0000", "240x176", 1);
    // The video is now older than its thumbnail, so comparing those two times alone would keep
    // serving the blue picture.
    SetOldTime(video);
    ASSERT_TRUE(cache.GetVideoThumb(video, 0, &image, nullptr, &w, &h));
    EXPECT_EQ(w, 240);
    EXPECT_TRUE(Near(CentrePixel(image), 255, 0, 0));
}

TEST_F(ThumbNailCacheTest, NonLatinNamesKeepTheirOwnThumbnails) {
    // Colour and width differ between the two videos, so a shared cache file would be caught by
    // either check.
    const QString one = MakeVideo("课程一.mp4", "0xFF0000", "320x240");
    const QString two = MakeVideo("课程二.mp4", "0x0000FF", "176x144");
    std::shared_ptr<_ZB_IMAGEEX> a, b;
    int wa = 0, wb = 0;
    ASSERT_TRUE(GetThumbNailCache().GetVideoThumb(one, 0, &a, nullptr, &wa, nullptr));
    ASSERT_TRUE(GetThumbNailCache().GetVideoThumb(two, 0, &b, nullptr, &wb, nullptr));
    EXPECT_EQ(wa, 320);
    EXPECT_EQ(wb, 176);
    EXPECT_TRUE(Near(CentrePixel(a), 255, 0, 0));
    EXPECT_TRUE(Near(CentrePixel(b), 0, 0, 255));
    EXPECT_NE(GetThumbCachePath(one), GetThumbCachePath(two));
}

TEST_F(ThumbNailCacheTest, BrokenVideoGetsNoThumbnailButAnIcon) {
    const fs::path broken = Docs() / "broken.mp4";
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before it is read.
    std::ofstream(broken) << std::string(100000, 'x');
    const QString path = QString::fromStdString(broken.string());
    std::shared_ptr<_ZB_IMAGEEX> image;
    int ms = -1;
    EXPECT_FALSE(GetThumbNailCache().GetVideoThumb(path, 80, &image, &ms, nullptr, nullptr));
    EXPECT_FALSE(image);
    // A file left behind by the failed attempt could be taken for a valid thumbnail by the next
    // query.
    EXPECT_FALSE(fs::exists(GetThumbCachePath(path).toStdString()));
    EXPECT_FALSE(GetThumbNailCache().GetVideoInfo(path, &ms, nullptr, nullptr));
    bool owns = true;
    // The icon depends on the extension, so unreadable content does not matter. `owns` starts as
    // true to prove that the call sets it to false.
    EXPECT_FALSE(GetThumbNailCache().GetFileIcon(path, &owns).isNull());
    EXPECT_FALSE(owns);
}

TEST_F(ThumbNailCacheTest, CachedPictureWithoutAnEngineIsStillASuccess) {
    const QString video = MakeVideo("v.mp4", "0x00FF00", "176x144");
    std::shared_ptr<_ZB_IMAGEEX> image;
    int ms = 0;
    ASSERT_TRUE(GetThumbNailCache().GetVideoThumb(video, 0, &image, &ms, nullptr, nullptr));
    // Without the info file the duration has to come from the video, which needs the library that
    // is shut down below.
    fs::remove(GetInfoCachePath(video).toStdString());
    FreeThumbNailCache();
    Tarquo_FiniLib();
    // Cleared so that the later check can't pass on the picture from the first query.
    image.reset();
    ms = -1;
    EXPECT_TRUE(GetThumbNailCache().GetVideoThumb(video, 0, &image, &ms, nullptr, nullptr));
    EXPECT_TRUE(image);
    // An unknown duration is reported as 0, not left at the earlier -1, and does not fail the call
    // as long as the picture loads.
    EXPECT_EQ(ms, 0);
    EXPECT_FALSE(GetThumbNailCache().GetVideoInfo(video, &ms, nullptr, nullptr));
    // Balances the Tarquo_FiniLib call in TearDown.
    Tarquo_InitLib();
}

TEST_F(ThumbNailCacheTest, RenameAndDelete) {
    const QString video = MakeFrom("a.mp4", "testsrc2=size=320x240:rate=25:duration=2");
    ASSERT_GT(fs::file_size(video.toStdString()), 65536u);
    int ms = 0;
    // No picture is requested here, yet the thumbnail file must still be made, as the rename below
    // moves it.
    ASSERT_TRUE(GetThumbNailCache().GetVideoThumb(video, 0, nullptr, &ms, nullptr, nullptr));
    const QString renamed = QString::fromStdString((Docs() / "b.mp4").string());
    ASSERT_TRUE(RenameMediaFile(video, renamed));
    EXPECT_FALSE(fs::exists(GetThumbCachePath(video).toStdString()));
    EXPECT_TRUE(fs::exists(GetThumbCachePath(renamed).toStdString()));
    // Only the thumbnail follows the rename; the info file stays under the old name's key.
    EXPECT_TRUE(fs::exists(GetInfoCachePath(video).toStdString()));
    EXPECT_FALSE(fs::exists(GetInfoCachePath(renamed).toStdString()));
    // The moved thumbnail serves; the duration is read again and written for the new name.
    std::shared_ptr<_ZB_IMAGEEX> image;
    ASSERT_TRUE(GetThumbNailCache().GetVideoThumb(renamed, 0, &image, &ms, nullptr, nullptr));
    EXPECT_NEAR(ms, 2000, 80);
    EXPECT_TRUE(fs::exists(GetInfoCachePath(renamed).toStdString()));

    QString error = "untouched";
    // The source is gone after the first rename. That is refused without touching the error text,
    // whereas the missing target folder below must fill it in.
    EXPECT_FALSE(RenameMediaFile(video, renamed, &error));
    EXPECT_EQ(error, "untouched");
    const QString blocked = QString::fromStdString((Docs() / "no" / "such" / "c.mp4").string());
    EXPECT_FALSE(RenameMediaFile(renamed, blocked, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_NE(error, "untouched");

    // A picture moves no cache file.
    const QString pic = QString::fromStdString((Docs() / "p.png").string());
    QImage(8, 8, QImage::Format_RGB32).save(pic);
    // A stand-alone dummy under the picture's key; it must still be there after the rename.
    WriteTextFile(GetThumbCachePath(pic), "x");
    ASSERT_TRUE(RenameMediaFile(pic, pic + ".png"));
    EXPECT_TRUE(fs::exists(GetThumbCachePath(pic).toStdString()));

    DeleteMediaFile(renamed);
    EXPECT_FALSE(fs::exists(renamed.toStdString()));
    EXPECT_FALSE(fs::exists(GetThumbCachePath(renamed).toStdString()));
    EXPECT_FALSE(fs::exists(GetInfoCachePath(renamed).toStdString()));
}

// NFS and some FUSE file systems refuse a rename that must not replace (EINVAL): the rename
// is made there all the same, still never over another file, and a failure tells its true
// reason.
TEST_F(ThumbNailCacheTest, RenameWhereNoReplaceIsRefused) {
    testsupport::NfsFileCalls nfs;
    const auto path = [&](const char* name) { return QString::fromStdString((Docs() / name).string()); };
    const QString video = path("a.mp4"), renamed = path("b.mp4"), other = path("c.mp4");
    // Plain text is enough because a rename decodes nothing, and the contents show which file
    // ended up where.
    ASSERT_TRUE(WriteTextFile(video, "video a"));
    ASSERT_TRUE(WriteTextFile(other, "video c"));

    QString error;
    ASSERT_TRUE(RenameMediaFile(video, renamed, &error)) << error.toStdString();
    EXPECT_FALSE(fs::exists(video.toStdString()));
    EXPECT_EQ(ReadTextFile(renamed), "video a");
    // A rename done by linking the new name and removing the old one would leave a count of 2 if
    // the second step were missed.
    EXPECT_EQ(fs::hard_link_count(renamed.toStdString()), 1u);

    const struct {
        QString to;
        int reason;
    } refused[] = {{other, EEXIST}, {path("no/such/d.mp4"), ENOENT}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.to.toStdString());
        error.clear();
        EXPECT_FALSE(RenameMediaFile(renamed, r.to, &error));
        // The text must name the real cause, an existing target or a missing folder, not the
        // EINVAL from the refused first try.
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(r.reason)));
        EXPECT_EQ(ReadTextFile(renamed), "video a");
        EXPECT_EQ(fs::hard_link_count(renamed.toStdString()), 1u);
    }
    EXPECT_EQ(ReadTextFile(other), "video c");
}

TEST_F(ThumbNailCacheTest, IconsPerExactExtension) {
    CThumbNailCache& cache = GetThumbNailCache();
    EXPECT_TRUE(cache.GetFileIcon("", nullptr).isNull());
    // FindFileIcon only looks up what GetFileIcon has already stored, so it finds nothing before
    // the first request.
    EXPECT_TRUE(cache.FindFileIcon("/x/a.mp4").isNull());
    bool owns = true;
    EXPECT_FALSE(cache.GetFileIcon("/x/a.mp4", &owns).isNull());
    EXPECT_FALSE(owns);
    // A different file with the same extension shares the stored icon, and neither path has to
    // exist.
    EXPECT_FALSE(cache.FindFileIcon("/y/b.mp4").isNull());
    // The extension is compared with its case, so "MP4" needs an entry of its own.
    EXPECT_TRUE(cache.FindFileIcon("/y/b.MP4").isNull());
    EXPECT_FALSE(cache.GetFileIcon("/y/b.MP4", &owns).isNull());
    EXPECT_FALSE(cache.FindFileIcon("/y/c.MP4").isNull());
    EXPECT_FALSE(cache.GetFileIcon("/z/setup.exe", &owns).isNull());
    // The icon of an .exe belongs to that file: it is handed to the caller and not stored, so the
    // lookup below stays empty.
    EXPECT_TRUE(owns);
    EXPECT_TRUE(cache.FindFileIcon("/z/setup.exe").isNull());
}

// The list workers fill thumbnails on the reusable worker thread while the UI thread asks too.
TEST_F(ThumbNailCacheTest, FilledFromWorkerThreads) {
    std::vector<QString> videos;
    // Even numbers are blue and odd ones red, so neighbours that swap thumbnails are noticed at
    // the end.
    for (int i = 0; i < 6; ++i)
        videos.push_back(MakeVideo("w" + std::to_string(i) + ".mp4", i % 2 ? "0xFF0000" : "0x0000FF", "176x144", 1));
    // State shared with the worker. The counter is atomic because the worker raises it, and the
    // struct is declared before the thread so that it outlives it.
    struct Job {
        std::vector<QString>* videos;
        std::atomic<int> made{0};
    } job{&videos};
    CPJCircleThread worker(
        [](void* user, int) {
            auto* j = static_cast<Job*>(user);
            for (const QString& v : *j->videos) {
                std::shared_ptr<_ZB_IMAGEEX> image;
                int ms = 0;
                // Each video lasts 1000 ms, so the 900 limit leaves some slack but rejects a
                // missing duration of 0.
                if (GetThumbNailCache().GetVideoThumb(v, 96, &image, &ms, nullptr, nullptr) && ms > 900) ++j->made;
            }
        },
        &job);
    ASSERT_TRUE(worker.Start());
    // Walks the same videos in the same order as the worker, so both threads are likely to want
    // the same thumbnail at once.
    for (const QString& v : videos) {
        std::shared_ptr<_ZB_IMAGEEX> image;
        EXPECT_TRUE(GetThumbNailCache().GetVideoThumb(v, 96, &image, nullptr, nullptr, nullptr));
    }
    // The count below relies on the worker having finished its pass when this returns.
    worker.Stop();
    EXPECT_EQ(job.made.load(), 6);
    // Reads back the stored files, to show that the two threads left whole pictures, each under
    // its own video.
    for (size_t i = 0; i < videos.size(); ++i) {
        std::shared_ptr<_ZB_IMAGEEX> image;
        ASSERT_TRUE(LoadCachedVideoThumb(videos[i], &image));
        EXPECT_TRUE(Near(CentrePixel(image), i % 2 ? 255 : 0, 0, i % 2 ? 0 : 255)) << i;
    }
}
