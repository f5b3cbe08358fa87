// The timeline compositor: the engine's sources made from a timeline, subtitles and transitions
// drawn into frames, and a whole export read back with ffprobe and decoded pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../engine/PlayerTestUtil.h"
#include "DialogTestSupport.h"
#include "EditorTestEnv.h"
#include "TimelineMaterials.h"
#include "TimelineModel.h"
#include "TimelineRender.h"

using dialogtest::Frames;
using editortest::Text;
using editortest::Timeline;
using editortest::Transition;
using editortest::Video;
using enginetest::MediaFixtures;

namespace {

struct Instance {
    TarquoInstance inst = nullptr;
    Instance() { EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst), 0); }
    ~Instance() { Tarquo_FreeInstance(inst); }
};

// Music for the audio layer.
std::string Music(double seconds)
{
    return MediaFixtures::Get().Make("tl_music_" + std::to_string(int(seconds)) + ".m4a",
                                     "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                                         std::to_string(seconds) + " -ac 2 -c:a aac");
}

std::string NameAt(TarquoInstance inst, int ms)
{
    char buf[512] = {};
    return Tarquo_GetVideoFileVideoFileNameByTime(inst, ms, buf, sizeof buf) == 0 ? std::string(buf) : std::string();
}

// A grey bottom-up RGB24 frame.
struct Frame {
    int w, h;
    std::vector<std::uint8_t> bytes;
    Frame(int width, int height, std::uint8_t grey = 128) : w(width), h(height), bytes(std::size_t(width * height * 3), grey) {}
    // Picture pixel (x, y), y from the top.
    const std::uint8_t* At(int x, int y) const { return bytes.data() + (std::size_t(h - 1 - y) * w + x) * 3; }
    int Changed(std::uint8_t grey = 128) const
    {
        int n = 0;
        for (std::uint8_t b : bytes)
            n += b != grey ? 1 : 0;
        return n;
    }
    QRect InkBox(std::uint8_t grey = 128) const
    {
        QRect box;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::memcmp(At(x, y), std::vector<std::uint8_t>(3, grey).data(), 3) != 0)
                    box |= QRect(x, y, 1, 1);
        return box;
    }
};

Frame Draw(CTimelineRender& r, int t, int w = 320, int h = 240)
{
    Frame f(w, h);
    r.DrawFrame(f.bytes.data(), w, h, t);
    return f;
}

double Luma(const Frames& f, std::size_t frame, int x0, int y0, int x1, int y1)
{
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const unsigned char* p = f.Pixel(frame, x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    return n ? sum / n : 0;
}

}  // namespace

