// The record popup: its switches and container list against the settings.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "../../support/ConfigDbFile.h"
#include "DialogBackground.h"
#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "RecordParaTip.h"
#include "ScreenRecorder.h"
#include "Settings.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The stored text as the file holds it.
QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }
// A text stored as it is, an empty or odd one too.
void Store(const char* key, const QString& v) { ASSERT_TRUE(testsupport::ConfigDbFile().SetValue(key, v)); }

// A recording under way for the length of a test, without the watcher program.
struct Recording {
    // The watcher path is emptied before the session becomes active. The destructor ends the
    // session but does not put the path back, so it stays empty for later tests in this process.
    Recording() {
        GetScreenRecorder().m_watcherPath.clear();
        GetScreenRecorder().SetSessionActive(true);
    }
    // Done in the destructor because a failed ASSERT returns from the test early, and the recorder
    // is shared: a session left active would reach the tests that follow.
    ~Recording() { GetScreenRecorder().SetSessionActive(false); }
};

// In these rows a switch is off for a stored "0" alone; an empty text, "1" and "x" all show it on.
// An empty container shows .mp4, and so does ".AVI", although the list has a lower-case ".avi"
// entry: letter case counts.
TEST(RecordParaTip, ReadsTheSettingsAtCreation) {
    const struct {
        const char *speaker, *phone, *mouse, *fmt;
        bool speakerOn, phoneOn, mouseOn;
        const char* shownFmt;
    } cases[] = {
        {"", "", "", "", true, true, true, ".mp4"},
        {"0", "1", "x", ".flv", false, true, true, ".flv"},
        {"1", "0", "0", ".AVI", true, false, false, ".mp4"},
        {"0", "0", "0", ".wmv", false, false, false, ".wmv"},
    };
    for (const auto& c : cases) {
        Store("RECORD_SPEAKER", QString::fromLatin1(c.speaker));
        Store("RECORD_PHONE", QString::fromLatin1(c.phone));
        Store("RECORD_MOUSE", QString::fromLatin1(c.mouse));
        Store("RECORD_FMT", QString::fromLatin1(c.fmt));
        // A new popup for each row, made after the four texts are stored, since it is the reading
        // at creation that is tested.
        CRecordParaTip tip(g_panelsSkin);
        ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 470, 40), nullptr, 10219));
        EXPECT_EQ(tip.AnchorVisible(CRecordParaTip::kSpeakerOn), c.speakerOn) << c.speaker;
        // On and off are two separate anchors, and exactly one of each pair may be visible: the
        // off anchor must differ from the expected on state.
        EXPECT_NE(tip.AnchorVisible(CRecordParaTip::kSpeakerOff), c.speakerOn) << c.speaker;
        EXPECT_EQ(tip.AnchorVisible(CRecordParaTip::kPhoneOn), c.phoneOn) << c.phone;
        EXPECT_NE(tip.AnchorVisible(CRecordParaTip::kPhoneOff), c.phoneOn) << c.phone;
        EXPECT_EQ(tip.AnchorVisible(CRecordParaTip::kMouseOn), c.mouseOn) << c.mouse;
        EXPECT_NE(tip.AnchorVisible(CRecordParaTip::kMouseOff), c.mouseOn) << c.mouse;
        EXPECT_EQ(tip.FormatCombo()->currentText(), QLatin1String(c.shownFmt)) << c.fmt;
        // Nothing is rewritten by showing it.
        EXPECT_EQ(Stored("RECORD_FMT"), QLatin1String(c.fmt));
        // The list sits in the middle of the bar and is cut out of it.
        const QRect list = tip.FormatCombo()->geometry();
        const QRect bar = tip.ToolBar()->geometry();
        EXPECT_EQ(list.left(), 384);
        EXPECT_EQ(list.width(), 80);
        // Top plus bottom is twice the middle, so a difference of 1 is half a pixel, which is
        // unavoidable when one height is odd and the other even. A list from 8 to 31 in a bar from
        // 0 to 39 gives 39 against 39; a list from 7 to 31 gives 38, which still passes.
        EXPECT_LE(std::abs((list.top() + list.bottom()) - (bar.top() + bar.bottom())), 1) << list.top() << " " << list.height();
        EXPECT_FALSE(tip.ToolBar()->mask().contains(tip.FormatCombo()->geometry().center() - QPoint(1, 1)));
    }
}

