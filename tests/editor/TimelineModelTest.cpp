// The timeline's materials, layer edits and edit history, checked through a serialised form of
// the whole timeline.
#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "EditHistory.h"
#include "EditorTestEnv.h"
#include "LayerTrack.h"
#include "Material.h"
#include "TimelineModel.h"

namespace {

// A timeline whose questions and dialogs answer from fields.
class TestTimeline : public CTimelineModel {
public:
    // What AskDeleteMaterial returns. CutRange gets this answer when its range covers the whole
    // selected block; with false the block stays and the cut fails.
    bool deleteAnswer = true;
    int questions = 0;
    SUBTITLE_VALUES dialogValues;
    bool dialogAnswer = true;

    bool AskDeleteMaterial() override
    {
        ++questions;
        return deleteAnswer;
    }
    // False acts as the cancel button and leaves *values as the caller passed it. With true the
    // preset dialogValues replace the whole struct, so a test sets them before it calls
    // AddSubtitle or EditSubtitle.
    bool RunSubtitleDialog(SUBTITLE_VALUES* values, bool) override
    {
        if (dialogAnswer)
            *values = dialogValues;
        return dialogAnswer;
    }
};

// Every layer, every block: kind, start, duration and the played part of the file.
std::string Serialise(const CTimelineModel& model)
{
    // A 4000 ms video at 1000 playing its file from 0, then a picture at 6000, gives "L0:
    // 0@1000+4000[0>4000] 2@6000+5000". Two exclamation marks flag broken bookkeeping, so a
    // damaged timeline can't match an expected string, and a test can also search for "!" alone.
    std::ostringstream out;
    for (const auto& track : model.Tracks()) {
        out << "L" << track->m_nLayerType << ":";
        for (const auto& [key, m] : track->Materials()) {
            out << " " << m->m_nType << "@" << key;
            // The map key and the block's own start must agree, because blocks are looked up by
            // key but drawn and moved by m_nStart.
            if (key != m->m_nStart)
                out << "!key" << m->m_nStart;
            out << "+" << m->m_nDuration;
            if (const auto* av = dynamic_cast<const CAVMaterial*>(m.get())) {
                int sum = 0;
                for (const auto& [s, l] : av->m_segments) {
                    out << "[" << s << ">" << l << "]";
                    sum += l;
                }
                // The lengths of the played segments must add up to the block's duration.
                if (sum != m->m_nDuration)
                    out << "!sum";
            }
            if (const auto* t = dynamic_cast<const CTextMaterial*>(m.get()))
                out << "'" << t->m_strText.toStdString() << "'";
        }
        out << "\n";
    }
    return out.str();
}

// Blocks of one layer as {start, duration}.
std::vector<std::pair<int, int>> Blocks(const CLayerTrack* t)
{
    // The order is that of the map keys, while the start comes from the block itself.
    std::vector<std::pair<int, int>> out;
    for (const auto& [key, m] : t->Materials())
        out.emplace_back(m->m_nStart, m->m_nDuration);
    return out;
}

// Places pictures of the given {start, duration} on the video layer directly (no history).
void Lay(TestTimeline& tl, const std::vector<std::pair<int, int>>& blocks)
{
    // Attach bypasses the edit history, so a test that lays blocks first still counts its own
    // records from 0. Ending with no selection means the caller has to select the block it wants
    // to edit.
    CLayerTrack* v = tl.Track(LAYER_VIDEO);
    for (auto [start, duration] : blocks) {
        auto m = std::make_unique<CPicMaterial>(QStringLiteral("/pics/p.png"));
        m->m_nDuration = duration;
        m->m_nStart = start;
        v->Attach(std::move(m));
    }
    v->Select(nullptr);
}

// Looks a block up by its exact start key; a time inside a block finds nothing and gives null.
CMaterial* At(CLayerTrack* t, int start)
{
    auto it = t->Materials().find(start);
    return it == t->Materials().end() ? nullptr : it->second.get();
}

// A video block of `source` ms placed at `start` on its own.
CAVMaterial* PlaceVideo(TestTimeline& tl, int start, int source, const char* path = "/v/clip.mp4")
{
    // AddVideo takes its position from the drop time, so that is set first. Unlike Lay this is a
    // recorded edit, and the usual drop rules apply: on an occupied time the block lands elsewhere
    // than `start`. The new block is left selected, which is how the pointer is obtained.
    tl.SetDropTime(start);
    EXPECT_TRUE(tl.Track(LAYER_VIDEO)->AddVideo(QString::fromLatin1(path), source, 320, 240));
    return static_cast<CAVMaterial*>(tl.Track(LAYER_VIDEO)->Selected());
}

}  // namespace

