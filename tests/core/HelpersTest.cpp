#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>

#include "AppTestUtil.h"
#include "Helpers.h"

namespace fs = std::filesystem;
using apptest::TempHomeTest;

namespace {

void MakeFile(const fs::path& p, std::uintmax_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, size);
}

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

using HelpersTest = TempHomeTest;

TEST_F(HelpersTest, MediaTypesByExtension) {
    struct Case {
        const char* name;
        std::intmax_t size;  // -1: no file
        bool video, picture, audio;
    } cases[] = {
        {"small.mp4", 60000, false, false, false},
        {"edge.mp4", 65536, false, false, false},
        {"just.mp4", 65537, true, false, false},
        {"missing.mp4", -1, false, false, false},
        {"BIG.MP4", 1 << 20, true, false, false},
        {"a.rm", 100000, true, false, false},
        {"a.rmvb", 100000, true, false, false},
        {"a.dat", 100000, true, false, false},
        {"noext", 100000, false, false, false},
        {"a.mp4.txt", 100000, false, false, false},
        {"pic.JPE", 10, false, true, false},
        {"pic.png", -1, false, true, false},
        {"snd.M4A", -1, false, false, true},
        {"snd.ogg", 10, false, false, false},
    };
    for (const Case& c : cases) {
        const fs::path p = root_ / c.name;
        if (c.size >= 0) MakeFile(p, static_cast<std::uintmax_t>(c.size));
        EXPECT_EQ(IsVideoFile(Q(p)), c.video) << c.name;
        EXPECT_EQ(IsPictureFile(Q(p)), c.picture) << c.name;
        EXPECT_EQ(IsAudioFile(Q(p)), c.audio) << c.name;
    }
    // The dot of a folder is not the file's extension.
    MakeFile(root_ / "clip.mp4" / "inner", 100000);
    EXPECT_FALSE(IsVideoFile(Q(root_ / "clip.mp4" / "inner")));
    EXPECT_EQ(PathFindExtension(QStringLiteral("/a.b/c")), QString());
}

TEST_F(HelpersTest, ForceDeleteFileAndSizes) {
    EXPECT_FALSE(ForceDeleteFile(QString()));
    EXPECT_FALSE(ForceDeleteFile(Q(root_)));
    EXPECT_TRUE(fs::exists(root_));
    EXPECT_TRUE(ForceDeleteFile(Q(root_ / "nothing")));
    const fs::path f = root_ / "ro.bin";
    MakeFile(f, 10);
    fs::permissions(f, fs::perms::owner_read);
    EXPECT_TRUE(ForceDeleteFile(Q(f)));
    EXPECT_FALSE(fs::exists(f));

    // A sparse 5 GiB file: the low word wraps, the 64-bit size does not.
    const fs::path big = root_ / "big.bin";
    MakeFile(big, (5ull << 30) + 7);
    EXPECT_EQ(GetFileSize64(Q(big)), static_cast<std::int64_t>((5ull << 30) + 7));
    EXPECT_EQ(GetFileSizeLow(Q(big)), (1u << 30) + 7);
    EXPECT_EQ(GetFileSize64(Q(root_ / "none")), 0);
    EXPECT_EQ(GetFileSizeLow(QString()), 0u);
}

TEST_F(HelpersTest, WriteBufferToFileLongPathAndRejects) {
    fs::path dir = root_;
    while (dir.string().size() < 280) dir /= std::string(40, 'd');
    fs::create_directories(dir);
    const fs::path p = dir / "payload.bin";
    ASSERT_GT(p.string().size(), 300u);
    const std::string data = "first";
    ASSERT_TRUE(WriteBufferToFile(Q(p), data.data(), static_cast<std::uint32_t>(data.size())));
    const std::string shorter = "xy";
    ASSERT_TRUE(WriteBufferToFile(Q(p), shorter.data(), 2));
    EXPECT_EQ(apptest::ReadFile(p), "xy");  // replaced, not overwritten in place

    EXPECT_FALSE(WriteBufferToFile(QString(), data.data(), 1));
    EXPECT_FALSE(WriteBufferToFile(Q(root_ / "n"), nullptr, 1));
    EXPECT_FALSE(WriteBufferToFile(Q(root_ / "z"), data.data(), 0));
    EXPECT_FALSE(fs::exists(root_ / "z"));
    EXPECT_FALSE(WriteBufferToFile(Q(root_ / "no" / "dir" / "f"), data.data(), 1));
}

TEST_F(HelpersTest, DocumentsPathCreatesOnlyWhenAsked) {
    const QString text = GetDocumentsPath(QStringLiteral("KorvanMorla"), false);
    EXPECT_EQ(text, Q(Docs() / "KorvanMorla"));
    EXPECT_FALSE(fs::exists(Docs() / "KorvanMorla"));
    EXPECT_EQ(GetDocumentsPath(QStringLiteral("KorvanMorla"), true), text);
    EXPECT_TRUE(fs::is_directory(Docs() / "KorvanMorla"));
    EXPECT_EQ(GetDocumentsPath(QStringLiteral("KorvanMorla"), true), text);  // existing folder is fine
    EXPECT_EQ(GetDocumentsPath(QString(), false), Q(Docs()));
    EXPECT_TRUE(GetDocumentsPath(QString(1100, QLatin1Char('x')), true).isEmpty());
}

