// Every instance export's handle check in one table: a null handle, a freed one, and each
// task type the export does not serve; then the range refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EngineTestUtil.h"
#include "PlayerTestUtil.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;

// One bit per task type, at the position of the type's number, so that a row can join the types it
// serves with | and the test can ask for type t with 1u << t.
constexpr unsigned P = 1u << TARQUO_TASK_PLAY;
constexpr unsigned R = 1u << TARQUO_TASK_SCRNCAP;
constexpr unsigned C = 1u << TARQUO_TASK_CONVERT;

// One export under test: the name shown on failure, the mask of task types that accept the call,
// and the call itself with every argument but the instance filled in.
struct Row {
    const char* name;
    unsigned serves;
    std::function<int(TarquoInstance)> call;
};

// Builds the table. The variables the calls point at are static because the lambdas use them after
// this function has returned, and a static needs no capture. Rows share them, so no row may rely
// on what one holds.
std::vector<Row> Rows() {
    static int i;
    static void* v;
    static const char* s;
    static uint8_t* b;
    static MediaFrameInfo info;
    static TarquoFile file;
    static VideoFileParam param;
    // A made-up clip handle that is not null and belongs to no clip. It will do because the test
    // calls a row only with instances that must be refused, and the expected codes are about the
    // instance, not the clip. A row must not be run on a type it serves with this value.
    const auto f = reinterpret_cast<TarquoFile>(1);
    return {
        {"SetOutputFile", R | C, [](TarquoInstance h) { return Tarquo_SetOutputFile(h, "/tmp/x.mp4"); }},
        {"SetOutputType", R | C, [](TarquoInstance h) { return Tarquo_SetOutputType(h, 1); }},
        {"SetVideoFileParam", R | C, [](TarquoInstance h) { return Tarquo_SetVideoFileParam(h, &param); }},
        {"SetAudioEffect", P | R, [](TarquoInstance h) { return Tarquo_SetAudioEffect(h, 0); }},
        {"RegisterDataCallBack", R, [](TarquoInstance h) { return Tarquo_RegisterDataCallBack(h, nullptr, nullptr); }},
        {"SetPlayWnd", P, [](TarquoInstance h) { return Tarquo_SetPlayWnd(h, 0); }},
        {"SetDrawViewUseGdi", P, [](TarquoInstance h) { return Tarquo_SetDrawViewUseGdi(h, true); }},
        {"RegisterDrawCallBack", P, [](TarquoInstance h) { return Tarquo_RegisterDrawCallBack(h, nullptr, nullptr); }},
        {"AddVideoFile", P | C,
         [](TarquoInstance h) { return Tarquo_AddVideoFile(h, "/no/such.mp4", &file, true, false, true); }},
        {"RemoveVideoFile", P | C, [f](TarquoInstance h) { return Tarquo_RemoveVideoFile(h, f); }},
        {"RemoveAllVideoFile", P | C, [](TarquoInstance h) { return Tarquo_RemoveAllVideoFile(h); }},
        {"GetFileCount", P | C, [](TarquoInstance h) { return Tarquo_GetFileCount(h, &i); }},
        {"GetVideoFileTime", P | C, [f](TarquoInstance h) { return Tarquo_GetVideoFileTime(h, f, &i); }},
        {"SetVideoFileRange", P | C, [f](TarquoInstance h) { return Tarquo_SetVideoFileRange(h, f, 0, 0, 0); }},
        {"GetVideoFileResolution", P | C,
         [f](TarquoInstance h) { return Tarquo_GetVideoFileResolution(h, f, &i, &i); }},
        {"GetVideoFileFirstFrame", P,
         [f](TarquoInstance h) { return Tarquo_GetVideoFileFirstFrame(h, f, &info, &b, &i); }},
        {"EnableFileAudio", P | C, [f](TarquoInstance h) { return Tarquo_EnableFileAudio(h, f, true); }},
        {"GetCaps", P | C, [f](TarquoInstance h) { return Tarquo_GetCaps(h, &i, f); }},
        {"GetVideoFileByTime", P | C, [](TarquoInstance h) { return Tarquo_GetVideoFileByTime(h, 0, &file); }},
        {"GetVideoFileVideoFileNameByTime", P | C,
         [](TarquoInstance h) {
             char buf[8];
             return Tarquo_GetVideoFileVideoFileNameByTime(h, 0, buf, sizeof buf);
         }},
        {"SetVideoFileUsrParam", P | C, [f](TarquoInstance h) { return Tarquo_SetVideoFileUsrParam(h, f, &i); }},
        {"GetVideoFileUsrParam", P | C, [f](TarquoInstance h) { return Tarquo_GetVideoFileUsrParam(h, f, &v); }},
        {"SetVideoFileName", P | C, [f](TarquoInstance h) { return Tarquo_SetVideoFileName(h, f, "a", 1); }},
        {"GetVideoFileName", P | C, [f](TarquoInstance h) { return Tarquo_GetVideoFileName(h, f, &s, &i); }},
        {"EnablePlayBackgroundVoice", P, [](TarquoInstance h) { return Tarquo_EnablePlayBackgroundVoice(h, true); }},
        {"Run", P | R | C, [](TarquoInstance h) { return Tarquo_Run(h, nullptr, false, 0, false, false); }},
        {"Stop", P | R | C, [](TarquoInstance h) { return Tarquo_Stop(h); }},
        {"Pause", P | R | C, [](TarquoInstance h) { return Tarquo_Pause(h, false); }},
        {"Camera_Pause", P | R | C, [](TarquoInstance h) { return Tarquo_Camera_Pause(h, false); }},
        {"Refresh", P, [](TarquoInstance h) { return Tarquo_Refresh(h); }},
        {"SetSpeed", P, [](TarquoInstance h) { return Tarquo_SetSpeed(h, 5); }},
        {"SeekTime", P, [](TarquoInstance h) { return Tarquo_SeekTime(h, 0); }},
        {"GetTimes", P | C, [](TarquoInstance h) { return Tarquo_GetTimes(h, &i); }},
        {"GetCurTime", P | C, [](TarquoInstance h) { return Tarquo_GetCurTime(h, &i); }},
        {"SetVolume", P, [](TarquoInstance h) { return Tarquo_SetVolume(h, 50); }},
        {"GetVolume", P, [](TarquoInstance h) { return Tarquo_GetVolume(h, &i); }},
        {"SetSilence", P, [](TarquoInstance h) { return Tarquo_SetSilence(h, false); }},
        {"GetVideoFileSize", P | C, [](TarquoInstance h) { return Tarquo_GetVideoFileSize(h, &i, &i, -1); }},
        {"SetRotateAngle", P | C, [](TarquoInstance h) { return Tarquo_SetRotateAngle(h, 0, 0); }},
        {"SetVideoEffect", P, [](TarquoInstance h) { return Tarquo_SetVideoEffect(h, 0); }},
        {"SetDisplayRegion", P, [](TarquoInstance h) { return Tarquo_SetDisplayRegion(h, 0, 0, 0, 0); }},
        {"SetBrightness", P, [](TarquoInstance h) { return Tarquo_SetBrightness(h, 0); }},
        {"SetContrast", P, [](TarquoInstance h) { return Tarquo_SetContrast(h, 0); }},
        {"SetSaturation", P, [](TarquoInstance h) { return Tarquo_SetSaturation(h, 0); }},
        {"SetMirror", P, [](TarquoInstance h) { return Tarquo_SetMirror(h, false); }},
        {"EnableMarking", P | C, [](TarquoInstance h) { return Tarquo_EnableMarking(h, false); }},
        {"RegisterSizeChgCallBack", P | C,
         [](TarquoInstance h) { return Tarquo_RegisterSizeChgCallBack(h, nullptr, nullptr); }},
        {"RegisterPlayEndCallBack", P | R | C,
         [](TarquoInstance h) { return Tarquo_RegisterPlayEndCallBack(h, nullptr, nullptr, nullptr); }},
        {"RegisterMarkingCallBack", P | C,
         [](TarquoInstance h) { return Tarquo_RegisterMarkingCallBack(h, nullptr, nullptr); }},
        {"RegisterFileRefCallBack", P | C,
         [](TarquoInstance h) { return Tarquo_RegisterFileRefCallBack(h, nullptr, nullptr); }},
        {"CapPicture", P, [](TarquoInstance h) { return Tarquo_CapPicture(h, &info, &b, &i, -1); }},
    };
}