// Checks the step count against the duration, the grid against the picture size, and when the
// tables are rebuilt or kept.
TEST(TimelineMaterialTest, MosaicStepsAndGrid)
{
    CZhuanChangMaterial z(MATERIAL_MOSAIC, QStringLiteral("/fx/msk.mp4"));
    // Each row is duration, width, height and expected steps. The counts fit one step per started
    // 100 ms plus one, and at least two: 150 ms gives 2 + 1 = 3, 2000 ms gives 21, and 0 ms gives
    // 2.
    const int cases[][4] = {{0, 100, 50, 2}, {2000, 100, 50, 21}, {150, 64, 64, 3}, {2000, 33, 1, 21}};
    for (const auto& c : cases) {
        z.m_nDuration = c[0];
        // Building the same grid again keeps the old tables. The first two rows share 100 x 50, so
        // without the reset the 2000 ms row would still show the 2 steps of the 0 ms row.
        z.ResetMosaic();
        ASSERT_TRUE(z.BuildMosaic(c[1], c[2])) << c[0];
        EXPECT_EQ(z.m_nStepCount, c[3]) << c[0];
        EXPECT_EQ(int(z.m_steps.size()), c[3]);
    }
    z.m_nDuration = 2000;
    z.ResetMosaic();
    ASSERT_TRUE(z.BuildMosaic(100, 50));
    // Partly covered cells count as whole ones: 100 / 32 rounds up to 4 columns and 50 / 32 to 2
    // rows, which makes the 8 cells expected below.
    EXPECT_EQ(z.m_nColumns, 4);
    EXPECT_EQ(z.m_nRows, 2);
    // Table 0 covers every block; each later table is a subset of the one before; every block
    // is uncovered at exactly one step and lies on the 32-pixel grid.
    std::set<std::pair<int, int>> cells;
    for (const Square& s : z.m_steps[0]) {
        EXPECT_TRUE(s.visible);
        EXPECT_EQ(s.x % 32, 0);
        EXPECT_EQ(s.y % 32, 0);
        cells.insert({s.x, s.y});
    }
    // The set drops repeated positions, so 8 entries mean 8 different cells.
    EXPECT_EQ(cells.size(), 8u);
    // Comparing the flags with <= forbids a step from false back to true: a cell once uncovered
    // stays uncovered.
    for (std::size_t l = 1; l < z.m_steps.size(); ++l)
        for (std::size_t i = 0; i < z.m_steps[l].size(); ++i)
            EXPECT_LE(z.m_steps[l][i].visible, z.m_steps[l - 1][i].visible);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_FALSE(z.m_steps.back()[i].visible) << "the last table leaves the picture uncovered";
    // A restored transition keeps its tables even when its duration changed; the same grid
    // does not rebuild.
    CZhuanChangMaterial other(MATERIAL_MOSAIC, QStringLiteral("/fx/msk.mp4"));
    other.m_nDuration = 100;
    // The address of the first table shows whether BuildMosaic really kept it; equal contents
    // alone would not tell.
    const Square* tables = z.m_steps[0].data();
    z.Restore(other);
    EXPECT_EQ(z.m_nDuration, 100);
    // Built afresh, 100 ms would give far fewer than 21 steps, so this count proves the tables
    // were neither replaced nor rebuilt by Restore.
    EXPECT_EQ(z.m_nStepCount, 21);
    EXPECT_TRUE(z.BuildMosaic(100, 50));
    EXPECT_EQ(z.m_steps[0].data(), tables);
    // A zero width fails and also invalidates the state: the step count becomes -1 instead of
    // keeping the last good value.
    EXPECT_FALSE(z.BuildMosaic(0, 50));
    EXPECT_EQ(z.m_nStepCount, -1);
}

// Where each kind takes its display name from, and which fields take part in IsEqual. Each clone
// is first shown equal, then one field is changed to show that it counts.
TEST(TimelineMaterialTest, NamesCloneAndEquality)
{
    CVideoMaterial v(QStringLiteral("/home/t/lessons/one.mp4"), 4000);
    EXPECT_EQ(v.GetName(), QStringLiteral("one.mp4"));
    EXPECT_EQ(CZhuanChangMaterial(MATERIAL_MOSAIC, QString()).GetName(), GetSkinStringForTest("str_msk"));
    EXPECT_EQ(CZhuanChangMaterial(MATERIAL_FADE, QString()).GetName(), QStringLiteral("Fade-In Fade-Out"));
    EXPECT_EQ(CMaterial(MATERIAL_VIDEO).GetName(), QString());
    // A material that has not been placed has start -1, and a new video plays its whole file as
    // one segment, file position mapped to length.
    EXPECT_EQ(v.m_nStart, -1);
    EXPECT_EQ(v.m_segments, (std::map<int, int>{{0, 4000}}));

    v.m_segments = {{500, 1000}, {3000, 700}};
    v.RecalcDuration();
    auto clone = v.Clone();
    EXPECT_TRUE(clone->IsEqual(&v));
    EXPECT_TRUE(v.IsEqual(clone.get()));
    clone->m_rcTimeline = RECT{1, 2, 3, 4};
    EXPECT_FALSE(clone->IsEqual(&v)) << "the last drawn rectangle counts";
    EXPECT_FALSE(CPicMaterial(QStringLiteral("/a.png")).IsEqual(&v));
    // The two paths differ in letter case alone, so paths are compared case-sensitively.
    EXPECT_FALSE(CPicMaterial(QStringLiteral("/a.png")).IsEqual(CPicMaterial(QStringLiteral("/A.png")).Clone().get()));

    SUBTITLE_VALUES sv;
    sv.text = QStringLiteral("Hello\r\nWorld");
    sv.font = CFontDesc(QStringLiteral("Sans"), -24);
    CTextMaterial t(sv);
    auto tc = t.Clone();
    EXPECT_TRUE(tc->IsEqual(&t));
    // The change goes to the clone, so the original keeps its weight and the two must now differ
    // by the font alone.
    static_cast<CTextMaterial*>(tc.get())->m_logFont.weight = 700;
    EXPECT_FALSE(tc->IsEqual(&t));
    EXPECT_EQ(t.GetName(), sv.text);
}

