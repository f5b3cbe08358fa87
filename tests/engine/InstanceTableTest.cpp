/*
 * Checks how instance handles are issued, looked up by task mask, freed and destroyed, partly
 * through the exported calls and partly on the table itself, and then pins record layouts and the
 * library's exported names. The table is one object per process, reached through Get(), so a test
 * that takes the library down has to keep the fixture's initialised_ count in step. Lifetime tests
 * enter small Probe objects with Add and learn from their destructors when, and on which thread,
 * an instance goes. Those probes carry the play task type without being players, so nothing may
 * cast them through As. The exit test runs in a forked child, because it has to end a process to
 * see its result.
 */
#include "InstanceTable.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "ClipCtrl.h"
#include "ConvertTask.h"
#include "EngineTestUtil.h"

using enginetest::EngineFixture;

class InstanceTableTest : public EngineFixture {};

TEST_F(InstanceTableTest, NewInstanceBeforeInitIsRefusedAndLogsToStderrOnly) {
    // The handle starts as a made-up non-null value, which is only compared, so that an out
    // parameter set to null on refusal would also fail the test.
    TarquoInstance h = reinterpret_cast<TarquoInstance>(0x1234);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &h), TARQUO_ERR_NOT_READY);
    // The comparison is exact, so any further output on stderr fails it as well. The line ends in
    // a bare newline here, while the message looked for in the log file ends in CR LF.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Tarquo]:Debug-GetNewInstance error with not init.\n");
    EXPECT_EQ(h, reinterpret_cast<TarquoInstance>(0x1234)) << "out must stay untouched";
    EXPECT_FALSE(std::filesystem::exists(stateDir_ / "Log" / "Tarquo.log"));
}

TEST_F(InstanceTableTest, InvalidTaskTypeIsRefusedAndLogged) {
    Init();
    for (int type : {3, -1, 100}) {
        // A fresh null handle in each round shows a write made for any one of the refused types.
        TarquoInstance h = nullptr;
        EXPECT_EQ(Tarquo_GetNewInstance(type, &h), TARQUO_ERR_UNSUPPORTED);
        EXPECT_EQ(h, nullptr);
    }
    // Only the message for type 3 is looked for; the other two types are checked by their return
    // code alone.
    EXPECT_NE(LogText().find("[Tarquo]:Error-GetNewInstance error with invalid task type(3).\r\n"), std::string::npos);
}