// The order of the rows matters: each click needs its anchor visible, and the second click of a
// pair uses the anchor that the first one brought up. The speaker and mouse start on from an empty
// text, the phone starts off from "0", so its pair runs the other way round.
TEST(RecordParaTip, SwitchClicksWriteAtOnceAlsoWhileRecording) {
    Store("RECORD_SPEAKER", QString());
    Store("RECORD_PHONE", QStringLiteral("0"));
    Store("RECORD_MOUSE", QString());
    CRecordParaTip tip(g_panelsSkin);
    ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 470, 40), nullptr, 10219));
    Boxes boxes;
    Recording recording;
    const struct {
        int anchor;
        const char* key;
        const char* written;
        int nowVisible;
    } clicks[] = {
        {CRecordParaTip::kSpeakerOn, "RECORD_SPEAKER", "0", CRecordParaTip::kSpeakerOff},
        {CRecordParaTip::kSpeakerOff, "RECORD_SPEAKER", "1", CRecordParaTip::kSpeakerOn},
        {CRecordParaTip::kPhoneOff, "RECORD_PHONE", "1", CRecordParaTip::kPhoneOn},
        {CRecordParaTip::kPhoneOn, "RECORD_PHONE", "0", CRecordParaTip::kPhoneOff},
        {CRecordParaTip::kMouseOn, "RECORD_MOUSE", "0", CRecordParaTip::kMouseOff},
        {CRecordParaTip::kMouseOff, "RECORD_MOUSE", "1", CRecordParaTip::kMouseOn},
    };
    for (const auto& c : clicks) {
        ASSERT_TRUE(tip.AnchorVisible(c.anchor)) << c.anchor;
        // Sent as the bar's notification with the anchor's number, so no mouse position is
        // involved.
        platform::SendNotify(&tip, tip.ToolBar(), c.anchor);
        EXPECT_EQ(Stored(c.key), QLatin1String(c.written)) << c.anchor;
        EXPECT_FALSE(tip.AnchorVisible(c.anchor)) << c.anchor;
        EXPECT_TRUE(tip.AnchorVisible(c.nowVisible)) << c.anchor;
    }
    // Unlike the container, the switches bring up no message during a recording.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(RecordParaTip, ContainerRefusedWhileRecording) {
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".mp4")));
    CRecordParaTip tip(g_panelsSkin);
    ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 470, 40), nullptr, 10219));
    Boxes boxes;
    {
        Recording recording;
        // Setting the index from code does not emit activated, which Qt keeps for a user's choice,
        // so the test emits it itself.
        tip.FormatCombo()->setCurrentIndex(1);
        emit tip.FormatCombo()->activated(1);
        EXPECT_EQ(Stored("RECORD_FMT"), QStringLiteral(".mp4"));
        // A refusal leaves the setting alone but does not turn the list back: it shows .avi while
        // .mp4 stays stored.
        EXPECT_EQ(tip.FormatCombo()->currentText(), QStringLiteral(".avi"));
        ASSERT_EQ(boxes.shown, std::vector<QString>{QStringLiteral("str_msg_recordint_Rmsg")});
    }
    // The recording ended with the block above, so this choice is stored, and the box count stays
    // at the one from the refusal.
    tip.FormatCombo()->setCurrentIndex(3);
    emit tip.FormatCombo()->activated(3);
    EXPECT_EQ(Stored("RECORD_FMT"), QStringLiteral(".flv"));
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// The container list has an edit field; what is typed there is neither written nor added.
TEST(RecordParaTip, TypedContainerIsNotTaken) {
    ASSERT_TRUE(GetSettings().Write(setting::RecordFormat, QStringLiteral(".avi")));
    CRecordParaTip tip(g_panelsSkin);
    ASSERT_TRUE(tip.CreateTip(QRect(0, 0, 470, 40), nullptr, 10219));
    QComboBox* list = tip.FormatCombo();
    ASSERT_TRUE(list->isEditable());
    ASSERT_NE(list->lineEdit(), nullptr);
    // Selected first, so that the typing replaces the old text instead of adding to it.
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QStringLiteral(".mkv"));
    QTest::keyClick(list->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Stored("RECORD_FMT"), QStringLiteral(".avi"));
    // An editable QComboBox by default appends typed text as a new entry on Return; a count still
    // at 4 shows that this does not happen here.
    EXPECT_EQ(list->count(), 4);
    // A choice from the list while the field holds a typed container writes the entry, not the
    // field's text (the choice comes first: choosing sets the field's text too).
    list->setCurrentIndex(3);
    list->lineEdit()->selectAll();
    QTest::keyClicks(list->lineEdit(), QStringLiteral(".xyz"));
    // Makes sure that text and index now disagree, .xyz against entry 3; otherwise the check below
    // could not tell which of them was written.
    ASSERT_EQ(list->currentText(), QStringLiteral(".xyz"));
    emit list->activated(3);
    EXPECT_EQ(Stored("RECORD_FMT"), QStringLiteral(".flv"));
}

}  // namespace
