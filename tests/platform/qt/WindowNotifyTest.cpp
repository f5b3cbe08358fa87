/*
 * Checks notifications sent from a control to its owner, and the helpers that pack words and
 * convert colours and rectangles. A notification arrives as WM_NOTIFY with the control's id in w
 * and a record behind l; the owner copies both out for the test to compare. The sends run within
 * the call on the test's thread, so no application object or event loop is needed.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

struct Record : platform::NotifyHeader {
    int value = 0;
};

// A local type with the four edge names, showing that the rectangle helpers work with any such
// struct.
struct Edges {
    int left, top, right, bottom;
};

// Keeps copies, so the tests can look at a record after the send has returned. The answer 77
// differs from the 0 that comes back when nobody handles the notification.
class Owner : public platform::WindowMessageTarget<QObject> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t msg, platform::WPARAM_T w, platform::LPARAM_T l) override {
        if (msg != platform::WM_NOTIFY) return 0;
        lastW = w;
        last = platform::NotifyRecordOf(l);
        // The same l read as the derived type; a plain header gives a default Record here, which
        // also clears what an earlier notification left.
        lastRecord = platform::NotifyRecordOf<Record>(l);
        return 77;
    }
    platform::WPARAM_T lastW = 0;
    platform::NotifyHeader last;
    Record lastRecord;
};

}  // namespace

TEST(WindowNotify, NotificationCarriesControlIdAndCode) {
    Owner owner;
    QObject control;
    platform::SetControlId(&control, 1042);
    EXPECT_EQ(platform::SendNotify(&owner, &control, 9), 77);
    EXPECT_EQ(owner.lastW, 1042u);
    EXPECT_EQ(owner.last.hwndFrom, &control);
    EXPECT_EQ(owner.last.idFrom, 1042u);
    EXPECT_EQ(owner.last.code, 9);

    QObject plain;  // handles no window messages, carries no id
    // Zero means no id was set, so a control numbered 0 looks the same as one without a number.
    EXPECT_EQ(platform::ControlId(&plain), 0u);
    EXPECT_EQ(platform::SendNotify(&plain, &control, 9), 0);
    EXPECT_EQ(platform::SendNotify(nullptr, &control, 9), 0);
}

TEST(WindowNotify, ARecordIsReadBackOnlyAsTheTypeItWasSentAs) {
    Owner owner;
    QObject control;
    Record sent;
    sent.hwndFrom = &control;
    sent.code = 3;
    sent.value = 41;
    platform::SendNotifyRecord(&owner, &sent);
    EXPECT_EQ(owner.last.hwndFrom, &control);
    EXPECT_EQ(owner.lastRecord.value, 41);

    // A plain header is no Record: the reader gets an empty one, not what lies beyond the header.
    platform::SendNotify(&owner, &control, 4);
    EXPECT_EQ(owner.last.code, 4);
    EXPECT_EQ(owner.lastRecord.value, 0);
    EXPECT_EQ(owner.lastRecord.hwndFrom, nullptr);
}

TEST(WindowNotify, WordPackingKeepsSignedMousePositions) {
    // -40 is stored as 0xFFD8, making the packed value 0x012CFFD8. Reading the low word unsigned
    // would give 65496.
    const auto packed = platform::MakeLong(-40, 300);
    EXPECT_EQ(platform::SignedLowWord(packed), -40);
    EXPECT_EQ(platform::SignedHighWord(packed), 300);
    EXPECT_EQ(platform::LowWord(platform::MakeWParam(5, 0x8)), 5);
    EXPECT_EQ(platform::HighWord(platform::MakeWParam(5, 0x8)), 8);
}

TEST(ColorRect, ColourNumbersAreBlueGreenRed) {
    const QColor blue = platform::ColorRefToQColor(0x00FF0000u);
    EXPECT_EQ(blue, QColor(0, 0, 255));
    // Red sits in the lowest byte: 0, 161, 233 are 0x00, 0xA1, 0xE9 and appear reversed as E9 A1
    // 00.
    EXPECT_EQ(platform::QColorToColorRef(QColor(0, 161, 233)), 0x00E9A100u);
    // The no-colour number and an invalid QColor stand for each other in both directions.
    EXPECT_FALSE(platform::ColorRefToQColor(platform::kNoColorRef).isValid());
    EXPECT_EQ(platform::QColorToColorRef(QColor()), platform::kNoColorRef);
    EXPECT_EQ(platform::ColorRefToQColor(0x00222222u, 0xFE).alpha(), 0xFE);
}

TEST(ColorRect, RectanglesKeepTheirEdges) {
    const Edges e{-40, 10, -16, 34};
    const QRect q = platform::RectToQRect(e);
    EXPECT_EQ(q, QRect(-40, 10, 24, 24));
    // Right and bottom lie just outside the rectangle: -16 - (-40) gives width 24. QRect::right()
    // would answer -17, so the way back must add the width to the left edge.
    const Edges back = platform::QRectToRect<Edges>(q);
    EXPECT_EQ(back.right, -16);
    EXPECT_EQ(back.bottom, 34);
    EXPECT_TRUE(platform::RectToQRect(Edges{5, 5, 5, 9}).isEmpty());
}