// Holds one live instance of each task type and one handle that has already been freed, ready for
// both tests.
class ExportArguments : public EngineFixture {
protected:
    // The base SetUp comes first because it sets the state folder that the library's log goes to;
    // Init then has to succeed before instances can be asked for.
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
        // The index is the task type itself, which is what lets the tests write
        // inst_[TARQUO_TASK_PLAY].
        for (int t = 0; t < 3; ++t) ASSERT_EQ(Tarquo_GetNewInstance(t, &inst_[t]), 0);
        // Made and freed after the three live instances, and nothing is created later in SetUp.
        // Freed any earlier, its value might be handed out again to one of them, and the checks
        // for a freed handle would then reach a live instance.
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &freed_), 0);
        ASSERT_EQ(Tarquo_FreeInstance(freed_), 0);
    }
    // Instances go before the base class finishes the library. If SetUp stopped halfway, the
    // remaining entries are still null, which Tarquo_FreeInstance answers with an error code.
    void TearDown() override {
        for (TarquoInstance h : inst_) Tarquo_FreeInstance(h);
        EngineFixture::TearDown();
    }
    TarquoInstance inst_[3] = {};
    TarquoInstance freed_ = nullptr;
};

// Runs each row against the null handle, the freed handle and the live instances of types outside
// its mask. Types inside the mask are skipped, since success there would depend on real clips and
// windows.
TEST_F(ExportArguments, HandleChecksOfEveryInstanceExport) {
    const auto rows = Rows();
    // A new export that takes an instance needs a row above and a higher number here.
    EXPECT_EQ(rows.size(), 51u) << "every export that takes an instance, besides FreeInstance";
    for (const Row& r : rows) {
        // The two bad handles have different codes: null is a bad parameter, while a handle that
        // was once valid is not found.
        EXPECT_EQ(r.call(nullptr), TARQUO_ERR_PARAM) << r.name << ": null handle";
        EXPECT_EQ(r.call(freed_), TARQUO_ERR_NOT_FOUND) << r.name << ": freed handle";
        // For example, SetPlayWnd serves P alone, so the recorder and converter instances must
        // both refuse it; Run serves all three types and gets no call here.
        for (int t = 0; t < 3; ++t)
            if (!(r.serves & (1u << t))) {
                EXPECT_EQ(r.call(inst_[t]), TARQUO_ERR_UNSUPPORTED) << r.name << ": type " << t;
            }
    }
    // FreeInstance stays out of the table because it answers null with the not-found code, where
    // the rows expect the parameter code.
    EXPECT_EQ(Tarquo_FreeInstance(nullptr), TARQUO_ERR_NOT_FOUND);
    EXPECT_EQ(Tarquo_FreeInstance(freed_), TARQUO_ERR_NOT_FOUND);
}