TEST(TimelineRenderTest, SourcesWithGaps)
{
    const std::string clip = dialogtest::ColourClip("tl_grey.mp4", "gray", 320, 240, 4.0);
    const std::string pic = MediaFixtures::Get().Make("tl_pic.png", "-f lavfi -i color=c=blue:size=300x170 -frames:v 1");
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> videos;  // {start, length}
        int pictureAt;                            // -1: none
        int count, total;
        int probeAt;
        std::string nameStart;
    };
    const Case cases[] = {
        {"video at 3000: black first", {{3000, 2000}}, -1, 2, 5000, 1000, "BlankSource:3000:320:240:"},
        {"video at 80: no black", {{80, 2000}}, -1, 1, 2000, 10, clip},
        {"a 5 s picture: one blank source, sides rounded to 16", {}, 0, 1, 5000, 100, "BlankSource:5000:304:176:"},
        {"mixed", {{3000, 2000}, {5080, 1000}}, 8000, 5, 12920, 3500, clip},
    };
    for (const Case& c : cases) {
        Instance in;
        std::vector<std::unique_ptr<CMaterial>> ms;
        for (auto [start, length] : c.videos)
            ms.push_back(Video(clip, start, 500, length));
        if (c.pictureAt >= 0) {
            auto p = std::make_unique<CPicMaterial>(QString::fromStdString(pic));
            p->m_nStart = c.pictureAt;
            p->m_nWidth = 300;
            p->m_nHeight = 170;
            ms.push_back(std::move(p));
        }
        auto audio = std::make_unique<CAudioMaterial>(QString::fromStdString(Music(4)), 4000);
        audio->m_segments = {{500, 1500}};
        audio->RecalcDuration();
        audio->m_nStart = 1000;
        ms.push_back(std::move(audio));
        CTimelineRender r;
        QString failed;
        EXPECT_EQ(r.LoadTimeline(in.inst, false, 1, Timeline(std::move(ms)), &failed), 0) << c.what;
        EXPECT_TRUE(failed.isEmpty());
        int count = -1, total = -1;
        EXPECT_EQ(Tarquo_GetFileCount(in.inst, &count), 0);
        EXPECT_EQ(count, c.count) << c.what << ": the audio goes to the background list";
        // The list's length is known once it runs.
        ASSERT_EQ(Tarquo_Run(in.inst, nullptr, false, 0, true, false), 0) << c.what;
        EXPECT_EQ(Tarquo_GetTimes(in.inst, &total), 0);
        EXPECT_EQ(total, c.total) << c.what;
        Tarquo_Stop(in.inst);
        EXPECT_EQ(NameAt(in.inst, c.probeAt).rfind(c.nameStart, 0), 0u) << c.what << ": " << NameAt(in.inst, c.probeAt);
        EXPECT_EQ(r.TextCount() + r.TransitionCount(), 0);
    }
    // A file that cannot be opened is named; the rest still loads, after black for the missing time.
    Instance in;
    std::vector<std::unique_ptr<CMaterial>> ms;
    ms.push_back(Video("/nowhere/missing.mp4", 0, 0, 1000));
    ms.push_back(Video(clip, 1000, 0, 1000));
    CTimelineRender r;
    QString failed;
    EXPECT_NE(r.LoadTimeline(in.inst, false, 1, Timeline(std::move(ms)), &failed), 0);
    EXPECT_EQ(failed, QStringLiteral("/nowhere/missing.mp4"));
    int count = 0;
    Tarquo_GetFileCount(in.inst, &count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(Tarquo_Run(in.inst, nullptr, false, 0, true, false), 0);
    Tarquo_Stop(in.inst);
    EXPECT_EQ(NameAt(in.inst, 500).rfind("BlankSource:1000:", 0), 0u) << NameAt(in.inst, 500);
}