TEST_F(InstanceTableTest, LookupAnswers) {
    Init();
    TarquoInstance player = nullptr, recorder = nullptr, converter = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player), 0);
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &recorder), 0);
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &converter), 0);
    // A set drops duplicates, so a size of 3 means that the three handles differ.
    EXPECT_EQ(std::set<TarquoInstance>({player, recorder, converter}).size(), 3u);

    // The stale value is kept after the free for the cases below. No instance is created after it
    // in this test, so its value cannot have been issued again by then.
    TarquoInstance freed = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &freed), 0);
    ASSERT_EQ(Tarquo_FreeInstance(freed), 0);

    auto& table = InstanceTable::Get();
    // An unknown or freed handle gives NOT_FOUND, while a live one whose task is outside the mask
    // gives UNSUPPORTED. Callers can thus tell a dead handle from one of the wrong kind.
    struct Case { const char* what; TarquoInstance h; unsigned mask; int expected; };
    const Case cases[] = {
        {"null", nullptr, kAnyTask, TARQUO_ERR_PARAM},
        {"never issued", reinterpret_cast<TarquoInstance>(0xdeadbeef), kAnyTask, TARQUO_ERR_NOT_FOUND},
        {"freed", freed, kAnyTask, TARQUO_ERR_NOT_FOUND},
        {"player as player", player, kPlayOnly, TARQUO_OK},
        {"recorder as player", recorder, kPlayOnly, TARQUO_ERR_UNSUPPORTED},
        {"converter as player or converter", converter, kPlayOrConverter, TARQUO_OK},
        {"player as recorder", player, kRecorderOnly, TARQUO_ERR_UNSUPPORTED},
        {"recorder as recorder or converter", recorder, kRecorderOrConverter, TARQUO_OK},
    };
    for (const Case& c : cases) {
        InstanceEntry e;
        EXPECT_EQ(table.Lookup(c.h, c.mask, e), c.expected) << c.what;
        // Declared after the entry and inside the loop, so each round gives the lock back first
        // and then the entry, before the next lookup starts.
        std::unique_lock<std::mutex> lock;
        EXPECT_EQ(table.LookupLocked(c.h, c.mask, e, lock), c.expected) << c.what << " (locked)";
        // The lock comes back held only on success; a refused lookup must leave the caller with
        // nothing to unlock.
        EXPECT_EQ(lock.owns_lock(), c.expected == TARQUO_OK) << c.what;
    }

    // PlayerOf answers from the entry's task: a player entry gives its own object, a converter
    // gives the player inside it, and a recorder has none and is refused.
    InstanceEntry e;
    CClipCtrl* p = nullptr;
    ASSERT_EQ(table.Lookup(player, kAnyTask, e), 0);
    EXPECT_EQ(InstanceTable::PlayerOf(e, p), 0);
    EXPECT_EQ(p, e.As<CClipCtrl>());
    ASSERT_EQ(table.Lookup(converter, kAnyTask, e), 0);
    EXPECT_EQ(InstanceTable::PlayerOf(e, p), 0);
    EXPECT_EQ(p, e.As<CConvertTask>()->GetPlayer());
    ASSERT_EQ(table.Lookup(recorder, kAnyTask, e), 0);
    EXPECT_EQ(InstanceTable::PlayerOf(e, p), TARQUO_ERR_UNSUPPORTED);

    // Freeing null answers NOT_FOUND, unlike a lookup of null, which answers PARAM.
    EXPECT_EQ(Tarquo_FreeInstance(nullptr), TARQUO_ERR_NOT_FOUND);
    EXPECT_EQ(Tarquo_FreeInstance(freed), TARQUO_ERR_NOT_FOUND);
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, nullptr), TARQUO_ERR_PARAM);
}

// Init is counted. Two Init calls make 2, the first fini leaves 1 and keeps both instances, and
// the second reaches 0 and frees them.
TEST_F(InstanceTableTest, InitCountingAndFreeAll) {
    Init();
    Init();
    TarquoInstance a = nullptr, b = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &a), 0);
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &b), 0);
    InstanceEntry e;
    ASSERT_EQ(Tarquo_FiniLib(), 0);
    // The test made this fini call itself, so the fixture's count is lowered by hand to match. The
    // unmatched call further down has no Init to pair with and leaves the count alone.
    --initialised_;
    EXPECT_EQ(InstanceTable::Get().Lookup(a, kAnyTask, e), 0) << "a nested fini keeps the instances";
    EXPECT_EQ(InstanceTable::Get().Lookup(b, kAnyTask, e), 0);
    ASSERT_EQ(Tarquo_FiniLib(), 0);
    --initialised_;
    EXPECT_EQ(InstanceTable::Get().Lookup(a, kAnyTask, e), TARQUO_ERR_NOT_FOUND) << "the last fini frees them";
    EXPECT_EQ(InstanceTable::Get().Lookup(b, kAnyTask, e), TARQUO_ERR_NOT_FOUND);
    EXPECT_EQ(Tarquo_FiniLib(), 0);  // unmatched: nothing happens
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &a), TARQUO_ERR_NOT_READY);
    // Also shows that the unmatched fini left no debt: a count that had dropped to -1 would only
    // be back at 0 after this Init.
    Init();
    EXPECT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &a), 0) << "the library starts again after a full fini";
    EXPECT_EQ(Tarquo_FreeAllInstance(), 0);
    EXPECT_EQ(Tarquo_FreeInstance(a), TARQUO_ERR_NOT_FOUND);
}