TEST_F(ExportArguments, RangeRefusals) {
    TarquoInstance player = inst_[TARQUO_TASK_PLAY];
    TarquoFile f = nullptr;
    // A real clip is needed so that the refusals below come from the times: 5000 and 9000 lie past
    // its end, and 2000 to 1000 runs backwards.
    ASSERT_EQ(Tarquo_AddVideoFile(player, Blank(3000, 32, 32).c_str(), &f, true, false, true), 0);
    // Both records keep their defaults apart from the rate, which leaves the rate as the reason
    // for refusal.
    VideoFileParam rate0;
    rate0.frameRate = 0;
    VideoFileParam rate61;
    rate61.frameRate = 61;
    // The level is passed by address and its value on entry counts, so a negative one must be
    // refused.
    int negative = -1;
    // The calls run in order while the array is being filled, and the results are compared
    // afterwards. GetVideoFileByTime is given f as its output, so the rows that need the clip's
    // handle stand before it.
    struct Case {
        const char* what;
        int got;
    } cases[] = {
        {"volume 101", Tarquo_SetVolume(player, 101)},
        {"volume -1", Tarquo_SetVolume(player, -1)},
        {"range start after end", Tarquo_SetVideoFileRange(player, f, 2000, 1000, 0)},
        {"range start beyond the clip", Tarquo_SetVideoFileRange(player, f, 5000, 0, 0)},
        {"recorder rate 0", Tarquo_SetVideoFileParam(inst_[TARQUO_TASK_SCRNCAP], &rate0)},
        {"recorder rate 61", Tarquo_SetVideoFileParam(inst_[TARQUO_TASK_SCRNCAP], &rate61)},
        {"no parameter record", Tarquo_SetVideoFileParam(inst_[TARQUO_TASK_CONVERT], nullptr)},
        {"no clip at that time", Tarquo_GetVideoFileByTime(player, 9000, &f)},
        {"negative level on entry", Tarquo_GetSoundVolume(&negative)},
        {"picture kind 2", Tarquo_CvtToPicture(nullptr, nullptr, 0, 2, nullptr, nullptr, -1, -1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, TARQUO_ERR_PARAM) << c.what;
    // Picture values out of range are ignored without an error.
    EXPECT_EQ(Tarquo_SetBrightness(player, 150), 0);
}

}  // namespace