// Three 2 s videos at 0, 4000 and 6000 ms, one of them missing: the preview lasts the timeline's
// 8000 ms and every ruler time shows what the timeline holds there, both where the engine plays
// its list end to end and where a seek looks a time up by place. Each block is told apart by its
// picture's width: the files are 320 wide, the black before a block takes that block's size
// (192 before the second, 160 before the third, as the materials say).
TEST(TimelineRenderTest, MissingVideoKeepsTheTimesAfterIt)
{
    const std::string clip = dialogtest::ColourClip("tl_two_s.mp4", "gray", 320, 240, 2.0);
    const std::string missing = "/nowhere/moved_away.mp4";
    struct Case {
        const char* what;
        int missingIndex;
        int widthAt[4];  // at 1000, 3000, 5000, 7000 ms
    } cases[] = {
        {"the second moved away", 1, {320, 192, 160, 320}},
        {"the last moved away", 2, {320, 192, 320, 160}},
        {"the first moved away", 0, {192, 192, 320, 320}},
    };
    const int starts[] = {0, 4000, 6000};
    const int sizes[][2] = {{320, 240}, {192, 144}, {160, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance in;
        std::vector<std::unique_ptr<CMaterial>> ms;
        for (int i = 0; i < 3; ++i)
            ms.push_back(Video(i == c.missingIndex ? missing : clip, starts[i], 0, 2000, sizes[i][0], sizes[i][1]));
        CTimelineRender r;
        QString failed;
        EXPECT_NE(r.LoadTimeline(in.inst, false, 1, Timeline(std::move(ms)), &failed), 0);
        EXPECT_EQ(failed.toStdString(), missing);
        int total = -1;
        ASSERT_EQ(Tarquo_Run(in.inst, nullptr, false, 0, true, false), 0);
        EXPECT_EQ(Tarquo_GetTimes(in.inst, &total), 0);
        Tarquo_Stop(in.inst);
        EXPECT_EQ(total, 8000) << "the timeline's length";
        for (int i = 0; i < 4; ++i) {
            const int t = 1000 + 2000 * i;
            const int w = c.widthAt[i];
            // Played end to end.
            MediaFrameInfo info{};
            std::uint8_t* pic = nullptr;
            int len = 0;
            ASSERT_EQ(Tarquo_CapPicture(in.inst, &info, &pic, &len, t), 0) << t;
            EXPECT_EQ(info.width, w) << "played at " << t;
            Tarquo_FreeBuf(pic);
            // Looked up by place.
            const std::string name = NameAt(in.inst, t);
            if (w == 320)
                EXPECT_EQ(name, clip) << "placed at " << t;
            else
                EXPECT_TRUE(name.rfind("BlankSource:", 0) == 0 && name.find(":" + std::to_string(w) + ":") != std::string::npos)
                    << "placed at " << t << ": " << name;
        }
    }
}

TEST(TimelineRenderTest, OverlaysByTime)
{
    Instance in;
    CTimelineRender r;
    std::vector<std::unique_ptr<CMaterial>> ms;
    ms.push_back(Text(QStringLiteral("Hello"), 10000, 5000, 0x0000FF, 0.5f, 0.9f));  // red
    ms.push_back(Text(QStringLiteral("Next"), 15000, 5000, 0xFF0000));               // blue, touches
    ms.push_back(Transition(MATERIAL_FADE, 30000, 1000));
    ms.push_back(Transition(MATERIAL_MOSAIC, 31000, 1000));  // touches the fade
    ms.push_back(Transition(MATERIAL_FADE, 40000, 0));
    ms.push_back(Transition(MATERIAL_MOSAIC, 41000, 0));
    ASSERT_EQ(r.LoadTimeline(in.inst, false, 1, Timeline(std::move(ms))), 0);
    EXPECT_EQ(r.TextCount(), 2);
    EXPECT_EQ(r.TransitionCount(), 4);

    // A subtitle covers both ends of its time; where two touch the earlier one wins.
    EXPECT_EQ(Draw(r, 9999).Changed(), 0);
    EXPECT_EQ(Draw(r, 20001).Changed(), 0);
    for (int t : {10000, 12500, 15000}) {
        const Frame f = Draw(r, t);
        const QRect box = f.InkBox();
        ASSERT_FALSE(box.isEmpty()) << t;
        EXPECT_NEAR(box.center().x(), 160, 5) << t;
        EXPECT_LE(box.bottom(), 216) << "the box's bottom at 0.9 of the height";
        EXPECT_GT(box.bottom(), 216 - 20);
        bool red = false;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                red = red || (f.At(x, y)[2] > 200 && f.At(x, y)[0] < 60);
        EXPECT_TRUE(red) << t << ": the earlier subtitle";
    }
    // The fade: black at its first frame, half at its middle, untouched at its last.
    EXPECT_EQ(Draw(r, 30000).Changed(0), 0);
    EXPECT_NEAR(Draw(r, 30500).At(10, 10)[1], 64, 2);
    // Where the fade ends the touching mosaic starts and wins: its first table covers everything.
    EXPECT_EQ(Draw(r, 31000).Changed(255), 0);
    // Transitions of no length draw nothing.
    EXPECT_EQ(Draw(r, 40000).Changed(), 0);
    EXPECT_EQ(Draw(r, 41000).Changed(), 0);
    // Mosaic half way: whole 32-pixel blocks, some white and some not, partial blocks at the edges.
    const Frame m = Draw(r, 31500, 100, 50);
    int white = 0, grey = 0;
    for (int by = 0; by < 50; by += 32)
        for (int bx = 0; bx < 100; bx += 32) {
            const std::uint8_t v = m.At(bx, by)[0];
            for (int y = by; y < std::min(by + 32, 50); ++y)
                for (int x = bx; x < std::min(bx + 32, 100); ++x)
                    ASSERT_EQ(m.At(x, y)[0], v) << "block " << bx << "," << by;
            (v == 255 ? white : grey)++;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(grey, 0);
}

TEST(TimelineRenderTest, EditorTimelineIsCopiedAtLoad)
{
    CTimelineModel model;
    SUBTITLE_VALUES v;
    v.text = QStringLiteral("Copy");
    v.font = CFontDesc(QStringLiteral("Liberation Sans"), -30);
    v.textHeight = 40;
    ASSERT_TRUE(model.Track(LAYER_SUBTITLE)->AddText(v));
    CTimelineRender::SetEditorTimeline(&model);
    Instance in;
    CTimelineRender& r = GetPreviewTimelineRender();
    r.MarkChanged();
    EXPECT_EQ(r.LoadTimeline(in.inst, true, 0), 0);
    EXPECT_TRUE(r.IsChanged()) << "keepChanged";
    EXPECT_EQ(r.TextCount(), 1);
    // An edit after the load does not reach the frames until the next load.
    auto* text = static_cast<CTextMaterial*>(model.Track(LAYER_SUBTITLE)->Selected());
    text->m_nStart = 60000;
    EXPECT_GT(Draw(r, 100).Changed(), 0);
    EXPECT_EQ(r.LoadTimeline(in.inst, false, 0), 0);
    EXPECT_FALSE(r.IsChanged());
    EXPECT_EQ(Draw(r, 100).Changed(), 0);
    CTimelineRender::SetEditorTimeline(nullptr);
    EXPECT_EQ(r.LoadTimeline(in.inst, false, 0), 0);
    EXPECT_EQ(r.TextCount(), 0);
}

TEST(TimelineRenderTest, ExportDrawsSubtitleFadeAndMosaic)
{
    // 1 s of black gap, then 4 s of a grey clip; a red subtitle at 1.5..2.5 s, a fade at
    // 2.5..3.5 s and a mosaic at 4.0..4.6 s; music under all of it.
    const std::string clip = dialogtest::ColourClip("tl_export_grey_4s.mp4", "gray", 320, 240, 4.0);
    CTimelineModel model;
    model.SetDropTime(1000);
    ASSERT_TRUE(model.Track(LAYER_VIDEO)->AddVideo(QString::fromStdString(clip), 4000, 320, 240));
    model.SetDropTime(0);
    ASSERT_TRUE(model.Track(LAYER_AUDIO)->AddAudio(QString::fromStdString(Music(5)), 5000));
    model.Track(LAYER_SUBTITLE)->Place(Text(QStringLiteral("Lesson"), 0, 1000, 0x0000FF));
    {
        // Subtitles go to the end of their layer: move it to its time as a drag would.
        CLayerTrack* s = model.Track(LAYER_SUBTITLE);
        s->MoveBy(s->Selected(), 1500, true);
    }
    model.SetDropTime(2500);
    model.Track(LAYER_TRANSITION)->Place(Transition(MATERIAL_FADE, -1, 1000));
    model.SetDropTime(4000);
    model.Track(LAYER_TRANSITION)->Place(Transition(MATERIAL_MOSAIC, -1, 600));

    const std::filesystem::path out = editortest::TestDir() / "timeline.mp4";
    dialogtest::QuietRunner runner(nullptr);
    runner.SetTimelineSource(editortest::Q(out), 1, 25, 320, 240);
    runner.SetSourceAdder(MakeTimelineSourceAdder(model));
    // The export works on its copy: an edit now does not reach the file.
    model.Track(LAYER_TRANSITION)->Selected()->m_nDuration = 100;
    ASSERT_EQ(runner.DoModal(), 1) << (runner.errors.empty() ? "" : runner.errors[0].toStdString());

    const std::string path = out.string();
    EXPECT_EQ(MediaFixtures::Probe(path, "stream=codec_type", ""), "video\naudio");
    EXPECT_NEAR(std::atof(MediaFixtures::Probe(path, "format=duration", "").c_str()), 5.0, 0.25)
        << MediaFixtures::Probe(path, "stream=codec_type,start_time,duration", "");
    const Frames f = dialogtest::Decode(path);
    ASSERT_GE(f.pictures.size(), 120u);
    ASSERT_EQ(f.width, 320);
    const auto frameAt = [](int ms) { return std::size_t(ms / 40); };

    EXPECT_LT(Luma(f, frameAt(500), 0, 0, 320, 240), 10) << "the gap is black";
    EXPECT_NEAR(Luma(f, frameAt(1200), 0, 0, 320, 240), 128, 8) << "the clip";
    // The subtitle: red ink at the bottom centre at its time, none before it.
    const auto redPixels = [&](std::size_t frame) {
        int n = 0;
        for (int y = 180; y < 240; ++y)
            for (int x = 60; x < 260; ++x) {
                const unsigned char* p = f.Pixel(frame, x, y);
                n += p[0] > 180 && p[1] < 80 && p[2] < 80 ? 1 : 0;
            }
        return n;
    };
    EXPECT_EQ(redPixels(frameAt(1300)), 0);
    EXPECT_GT(redPixels(frameAt(2000)), 100);
    EXPECT_EQ(redPixels(frameAt(2700)), 0);
    // The fade: from black up to the clip's grey, rising all the way.
    std::vector<double> ramp;
    for (int ms = 2520; ms <= 3480; ms += 120)
        ramp.push_back(Luma(f, frameAt(ms), 0, 0, 320, 100));
    EXPECT_LT(ramp.front(), 15);
    EXPECT_NEAR(Luma(f, frameAt(3000), 0, 0, 320, 100), 64, 12);
    for (std::size_t i = 1; i < ramp.size(); ++i)
        EXPECT_GT(ramp[i], ramp[i - 1] + 4) << "step " << i;
    EXPECT_NEAR(Luma(f, frameAt(3700), 0, 0, 320, 100), 128, 8);
    // The mosaic: white at its start, then white and grey 32-pixel blocks.
    EXPECT_GT(Luma(f, frameAt(4000), 0, 0, 320, 240), 240);
    const std::size_t mid = frameAt(4320);
    int white = 0, grey = 0;
    for (int by = 0; by < 240; by += 32)
        for (int bx = 0; bx < 320; bx += 32) {
            const double inner = Luma(f, mid, bx + 4, by + 4, std::min(bx + 28, 320), std::min(by + 28, 240));
            if (inner > 235)
                ++white;
            else if (std::abs(inner - 128) < 10)
                ++grey;
            else
                ADD_FAILURE() << "block " << bx << "," << by << " is neither: " << inner;
        }
    EXPECT_GT(white, 10);
    EXPECT_GT(grey, 10);
    EXPECT_NEAR(Luma(f, frameAt(4800), 0, 0, 320, 240), 128, 8) << "after the mosaic";
}

// The preview of a timeline whose first block was deleted and whose fade stayed where it began:
// black from 0 to 7600 ms with a fade over it at 700 ms, a green block with its own fade at
// 7600 ms, then black up to a blue block at 15600 ms. Played through the engine into a window,
// from the start and from a time in the black, across the black into the
// green. The lessons are small, for a loaded machine, but as 1280 x 720 ones their RGB pictures
// fill whole pages (256 x 144 x 3 bytes are 27 pages), and the engine's picture buffers end where
// their memory ends, as mapped pages of a release build may: a read past a picture's end stops
// the test.
TEST(TimelineRenderTest, FadeOverAGapPlaysThrough)
{
    const std::string green = dialogtest::ColourClip("tl_green_256.mp4", "green", 256, 144, 4.0);
    const std::string blue = dialogtest::ColourClip("tl_blue_256.mp4", "blue", 256, 144, 4.0);
    setenv("KM_TEST_FENCED_BUFFERS", "1", 1);
    struct Unfence {
        ~Unfence() { unsetenv("KM_TEST_FENCED_BUFFERS"); }
    } unfence;
    enginetest::MemoryTarget target(256, 144);
    enginetest::PlayEnds ends;
    for (int startMs : {0, 6000}) {
        SCOPED_TRACE(startMs);
        Instance in;
        ASSERT_EQ(Tarquo_SetPlayWnd(in.inst, target.Handle()), 0);
        ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(in.inst, &enginetest::PlayEnds::Callback, &ends, nullptr), 0);
        std::vector<std::unique_ptr<CMaterial>> ms;
        ms.push_back(Video(green, 7600, 0, 4000, 256, 144));
        ms.push_back(Video(blue, 15600, 0, 4000, 256, 144));
        ms.push_back(Transition(MATERIAL_FADE, 700, 2000));
        ms.push_back(Transition(MATERIAL_FADE, 7600, 2000));
        CTimelineRender r;
        ASSERT_EQ(r.LoadTimeline(in.inst, false, 1, Timeline(std::move(ms))), 0);
        const std::size_t before = target.Count();
        ASSERT_EQ(Tarquo_Run(in.inst, nullptr, true, startMs, false, true), 0);
        // Until the green's fade is half way (its first pictures are black).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int cur = 0;
        while (cur < 8600 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Tarquo_GetCurTime(in.inst, &cur);
        }
        EXPECT_GE(cur, 8600);
        Tarquo_Stop(in.inst);
        const auto frames = target.Frames();
        ASSERT_GT(frames.size(), before + 25);
        // The black, then the green coming out of it.
        const std::uint8_t* first = frames[before].bgra.data() + (72 * 256 + 128) * 4;
        EXPECT_LT(first[0] + first[1] + first[2], 30);
        const std::uint8_t* last = frames.back().bgra.data() + (72 * 256 + 128) * 4;
        EXPECT_GT(last[1], 40) << "green";
        EXPECT_LT(last[0] + last[2], 30);
    }
    EXPECT_TRUE(ends.Results().empty()) << "the preview plays on";
}