// An instance freed while an export on another thread still holds it is not destroyed by that
// thread when it lets go: it may be one of the instance's own threads, which the destructor
// joins. Free all waits until such an instance is gone.
TEST_F(InstanceTableTest, AnInstanceStillInUseWhenFreedIsDestroyedOffTheUsersThread) {
    Init();
    struct Probe {
        std::atomic<bool>* gone;
        std::thread::id* destroyer;
        // The thread id is written before the flag is set. A reader that loads the flag as true
        // therefore sees a finished write to the id, which is not atomic itself.
        ~Probe() {
            *destroyer = std::this_thread::get_id();
            gone->store(true);
        }
    };
    std::atomic<bool> gone{false};
    std::thread::id destroyer;
    auto& table = InstanceTable::Get();
    // Probe has no constructor, so make_shared fills its members in order by parenthesised
    // aggregate initialisation, which needs C++20. It is built in place, so no temporary runs the
    // destructor early.
    const TarquoInstance h = table.Add(TARQUO_TASK_PLAY, std::make_shared<Probe>(&gone, &destroyer));
    ASSERT_NE(h, nullptr);

    // The two promises fix the order: the thread takes its entry, the test frees the handle, and
    // only then does the thread let go. Without them the free could come before the lookup or
    // after the release, and the shared case would not be tested.
    std::promise<void> holding, freed;
    std::thread::id user;
    std::thread exportThread([&] {
        user = std::this_thread::get_id();
        InstanceEntry e;
        ASSERT_EQ(table.Lookup(h, kAnyTask, e), 0);
        holding.set_value();
        freed.get_future().wait();
    });  // lets go of the entry here
    holding.get_future().wait();
    // The free succeeds at once although the entry is still held: it withdraws the handle and does
    // not wait for the user.
    EXPECT_EQ(Tarquo_FreeInstance(h), 0);
    EXPECT_FALSE(gone.load()) << "destroyed while an export still held it";
    freed.set_value();
    exportThread.join();
    // The handle has already left the table, yet this call still has to wait for the object behind
    // it; that wait makes the check of the flag below reliable.
    EXPECT_EQ(Tarquo_FreeAllInstance(), 0);
    ASSERT_TRUE(gone.load()) << "free all returned before the instance was gone";
    EXPECT_NE(destroyer, user);
    // Together with the line above, this rules out both threads the test knows, so the destructor
    // ran on some other thread.
    EXPECT_NE(destroyer, std::this_thread::get_id());

    // Freed with no other user: gone when the free returns, on the freeing thread.
    gone = false;
    const TarquoInstance again = table.Add(TARQUO_TASK_PLAY, std::make_shared<Probe>(&gone, &destroyer));
    ASSERT_EQ(Tarquo_FreeInstance(again), 0);
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(destroyer, std::this_thread::get_id());
}

// Free all destroys outside the table lock: a destructor that waits on a thread looking a handle
// up (a callback calling an export while its thread is joined) finishes.
TEST_F(InstanceTableTest, FreeAllLetsADestructorWaitOnALookup) {
    Init();
    struct Probe {
        TarquoInstance other = nullptr;
        std::atomic<int>* lookups;
        ~Probe() {
            // Detached, so that a lookup stuck on the lock fails the test instead of hanging it.
            auto done = std::make_shared<std::promise<void>>();
            auto finished = done->get_future();
            std::thread([h = other, done] {
                InstanceEntry e;
                // The answer does not matter, as the handle may be gone from the table by now;
                // what counts is that the call returns.
                InstanceTable::Get().Lookup(h, kAnyTask, e);
                done->set_value();
            }).detach();
            if (finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready) ++*lookups;
        }
    };
    std::atomic<int> lookups{0};
    TarquoInstance other = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &other), 0);
    ASSERT_NE(InstanceTable::Get().Add(TARQUO_TASK_PLAY, std::make_shared<Probe>(other, &lookups)), nullptr);
    EXPECT_EQ(Tarquo_FreeAllInstance(), 0);
    // A lookup that timed out leaves 0 here. Exactly 1 also shows that the probe was destroyed
    // once, before free all returned.
    EXPECT_EQ(lookups.load(), 1);
}