// A trim takes played time, not file time: it uses up whole segments from one end and then
// shortens the next. Gaps between segments cost nothing.
TEST(TimelineMaterialTest, TrimsWalkTheSegments)
{
    struct Case {
        std::map<int, int> segments;
        bool front;
        int ms;
        std::map<int, int> expect;
    };
    // With segments 0..200 and 500..900, 250 ms off the front removes the first segment and 50 ms
    // of the second, leaving 550 for 350. 450 ms off the back removes the 400 ms segment and 50 ms
    // of the first, leaving 0 for 150. A segment used up exactly is removed, not kept with length
    // 0.
    const Case cases[] = {
        {{{0, 1000}}, true, 300, {{300, 700}}},
        {{{0, 1000}}, false, 300, {{0, 700}}},
        {{{0, 200}, {500, 400}}, true, 200, {{500, 400}}},
        {{{0, 200}, {500, 400}}, true, 250, {{550, 350}}},
        {{{0, 200}, {500, 400}}, false, 450, {{0, 150}}},
        {{{0, 200}, {500, 400}}, false, 400, {{0, 200}}},
    };
    for (const Case& c : cases) {
        CAudioMaterial a(QStringLiteral("/m.m4a"), 10000);
        a.m_segments = c.segments;
        a.RecalcDuration();
        c.front ? a.TrimFront(c.ms) : a.TrimBack(c.ms);
        EXPECT_EQ(a.m_segments, c.expect) << c.front << " " << c.ms;
        int sum = 0;
        for (const auto& [s, l] : c.expect)
            sum += l;
        EXPECT_EQ(a.m_nDuration, sum);
    }
}

// The dropped block first finds its landing place, then pushes what follows by its overlap with
// the next block. The whole operation, pushes included, has to be a single undo step.
TEST(TimelineTrackTest, DropPushesLaterBlocksOnlyAsFarAsNeeded)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> before;
        int dropAt, duration;
        std::vector<std::pair<int, int>> after;
    };
    // In the second row the new block ends at 5000 and the next one starts at 3500, so it moves by
    // 1500. In the third row the overlap is 500 and both later blocks move by 500: the gap between
    // them is kept at 500, not used up to shorten the push.
    const Case cases[] = {
        {"lands behind the block it hits; the gap absorbs it",
         {{0, 1000}, {1000, 2000}, {5000, 1000}}, 1500, 2000,
         {{0, 1000}, {1000, 2000}, {3000, 2000}, {5000, 1000}}},
        {"a too small gap pushes the next block",
         {{0, 1000}, {1000, 2000}, {3500, 500}}, 1500, 2000,
         {{0, 1000}, {1000, 2000}, {3000, 2000}, {5000, 500}}},
        {"left of zero lands at zero and pushes the first block",
         {{500, 1000}, {2000, 500}}, -800, 1000,
         {{0, 1000}, {1000, 1000}, {2500, 500}}},
        {"at a block's start: every later block moves, touching ones still touch",
         {{0, 1000}, {1000, 1000}, {2000, 1000}}, 1000, 1000,
         {{0, 1000}, {1000, 1000}, {2000, 1000}, {3000, 1000}}},
        {"on an empty layer", {}, 700, 1000, {{700, 1000}}},
        {"at a block's end", {{0, 1000}, {1500, 100}}, 1000, 600, {{0, 1000}, {1000, 600}, {1600, 100}}},
    };
    for (const Case& c : cases) {
        TestTimeline tl;
        Lay(tl, c.before);
        auto m = std::make_unique<CPicMaterial>(QStringLiteral("/pics/new.png"));
        m->m_nDuration = c.duration;
        // Place takes ownership, so the plain pointer is taken beforehand; it later proves that
        // selection and redo refer to the same object.
        CMaterial* raw = m.get();
        tl.SetDropTime(c.dropAt);
        EXPECT_EQ(tl.Track(LAYER_VIDEO)->Place(std::move(m)), 1) << c.what;
        EXPECT_EQ(Blocks(tl.Track(LAYER_VIDEO)), c.after) << c.what;
        EXPECT_EQ(tl.Selection(), raw) << c.what;
        EXPECT_EQ(tl.History().Count(), 1) << c.what << ": the drop is one step";
        const std::string after = Serialise(tl);
        ASSERT_TRUE(tl.History().Undo());
        EXPECT_EQ(Blocks(tl.Track(LAYER_VIDEO)), c.before) << c.what;
        ASSERT_TRUE(tl.History().Redo());
        EXPECT_EQ(Serialise(tl), after) << c.what;
        EXPECT_EQ(At(tl.Track(LAYER_VIDEO), raw->m_nStart), raw) << c.what << ": redo puts the same block back";
    }
}