TEST(HelpersText, Conversions) {
    EXPECT_EQ(IntToString(-42), QStringLiteral("-42"));
    const QString cjk = QString::fromUtf8("录课 O'Neil");
    EXPECT_EQ(WideToUtf8(cjk), std::string("录课 O'Neil"));
    EXPECT_EQ(Utf8ToWide(WideToAnsi(cjk).c_str()), cjk);
    EXPECT_TRUE(Utf8ToWide(nullptr).isEmpty());
    EXPECT_TRUE(WideToUtf8(QString()).empty());
}

namespace {

// The sink's volume as the sound server's own tool reports it, in percent of the first channel.
int PactlVolume() {
    const std::string out = apptest::RunCommand("pactl get-sink-volume @DEFAULT_SINK@ 2>/dev/null");
    const auto pct = out.find('%');
    if (pct == std::string::npos) return -1;
    auto start = out.rfind(' ', pct);
    return std::stoi(out.substr(start + 1, pct - start - 1));
}

}  // namespace

TEST(HelpersVolume, SetClampsAndGetRoundsToNearest) {
    if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
    struct Case {
        int set, expect;
    } cases[] = {{50, 50}, {150, 100}, {-5, 0}, {33, 33}, {100, 100}, {85, 85}};
    for (const Case& c : cases) {
        ASSERT_TRUE(SetSystemVolume(c.set)) << c.set;
        EXPECT_EQ(PactlVolume(), c.expect) << c.set;
        EXPECT_EQ(GetSystemVolume(), c.expect) << c.set;
    }
    // A volume set by someone else reads back as the server has it.
    apptest::RunCommand("pactl set-sink-volume @DEFAULT_SINK@ 37%");
    EXPECT_EQ(GetSystemVolume(), 37);
}

TEST(HelpersVolume, NoSoundServerIsAFailureNotACrash) {
    apptest::ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/km/native");
    EXPECT_FALSE(SetSystemVolume(40));
    EXPECT_EQ(GetSystemVolume(), -1);
}

namespace {

// The whole pages inside [data, data + bytes) that have memory now.
std::size_t ResidentPages(const void* data, std::size_t bytes, std::size_t* total) {
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    std::vector<unsigned char> in((end - begin) / page);
    *total = in.size();
    if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return 0;
    return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; }));
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

// The window tests' own offscreen application.
class HelpersWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
    HelpersWindow() : app_(argc_, argv_) {}

    // Runs the event loop until `counter` has seen a paint, for at most ten seconds.
    static bool WaitForPaint(const PaintCounter& counter) {
        QElapsedTimer t;
        t.start();
        while (counter.paints == 0 && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
        return counter.paints > 0;
    }

    // The image the window's backing store paints into.
    static QImage* StoreImage(QWidget& window) { return dynamic_cast<QImage*>(window.backingStore()->paintDevice()); }

    // Shows `window` at `size`, its paints counted by `counter` when given, and makes its store
    // ready before any paint; the store's image.
    static QImage* ShowReady(QWidget& window, QSize size, PaintCounter* counter) {
        window.setGeometry(QRect(QPoint(0, 0), size));
        if (counter) window.installEventFilter(counter);
        window.show();
        PrefaultBackingStore(&window);
        return StoreImage(window);
    }

private:
    int argc_ = 1;
    char arg0_[11] = "core_tests";
    char* argv_[2] = {arg0_, nullptr};
    QApplication app_;
};

TEST_F(HelpersWindow, TheBackingStoreMadeReadyBeforeTheFirstPaintIsTheOneItPaintsIn) {
    QWidget window;
    PaintCounter counter;
    // Shown but not yet painted: the event loop has not run.
    QImage* image = ShowReady(window, QSize(1280, 720), &counter);
    ASSERT_EQ(counter.paints, 0);
    ASSERT_TRUE(image && !image->isNull());
    ASSERT_GE(image->size().width(), 1280);
    const uchar* bits = image->constBits();
    std::size_t pages = 0;
    EXPECT_EQ(ResidentPages(bits, std::size_t(image->sizeInBytes()), &pages), pages);

    ASSERT_TRUE(WaitForPaint(counter));
    QImage* painted = StoreImage(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_EQ(painted->constBits(), bits);
    // A window that was never shown has no store yet: nothing happens.
    QWidget hidden;
    PrefaultBackingStore(&hidden);
    PrefaultBackingStore(nullptr);
}

// Its pages are touched on a helper thread meanwhile: a window that goes, or is painted at another
// size, at once after its store was made ready must not leave that thread reading freed memory.
TEST_F(HelpersWindow, AStoreMadeReadyCanGoOrChangeAtOnce) {
    for (int round = 0; round < 5; ++round) {
        auto window = std::make_unique<QWidget>();
        ShowReady(*window, QSize(1920, 1080), nullptr);
        window.reset();
    }

    QWidget window;
    PaintCounter counter;
    QImage* image = ShowReady(window, QSize(1920, 1080), &counter);
    ASSERT_NE(image, nullptr);
    const QSize ready = image->size();
    window.resize(640, 360);
    window.repaint();
    ASSERT_TRUE(WaitForPaint(counter));
    QImage* painted = StoreImage(window);
    ASSERT_NE(painted, nullptr);
    EXPECT_NE(painted->size(), ready);
    EXPECT_EQ(painted->size(), QSize(640, 360));
}