TEST(FreeBuf, NullIsIgnoredAndEngineBuffersAreReleased) {
    Tarquo_FreeBuf(nullptr);
    Tarquo_FreeBuf(new uint8_t[16]);  // leak or mismatch would show under the sanitizers
}

TEST(Records, VideoFileParamLayoutAndDefaults) {
    // Fifteen fields of four bytes each: the last starts at 56 and ends at 60, so there is no
    // padding. The two flags take four bytes as well, as showCursor at 16 and cursorColor at 20
    // show.
    EXPECT_EQ(sizeof(VideoFileParam), 60u);
    struct Case { const char* field; std::size_t offset, expected; };
    const Case cases[] = {
        {"x", offsetof(VideoFileParam, x), 0},
        {"y", offsetof(VideoFileParam, y), 4},
        {"width", offsetof(VideoFileParam, width), 8},
        {"height", offsetof(VideoFileParam, height), 12},
        {"showCursor", offsetof(VideoFileParam, showCursor), 16},
        {"cursorColor", offsetof(VideoFileParam, cursorColor), 20},
        {"leftClickColor", offsetof(VideoFileParam, leftClickColor), 24},
        {"rightClickColor", offsetof(VideoFileParam, rightClickColor), 28},
        {"micVolume", offsetof(VideoFileParam, micVolume), 32},
        {"frameRate", offsetof(VideoFileParam, frameRate), 36},
        {"outWidth", offsetof(VideoFileParam, outWidth), 40},
        {"outHeight", offsetof(VideoFileParam, outHeight), 44},
        {"bitRateHint", offsetof(VideoFileParam, bitRateHint), 48},
        {"recordAudio", offsetof(VideoFileParam, recordAudio), 52},
        {"micDevice", offsetof(VideoFileParam, micDevice), 56},
    };
    for (const Case& c : cases) EXPECT_EQ(c.offset, c.expected) << c.field;

    // A const object without an initialiser compiles only if the type itself supplies its
    // defaults, so this line already checks that they exist.
    const VideoFileParam p;
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.width, 0);
    EXPECT_FALSE(p.showCursor);
    EXPECT_EQ(p.cursorColor, 0x00FF00u);
    EXPECT_EQ(p.leftClickColor, 0xFF0000u);
    EXPECT_EQ(p.rightClickColor, 0x0000FFu);
    EXPECT_EQ(p.micVolume, -1);
    EXPECT_EQ(p.frameRate, 0);
    EXPECT_EQ(p.outWidth, 0);
    EXPECT_EQ(p.bitRateHint, 0);
    EXPECT_TRUE(p.recordAudio);
    EXPECT_EQ(p.micDevice, -1);
}

TEST(Records, MediaFrameInfoIsSevenInts) {
    EXPECT_EQ(sizeof(MediaFrameInfo), 28u);
    EXPECT_EQ(offsetof(MediaFrameInfo, ptsMs), 4u);
    EXPECT_EQ(offsetof(MediaFrameInfo, reserved), 24u);
}