// A layer refuses a material of the wrong kind without a trace: no block, no duration and no
// history record.
TEST(TimelineTrackTest, AddsGoOnlyToTheirLayers)
{
    TestTimeline tl;
    tl.SetDropTime(0);
    EXPECT_FALSE(tl.Track(LAYER_AUDIO)->AddVideo(QStringLiteral("/v.mp4"), 1000, 1, 1));
    EXPECT_FALSE(tl.Track(LAYER_VIDEO)->AddAudio(QStringLiteral("/a.m4a"), 1000));
    EXPECT_FALSE(tl.Track(LAYER_VIDEO)->AddText(SUBTITLE_VALUES{}));
    EXPECT_FALSE(tl.Track(LAYER_SUBTITLE)->AddPicture(QStringLiteral("/p.png"), 1, 1));
    EXPECT_FALSE(tl.Track(LAYER_VIDEO)->Place(std::make_unique<CZhuanChangMaterial>(MATERIAL_FADE, QString())));
    EXPECT_EQ(tl.GetDuration(), 0);
    EXPECT_EQ(tl.History().Count(), 0);

    EXPECT_TRUE(tl.Track(LAYER_TRANSITION)->Place(std::make_unique<CZhuanChangMaterial>(MATERIAL_FADE, QString())));
    // Neither call gives a length, so these are the defaults: 2000 ms for the transition and 5000
    // ms for the picture. Both sit at 0 since blocks on different layers don't push each other.
    EXPECT_EQ(Blocks(tl.Track(LAYER_TRANSITION)), (std::vector<std::pair<int, int>>{{0, 2000}}));
    EXPECT_TRUE(tl.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/p.png"), 640, 480));
    EXPECT_EQ(Blocks(tl.Track(LAYER_VIDEO)), (std::vector<std::pair<int, int>>{{0, 5000}}));
}

// Subtitles are appended in the order they are added, 5000 ms each, so the fourth one starts at 3
// x 5000 = 15000.
TEST(TimelineTrackTest, SubtitlesGoBehindTheLastWhateverTheDropPoint)
{
    TestTimeline tl;
    CLayerTrack* s = tl.Track(LAYER_SUBTITLE);
    SUBTITLE_VALUES v;
    for (int drop : {9000, 0, 400}) {
        tl.SetDropTime(drop);
        v.text = QString::number(drop);
        ASSERT_TRUE(s->AddText(v));
    }
    EXPECT_EQ(Blocks(s), (std::vector<std::pair<int, int>>{{0, 5000}, {5000, 5000}, {10000, 5000}}));
    tl.dialogValues.text = QStringLiteral("from the dialog");
    ASSERT_TRUE(s->AddSubtitle());
    EXPECT_EQ(static_cast<CTextMaterial*>(s->Selected())->m_strText, QStringLiteral("from the dialog"));
    EXPECT_EQ(s->Selected()->m_nStart, 15000);
    tl.dialogAnswer = false;
    EXPECT_FALSE(s->AddSubtitle());
    EXPECT_EQ(s->Materials().size(), 4u);

    // Editing: OK writes the values as one step; cancel keeps the block as it was.
    const std::string before = Serialise(tl);
    const int records = tl.History().Count();
    // The dialog still answers cancel here, and the subtitle added last is still the selected one,
    // which is the block EditSubtitle works on.
    EXPECT_FALSE(s->EditSubtitle());
    EXPECT_EQ(tl.History().Count(), records);
    tl.dialogAnswer = true;
    tl.dialogValues.text = QStringLiteral("edited");
    ASSERT_TRUE(s->EditSubtitle());
    EXPECT_EQ(tl.History().Count(), records + 1);
    ASSERT_TRUE(tl.History().Undo());
    EXPECT_EQ(Serialise(tl), before);
}

// The range is clipped to the selected block, and what follows closes up by the time actually
// removed. A cut that would leave a rest under 100 ms is refused outright.
TEST(TimelineTrackTest, CutRangeCases)
{
    // One 4000 ms video at 1000 (file 0..4000) followed by a picture at 6000.
    struct Case {
        const char* what;
        int from, to;
        bool answer;
        bool result;
        // Value of `from` after the call. A successful cut moves it up to the block's start if it
        // lay before it, as 800 becomes 1000; a refused cut leaves it alone.
        int cursor;
        std::string video;  // the video layer afterwards
    };
    // The back row asks for 4000..5600 but the block ends at 5000, so 1000 ms go and the picture
    // moves from 6000 to 5000. The middle row removes 500 ms: the second part starts at 2000 and
    // plays the file from 1500, and the picture moves to 5500.
    const Case cases[] = {
        {"whole block, agreed", 1000, 5000, true, true, 1000, "L0: 2@2000+5000\n"},
        {"whole block, declined", 500, 5200, false, false, 500, "L0: 0@1000+4000[0>4000] 2@6000+5000\n"},
        {"front", 800, 2000, true, true, 1000, "L0: 0@1000+3000[1000>3000] 2@5000+5000\n"},
        {"front leaving less than 100 ms", 1000, 4950, true, false, 1000,
         "L0: 0@1000+4000[0>4000] 2@6000+5000\n"},
        {"middle", 2000, 2500, true, true, 2000, "L0: 0@1000+1000[0>1000] 0@2000+2500[1500>2500] 2@5500+5000\n"},
        {"back", 4000, 5600, true, true, 4000, "L0: 0@1000+3000[0>3000] 2@5000+5000\n"},
        {"back leaving less than 100 ms", 1050, 5000, true, false, 1050, "L0: 0@1000+4000[0>4000] 2@6000+5000\n"},
        {"range that misses", 5100, 5900, true, false, 5100, "L0: 0@1000+4000[0>4000] 2@6000+5000\n"},
    };
    for (const Case& c : cases) {
        TestTimeline tl;
        PlaceVideo(tl, 1000, 4000);
        tl.SetDropTime(6000);
        ASSERT_TRUE(tl.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/p.png"), 1, 1));
        const std::string before = Serialise(tl);
        const int records = tl.History().Count();
        // Adding the picture selected the picture, while CutRange works on the selected block, so
        // the video has to be selected again.
        tl.Track(LAYER_VIDEO)->Select(At(tl.Track(LAYER_VIDEO), 1000));
        tl.deleteAnswer = c.answer;
        int from = c.from;
        EXPECT_EQ(tl.Track(LAYER_VIDEO)->CutRange(&from, c.to), c.result) << c.what;
        EXPECT_EQ(from, c.cursor) << c.what;
        const std::string after = Serialise(tl);
        EXPECT_EQ(after.substr(0, after.find('\n') + 1), c.video) << c.what;
        // However many steps the cut took, undoing them all gives the timeline back, and redoing
        // them gives the cut again.
        int steps = 0;
        // Undoing does not shrink Count, so the cursor is what ends the loop before the setup
        // steps are undone too. A refused cut recorded nothing, and the loop then does not run at
        // all.
        while (tl.History().Count() > records && tl.History().Cursor() > records && tl.History().Undo())
            ++steps;
        EXPECT_EQ(Serialise(tl), before) << c.what;
        for (int i = 0; i < steps; ++i)
            ASSERT_TRUE(tl.History().Redo());
        EXPECT_EQ(Serialise(tl), after) << c.what;
    }
    TestTimeline none;
    int from = 0;
    EXPECT_FALSE(none.Track(LAYER_VIDEO)->CutRange(&from, 100)) << "no selection";
}

// An edge stops at the nearest of three limits: the end of the file material, the neighbouring
// block, and a minimum length of 100 ms. The opposite edge stays where it is.
TEST(TimelineTrackTest, EdgeDragsStopAtLimits)
{
    TestTimeline tl;
    tl.Ruler().SetZoom(4);  // 10 px per 100 ms, time 0 at x = 186
    const auto x = [&](int ms) { return tl.Ruler().XAtTime(ms); };
    // Video: file of 6000 ms, playing 2000..4000 of it at 3000; the neighbours end at 500 and
    // start at 8000.
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    auto video = std::make_unique<CVideoMaterial>(QStringLiteral("/v/clip.mp4"), 6000);
    // After both trims the block plays 2000..4000 of its file, so it can still grow by 2000 ms at
    // either end.
    video->TrimFront(2000);
    video->TrimBack(2000);
    video->m_nStart = 3000;
    auto* v = static_cast<CAVMaterial*>(t->Attach(std::move(video)));
    Lay(tl, {{0, 500}, {8000, 500}});
    // Lay cleared the selection, and the edge calls act on the selected block.
    t->Select(v);
    const int records = tl.History().Count();

    struct Case {
        const char* what;
        bool left;
        int toMs;
        std::string expect;
    };
    // The rows run on one block, each starting from the result of the row before. The left edge
    // has 2000 ms of file in front, so it stops at 3000 - 2000 = 1000. The right edge then stops
    // at 1000 + 6000 = 7000, and the left edge can go no further than 7000 - 100 = 6900.
    const Case cases[] = {
        {"left edge stops at the file's start before the neighbour", true, 200, "0@1000+4000[0>4000]"},
        {"right edge stops at the file's end before the neighbour", false, 7800, "0@1000+6000[0>6000]"},
        {"left edge never leaves less than 100 ms", true, 7500, "0@6900+100[5900>100]"},
        {"right edge never past the file's end", false, 9000, "0@6900+100[5900>100]"},
        {"right edge back to the minimum", false, 0, "0@6900+100[5900>100]"},
    };
    // One BeginDrag covers all rows, right edge included. History is written at EndDrag by
    // comparison with the state at this point, hence the single record and an undo straight back
    // to 3000+2000.
    t->BeginDrag(TRACK_LEFT_EDGE, x(3000));
    for (const Case& c : cases) {
        c.left ? t->SetLeftEdge(x(c.toMs)) : t->SetRightEdge(x(c.toMs));
        const std::string s = Serialise(tl);
        EXPECT_NE(s.find(c.expect), std::string::npos) << c.what << "\n" << s;
    }
    t->EndDrag();
    EXPECT_EQ(tl.History().Count(), records + 1) << "a drag is one step";
    ASSERT_TRUE(tl.History().Undo());
    EXPECT_NE(Serialise(tl).find("0@3000+2000[2000>2000]"), std::string::npos);

    // A picture's edges: 100 ms minimum, bounded by its neighbours, no file limit.
    TestTimeline pl;
    pl.Ruler().SetZoom(4);
    Lay(pl, {{0, 1000}, {2000, 1000}, {5000, 1000}});
    CLayerTrack* p = pl.Track(LAYER_VIDEO);
    p->Select(At(p, 2000));
    p->BeginDrag(TRACK_RIGHT_EDGE, 0);
    p->SetRightEdge(pl.Ruler().XAtTime(9000));
    // The right edge stops where the next block starts, 5000, giving 3000 ms. The left edge then
    // stops at the previous block's end, 1000, and with the right edge still at 5000 the length is
    // 4000.
    EXPECT_EQ(Blocks(p)[1], std::make_pair(2000, 3000));
    p->SetLeftEdge(pl.Ruler().XAtTime(-500));
    EXPECT_EQ(Blocks(p)[1], std::make_pair(1000, 4000));
    p->EndDrag();
    // Clicking without moving records nothing.
    const int count = pl.History().Count();
    // Pressed and moved to the same x, so the distance is 0 and EndDrag finds no change.
    p->BeginDrag(TRACK_MOVE, 500);
    p->MoveStep(500);
    p->EndDrag();
    EXPECT_EQ(pl.History().Count(), count);
}

// A move keeps the block's length and its order on the layer; dragging past a neighbour stops at
// it instead of jumping over or pushing.
TEST(TimelineTrackTest, MoveStaysBetweenNeighbours)
{
    TestTimeline tl;
    tl.Ruler().SetZoom(3);  // 500 ms per 10 px
    Lay(tl, {{0, 1000}, {2000, 1000}, {5000, 1000}});
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    t->Select(At(t, 2000));
    CMaterial* m = t->Selected();
    t->BeginDrag(TRACK_MOVE, 400);
    // MoveStep takes the mouse x, not a distance: 410 is 10 px right of the press at 400, which is
    // 500 ms at this zoom.
    t->MoveStep(410);  // +500
    EXPECT_EQ(m->m_nStart, 2500);
    t->MoveStep(500);  // +4500, stops at the next block
    // The block is 1000 ms long and the next starts at 5000, so 4000 is the latest start.
    EXPECT_EQ(m->m_nStart, 4000);
    t->MoveStep(-100);  // far left, stops at the previous block's end
    EXPECT_EQ(m->m_nStart, 1000);
    t->EndDrag();
    EXPECT_EQ(Blocks(t), (std::vector<std::pair<int, int>>{{0, 1000}, {1000, 1000}, {5000, 1000}}));
    EXPECT_EQ(t->Selected(), m);
    ASSERT_TRUE(tl.History().Undo());
    EXPECT_EQ(At(t, 2000), m);
}

// A layer holds one block per start time. A forced move onto a taken start therefore shifts the
// block by the few ms needed, and its played part changes by the same amount so that its end stays
// in place.
TEST(TimelineTrackTest, TakenStartKeyMovesTheBlockAndItsSegment)
{
    TestTimeline tl;
    PlaceVideo(tl, 0, 1000, "/v/a.mp4");
    CAVMaterial* b = PlaceVideo(tl, 3000, 5000, "/v/b.mp4");
    b->TrimFront(1000);  // plays 1000..5000 of its file
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    // Forced onto a's key: one ms earlier is below 0, so the block starts at 1 with its end kept.
    t->MoveBy(b, -3000, true);
    // The end stays at 3000 - 3000 + 4000 = 4000. Starting at 1 costs one ms, so the duration is
    // 3999 and the file is played from 1001.
    EXPECT_EQ(b->m_nStart, 1);
    EXPECT_EQ(b->m_nDuration, 3999);
    EXPECT_EQ(b->m_segments, (std::map<int, int>{{1001, 3999}}));
    // One earlier than a taken key: the played part grows at its front by as much, or at its
    // back when the file has nothing before it.
    TestTimeline tl2;
    PlaceVideo(tl2, 3000, 500, "/v/d.mp4");
    CAVMaterial* c = PlaceVideo(tl2, 5000, 4000, "/v/c.mp4");
    c->TrimFront(2000);
    tl2.Track(LAYER_VIDEO)->MoveBy(c, -2000, true);
    // The target 3000 belongs to the first block, so 2999 is taken. The file has 2000 ms in front,
    // so the segment starts one ms earlier: 1999 for 2001.
    EXPECT_EQ(c->m_nStart, 2999);
    EXPECT_EQ(c->m_segments, (std::map<int, int>{{1999, 2001}}));
    EXPECT_EQ(c->m_nDuration, 2001);
    CAVMaterial* e = PlaceVideo(tl2, 20000, 3000, "/v/e.mp4");
    e->TrimBack(500);
    tl2.Track(LAYER_VIDEO)->MoveBy(e, 3000 - 20000, true);
    // Both 3000 and 2999 are taken now, so the block ends up at 2998. Its file part begins at 0
    // and can't grow in front; the 2 ms come from the 500 trimmed off the back, making 2502.
    EXPECT_EQ(e->m_nStart, 2998);
    EXPECT_EQ(e->m_segments, (std::map<int, int>{{0, 2502}}));
    EXPECT_EQ(Serialise(tl2).find("!"), std::string::npos) << Serialise(tl2);
    EXPECT_EQ(Serialise(tl).find("!"), std::string::npos) << Serialise(tl);
}

// A file whose length is not known yet, given as -1 or 0, can't be placed. The drop is parked with
// DeferDrop and carried out, or discarded, when OnMaterialDuration reports that path.
TEST(TimelineTrackTest, DropBeforeTheDurationIsKnownWaits)
{
    TestTimeline tl;
    tl.SetDropTime(1200);
    EXPECT_FALSE(tl.Track(LAYER_VIDEO)->AddVideo(QStringLiteral("/v/new.mp4"), -1, 320, 240));
    EXPECT_FALSE(tl.Track(LAYER_AUDIO)->AddAudio(QStringLiteral("/a/new.m4a"), 0));
    EXPECT_TRUE(tl.Track(LAYER_VIDEO)->Materials().empty());
    tl.DeferDrop(LAYER_VIDEO, MATERIAL_VIDEO, QStringLiteral("/v/new.mp4"), 320, 240, 1200);
    tl.DeferDrop(LAYER_AUDIO, MATERIAL_AUDIO, QStringLiteral("/a/new.m4a"), 0, 0, 300);
    // A parked drop keeps its own time: the video must land at 1200 although the current drop time
    // has changed since.
    tl.SetDropTime(9999);
    // The result is the number of parked drops placed, so an unknown path gives 0 and leaves the
    // waiting ones alone.
    EXPECT_EQ(tl.OnMaterialDuration(QStringLiteral("/v/other.mp4"), 5000), 0);
    EXPECT_EQ(tl.OnMaterialDuration(QStringLiteral("/v/new.mp4"), 2500), 1);
    EXPECT_EQ(Blocks(tl.Track(LAYER_VIDEO)), (std::vector<std::pair<int, int>>{{1200, 2500}}));
    EXPECT_EQ(tl.Track(LAYER_VIDEO)->Selected()->m_nWidth, 320);
    EXPECT_EQ(tl.OnMaterialDuration(QStringLiteral("/a/new.m4a"), -1), 0) << "an unreadable file is dropped";
    EXPECT_EQ(tl.PendingDrops(), 0);
    EXPECT_TRUE(tl.Track(LAYER_AUDIO)->Materials().empty());
}

namespace {

// Number of CountedPicture objects alive, which shows when the layer or the history really frees a
// material.
int g_liveCounted = 0;
class CountedPicture : public CPicMaterial {
public:
    CountedPicture() : CPicMaterial(QStringLiteral("/counted.png")) { ++g_liveCounted; }
    ~CountedPicture() override { --g_liveCounted; }
};

}  // namespace

// Runs a chain of edits of different kinds, notes the timeline after each, then walks the history
// back to the empty timeline and forward again, comparing at each stop.
TEST(TimelineHistoryTest, EveryEditUndoneAndRedoneGivesTheSameTimeline)
{
    TestTimeline tl;
    tl.Ruler().SetZoom(4);
    CLayerTrack* v = tl.Track(LAYER_VIDEO);
    // states[i] is the timeline after i edits, so the history cursor must equal the index of the
    // newest entry.
    std::vector<std::string> states{Serialise(tl)};
    const auto step = [&](const char* what) {
        states.push_back(Serialise(tl));
        EXPECT_EQ(tl.History().Cursor(), int(states.size()) - 1) << what << ": one step per edit";
    };
    CAVMaterial* a = PlaceVideo(tl, 0, 4000, "/v/a.mp4");
    step("drop a");
    PlaceVideo(tl, 4000, 3000, "/v/b.mp4");
    step("drop b");
    PlaceVideo(tl, 1000, 2000, "/v/c.mp4");  // behind a, pushes b
    step("drop c with a push");
    ASSERT_TRUE(tl.Track(LAYER_AUDIO)->AddAudio(QStringLiteral("/a/m.m4a"), 9000));
    step("audio");
    ASSERT_TRUE(tl.Track(LAYER_SUBTITLE)->AddText(SUBTITLE_VALUES{}));
    step("subtitle");
    v->Select(a);
    v->BeginDrag(TRACK_RIGHT_EDGE, 0);
    v->SetRightEdge(tl.Ruler().XAtTime(2500));
    v->EndDrag();
    step("right edge");
    // This is b: c landed at 4000 behind a and, being 2000 ms long, pushed b from 4000 to 6000.
    v->Select(At(v, 6000));
    v->BeginDrag(TRACK_MOVE, 0);
    v->MoveStep(30);
    v->EndDrag();
    step("move");
    v->Select(At(v, 4000));
    v->TrimEndBy(v->Selected(), 500);
    step("trim end");
    v->Select(At(v, 4000));
    // A cut length of 0 removes nothing; the block is just divided at 4500, and the second part is
    // the one deleted next.
    v->SplitRange(v->Selected(), 4500, 0);
    step("split");
    v->Select(At(v, 4500));
    ASSERT_TRUE(v->DeleteSelected());
    step("delete");

    // The last state is the current one, so the first undo must give the one before it, hence size
    // - 2.
    for (int i = int(states.size()) - 2; i >= 0; --i) {
        ASSERT_TRUE(tl.History().Undo());
        EXPECT_EQ(Serialise(tl), states[std::size_t(i)]) << "undo to state " << i;
    }
    EXPECT_FALSE(tl.History().Undo()) << "cursor at 0";
    EXPECT_EQ(Serialise(tl), states[0]);
    for (std::size_t i = 1; i < states.size(); ++i) {
        ASSERT_TRUE(tl.History().Redo());
        EXPECT_EQ(Serialise(tl), states[i]) << "redo to state " << i;
    }
    EXPECT_FALSE(tl.History().Redo()) << "cursor at the end";
    EXPECT_EQ(Serialise(tl), states.back());
}

TEST(TimelineHistoryTest, UndoFindsBlocksByIdentityAfterAPush)
{
    // A block moved by hand, then pushed aside by a drop: undoing both must put it back once,
    // never leave a second entry of it behind.
    TestTimeline tl;
    tl.Ruler().SetZoom(4);
    Lay(tl, {{0, 1000}});
    CAVMaterial* b = PlaceVideo(tl, 1000, 1000, "/v/b.mp4");
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    t->BeginDrag(TRACK_MOVE, 0);
    t->MoveStep(100);  // 1000 -> 2000
    t->EndDrag();
    ASSERT_EQ(b->m_nStart, 2000);
    PlaceVideo(tl, 1500, 1000, "/v/d.mp4");  // lands at 1500 and pushes b to 2500
    ASSERT_EQ(b->m_nStart, 2500);
    ASSERT_TRUE(tl.History().Undo());
    ASSERT_TRUE(tl.History().Undo());
    // A block listed under two keys would not show as a duplicate key, so the pointers themselves
    // are collected and a repeated insert fails the test.
    std::set<const CMaterial*> seen;
    for (const auto& [key, m] : t->Materials())
        EXPECT_TRUE(seen.insert(m.get()).second) << "a block is on the layer twice";
    EXPECT_EQ(Blocks(t), (std::vector<std::pair<int, int>>{{0, 1000}, {1000, 1000}}));
    EXPECT_EQ(At(t, 1000), b);
}

TEST(TimelineHistoryTest, SplitUndoAndRedoUseTheSameSecondPart)
{
    TestTimeline tl;
    CAVMaterial* v = PlaceVideo(tl, 0, 4000);
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    // Takes 500 ms out from 1000 on. The second part stays at 1500 and plays the file from 1500,
    // so a gap remains; CutRange is the one that closes it.
    t->SplitRange(v, 1000, 500);
    CMaterial* second = At(t, 1500);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(static_cast<CAVMaterial*>(second)->m_segments, (std::map<int, int>{{1500, 2500}}));
    ASSERT_TRUE(tl.History().Undo());
    EXPECT_EQ(Blocks(t), (std::vector<std::pair<int, int>>{{0, 4000}}));
    EXPECT_EQ(At(t, 0), v);
    ASSERT_TRUE(tl.History().Redo());
    // Redo has to bring back the very object made by the first split; an equal copy would fail
    // here.
    EXPECT_EQ(At(t, 1500), second);
    EXPECT_EQ(t->Selected(), second);
}

TEST(TimelineHistoryTest, CapAndRedoTail)
{
    // A history of its own, apart from the timeline's, so Count and Cursor reflect just the
    // records pushed below.
    CEditHistory h;
    TestTimeline tl;
    CLayerTrack* t = tl.Track(LAYER_VIDEO);
    // Modify records of one block, each a different duration.
    auto pic = std::make_unique<CPicMaterial>(QStringLiteral("/p.png"));
    pic->m_nStart = 0;
    CMaterial* m = t->Attach(std::move(pic));
    const auto modify = [&](int duration) {
        // The copy is taken before the change, since the record needs the old state and an
        // unchanged block is recognised by comparing the two.
        auto before = m->Clone();
        m->m_nDuration = duration;
        return h.PushModify(t, m, std::move(before));
    };
    for (int i = 1; i <= CEditHistory::kMaxRecords; ++i)
        ASSERT_EQ(modify(i), 1);
    // The list is full, so the oldest record gives way: the count stays at 1000 and the cursor at
    // the end.
    EXPECT_EQ(modify(1001), 1);
    EXPECT_EQ(h.Count(), 1000);
    EXPECT_EQ(h.Cursor(), 1000);
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(m->m_nDuration, 1000) << "undo undoes the newest record";

    // Full list with some records undone: the tail goes, no undo step is lost.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(h.Undo());
    // Three undos in all, 1000 - 3 = 997. The next push drops those 3 undone records and adds one,
    // which gives 998 without touching the oldest.
    EXPECT_EQ(h.Cursor(), 997);
    EXPECT_EQ(modify(5000), 1);
    EXPECT_EQ(h.Count(), 998);
    EXPECT_EQ(h.Cursor(), 998);
    // Everything undone in a full list: a push leaves one record and cursor 1.
    while (h.Undo()) {
    }
    EXPECT_EQ(h.Cursor(), 0);
    // Undoing everything brings the duration back to 1, the state before the oldest record still
    // kept, so 7 is a real change. The push discards all undone records, which is also why the
    // last Redo finds nothing.
    EXPECT_EQ(modify(7), 1);
    EXPECT_EQ(h.Count(), 1);
    EXPECT_EQ(h.Cursor(), 1);
    EXPECT_EQ(modify(7), 0) << "an unchanged block records nothing";
    EXPECT_FALSE(h.Redo());
}

// Follows who owns a material: the layer while it is placed, the history while it is undone or
// deleted. Dropping the record frees it.
TEST(TimelineHistoryTest, PushAfterUndosFreesTheRedoMaterials)
{
    g_liveCounted = 0;
    {
        TestTimeline tl;
        CLayerTrack* t = tl.Track(LAYER_VIDEO);
        for (int i = 0; i < 3; ++i) {
            // The pictures are 5000 ms long, so drops 5000 ms apart touch without pushing.
            tl.SetDropTime(i * 5000);
            t->Place(std::make_unique<CountedPicture>());
        }
        EXPECT_EQ(g_liveCounted, 3);
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(tl.History().Undo());
        EXPECT_EQ(g_liveCounted, 3) << "undone adds are kept for redo";
        EXPECT_TRUE(t->Materials().empty());
        ASSERT_TRUE(t->AddPicture(QStringLiteral("/other.png"), 1, 1));
        EXPECT_EQ(g_liveCounted, 0) << "the discarded redo records free their materials";
        EXPECT_EQ(tl.History().Count(), 1);
        t->Place(std::make_unique<CountedPicture>());
        // The deleted picture now lives on in the history alone. The closing brace destroys the
        // timeline, and the count after it shows that this last owner frees it.
        ASSERT_TRUE(t->DeleteSelected());
    }
    EXPECT_EQ(g_liveCounted, 0) << "the history frees a deleted material with the timeline";
}