TEST(Exports, LibraryExportsOnlyTarquoNames) {
    const std::string lib = std::string(KM_BINARY_DIR) + "/bin/libTarquo.so";
    ASSERT_TRUE(std::filesystem::exists(lib)) << lib;
    const std::string cmd = "nm -D --defined-only --format=posix '" + lib + "'";
    // Closes the pipe with pclose on every way out, including a failed ASSERT that returns early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), &pclose);
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    std::set<std::string> names;
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string name(line);
        // In the posix format the symbol name comes first on the line, so the text up to the first
        // space is the name.
        name = name.substr(0, name.find(' '));
        names.insert(name);
    }
    ASSERT_FALSE(names.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test. Each stray
    // name is reported by itself.
    for (const std::string& n : names) EXPECT_EQ(n.rfind("Tarquo_", 0), 0u) << "exported: " << n;
    // Exactly the interface's names (Pause and Camera_Pause are one function).
    const std::set<std::string> want = {
        "InitLib", "FiniLib", "GetNewInstance", "FreeInstance", "FreeAllInstance", "FreeBuf",
        "SetOutputFile", "SetOutputType", "SetVideoFileParam", "SetAudioEffect", "RegisterDataCallBack",
        "FinishRecordedFile", "FinishRecordedFileUntil", "RemoveRepairLeftovers",
        "SetPlayWnd", "SetDrawViewUseGdi", "RegisterDrawCallBack",
        "AddVideoFile", "RemoveVideoFile", "RemoveAllVideoFile", "GetFileCount", "GetVideoFileTime",
        "SetVideoFileRange", "GetVideoFileResolution", "GetVideoFileFirstFrame", "EnableFileAudio", "GetCaps",
        "GetVideoFileByTime", "GetVideoFileVideoFileNameByTime", "SetVideoFileUsrParam", "GetVideoFileUsrParam",
        "SetVideoFileName", "GetVideoFileName", "EnablePlayBackgroundVoice",
        "Run", "Stop", "Pause", "Camera_Pause", "Refresh", "SetSpeed", "SeekTime", "GetTimes", "GetCurTime",
        "SetVolume", "GetVolume", "SetSilence", "GetVideoFileSize", "SetRotateAngle", "SetVideoEffect",
        "SetDisplayRegion", "SetBrightness", "SetContrast", "SetSaturation", "SetMirror", "EnableMarking",
        "RegisterSizeChgCallBack", "RegisterPlayEndCallBack", "RegisterMarkingCallBack", "RegisterFileRefCallBack", "RegisterSoundGapCallBack",
        "GetCameras", "GetAudioDevs", "StartCheckSound", "StopCheckSound", "SetSoundVolume", "GetSoundVolume",
        "CapPicture", "CvtToPicture"};
    // Guards the list above: a name entered twice would collapse in the set and show up here as a
    // wrong size.
    ASSERT_EQ(want.size(), 68u);
    std::set<std::string> exported;
    for (const std::string& n : names)
        if (n.rfind("Tarquo_", 0) == 0) exported.insert(n.substr(7));
    EXPECT_EQ(exported, want);
}

// Instances still entered when the process ends are left alone: a host that never made its last
// Tarquo_FiniLib does not get them destroyed by static destructors, after what they use is gone.
TEST(InstanceTableLifetime, InstancesLeftAtExitAreNotDestroyed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        struct Probe {
            int fd = -1;
            ~Probe() {
                // Negating the result and casting it to void keeps the compiler from warning about
                // an ignored return value.
                if (fd >= 0) (void)!write(fd, "x", 1);
            }
        };
        auto probe = std::make_shared<Probe>();
        probe->fd = fds[1];
        // _exit skips the static destructors, and status 3 tells the parent that the probe never
        // got into the table, in which case a silent pipe would prove nothing.
        if (!InstanceTable::Get().Add(TARQUO_TASK_PLAY, std::move(probe))) _exit(3);
        std::exit(0);  // static destructors run
    }
    // The parent has to drop its own write end first; while that is open, the read below would
    // never see the end of the pipe and would block.
    close(fds[1]);
    char c = 0;
    // Returns 1 if the probe's destructor wrote its byte, and 0 if the child ended without running
    // it.
    const ssize_t n = read(fds[0], &c, 1);  // the end of the pipe once the child has gone
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "the probe was not entered";
    EXPECT_EQ(n, 0) << "the instance was destroyed at exit";
}
