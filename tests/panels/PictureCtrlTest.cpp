// The picture control by numbers: geometry, turns, zoom limits, crops, history, colours and
// what a save writes (read back from the file).
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "PanelsTestUtil.h"
#include "PictureCtrl.h"

namespace {

QByteArray FileHash(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// A shown control of the view size with a picture of w x h loaded.
struct Loaded {
    QTemporaryDir dir;
    QString path;
    CPictureCtrl ctrl;

    Loaded(int w, int h, QSize view = QSize(200, 100)) {
        path = dir.filePath(QStringLiteral("pic.png"));
        QuarterPicture(w, h).save(path);
        ctrl.resize(view);
        ctrl.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&ctrl));
        EXPECT_EQ(ctrl.LoadPicture(path), 0);
    }
    CPicture& pic() { return *ctrl.Picture(); }
};

TEST(PictureCtrl, RoundingSendsHalvesDown) {
    const struct {
        double x;
        int r;
    } cases[] = {{2.5, 2}, {-2.5, -3}, {2.51, 3}, {0.49, 0}, {-0.5, -1}, {7.0, 7}};
    for (const auto& c : cases) EXPECT_EQ(RoundHalfDown(c.x), c.r) << c.x;
}

TEST(PictureCtrl, ALargePictureStartsTopLeftASmallOneCentred) {
    Loaded big(400, 300);
    EXPECT_EQ(big.pic().dest, QRectF(0, 0, 400, 300));
    Loaded small(50, 40);
    EXPECT_EQ(small.pic().dest, QRectF(75, 30, 50, 40));
    // The render shows it there, on the control's background.
    const QImage shot = small.ctrl.Render();
    EXPECT_EQ(shot.pixelColor(80, 35), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(120, 65), QColor(255, 255, 0));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0x22, 0x22, 0x22));
}

TEST(PictureCtrl, TurnsStayInARightAngleCircleAndZoomStopsAtItsLimits) {
    Loaded l(50, 40);
    for (int i = 0; i < 4; ++i) l.ctrl.Rotate(90);
    EXPECT_EQ(l.pic().angle, 0);
    l.ctrl.Rotate(-90);
    EXPECT_EQ(l.pic().angle, 270);
    // Turned a quarter, the corners span the picture's height across.
    EXPECT_EQ(l.pic().SaveSize(), QSize(40, 50));
    for (int i = 0; i < 40; ++i) l.ctrl.Zoom(0.8f);
    EXPECT_FLOAT_EQ(l.pic().zoom, 0.1f);
    for (int i = 0; i < 60; ++i) l.ctrl.Zoom(1.2f);
    EXPECT_FLOAT_EQ(l.pic().zoom, 10.0f);
    l.ctrl.ResetView();
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.0f);
    EXPECT_EQ(l.pic().angle, 0);
}

TEST(PictureCtrl, ViewPointsMapToPictureFractionsAlsoWhenTurned) {
    Loaded l(100, 50);  // dest (50, 25, 100, 50) in the 200 x 100 view
    const QPointF inside = l.pic().ViewToPicture(QPointF(75, 37.5));
    EXPECT_NEAR(inside.x(), 0.25, 1e-3);
    EXPECT_NEAR(inside.y(), 0.25, 1e-3);
    EXPECT_LT(l.pic().ViewToPicture(QPointF(10, 50)).x(), 0);  // left of the picture
    EXPECT_GT(l.pic().ViewToPicture(QPointF(190, 50)).x(), 1);
    l.ctrl.Rotate(90);  // the picture's top-left corner now lies top-right
    const QPointF turned = l.pic().ViewToPicture(QPointF(120, 5));
    EXPECT_NEAR(turned.x(), 0.05, 1e-3);  // the picture's x now runs down the screen
    EXPECT_NEAR(turned.y(), 0.1, 1e-3);
}

TEST(PictureCtrl, CropsCutToTheDraggedRectangleAndOnlyOnce) {
    Loaded l(100, 50);
    l.ctrl.SetMouseMode(PICCTRL_MODE_CROP);
    // Beside the picture: nothing changes, and crop mode ends.
    QTest::mousePress(&l.ctrl, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&l.ctrl, QPoint(40, 90));
    QTest::mouseRelease(&l.ctrl, Qt::LeftButton, {}, QPoint(40, 90));
    EXPECT_EQ(QRect(QPoint(l.pic().cropLeft, l.pic().cropTop), QPoint(l.pic().cropRight, l.pic().cropBottom)),
              QRect(QPoint(0, 0), QPoint(100, 50)));
    EXPECT_EQ(l.ctrl.MouseMode(), PICCTRL_MODE_MOVE);
    // A drag from the picture's (10, 5) to beyond its bottom-right corner.
    l.ctrl.SetMouseMode(PICCTRL_MODE_CROP);
    QTest::mousePress(&l.ctrl, Qt::LeftButton, {}, QPoint(60, 30));
    QTest::mouseMove(&l.ctrl, QPoint(190, 95));
    QTest::mouseRelease(&l.ctrl, Qt::LeftButton, {}, QPoint(190, 95));
    EXPECT_EQ(l.pic().cropLeft, 10);
    EXPECT_EQ(l.pic().cropTop, 5);
    EXPECT_EQ(l.pic().cropRight, 100);
    EXPECT_EQ(l.pic().cropBottom, 50);
    EXPECT_EQ(l.pic().dest, QRectF(55, 27, 90, 45));  // re-centred
    // The next drag pans.
    QTest::mousePress(&l.ctrl, Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(&l.ctrl, QPoint(110, 50));
    QTest::mouseRelease(&l.ctrl, Qt::LeftButton, {}, QPoint(110, 50));
    EXPECT_EQ(l.pic().cropLeft, 10);
    EXPECT_EQ(l.pic().dest.left(), 65);
}

TEST(PictureCtrl, UndoAndRedoWalkTheRecordedStates) {
    Loaded l(50, 40);
    EXPECT_FALSE(l.ctrl.Undo());  // the loaded state is the oldest
    l.ctrl.Rotate(90);
    l.ctrl.SetBrightness(40);  // colours are no step of the history
    QTest::keyClick(&l.ctrl, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(l.pic().angle, 0);
    QTest::keyClick(&l.ctrl, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(l.pic().angle, 90);
    // Undo, then a new change: the undone turn is gone.
    l.ctrl.Undo();
    l.ctrl.Zoom(1.2f);
    EXPECT_FALSE(l.ctrl.Redo());
    EXPECT_TRUE(l.ctrl.Undo());
    EXPECT_EQ(l.pic().angle, 0);
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.0f);
}

TEST(PictureCtrl, AtTheCapTheRedoTailGoesBeforeTheOldestState) {
    Loaded l(8, 8);
    ASSERT_EQ(l.ctrl.HistoryCount(), 1);
    for (int i = 1; i < CPictureCtrl::kHistoryMax; ++i) l.ctrl.Rotate(90);
    ASSERT_EQ(l.ctrl.HistoryCount(), CPictureCtrl::kHistoryMax);
    for (int i = 0; i < 3; ++i) l.ctrl.Undo();
    l.ctrl.Zoom(1.2f);  // cuts three undone states: room enough, the loaded state stays
    EXPECT_EQ(l.ctrl.HistoryCount(), CPictureCtrl::kHistoryMax - 2);
    EXPECT_EQ(l.ctrl.HistoryIndex(), l.ctrl.HistoryCount() - 1);
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.2f);
    EXPECT_EQ(l.pic().angle, (CPictureCtrl::kHistoryMax - 4) * 90 % 360);
    // Every state back to the loaded one is still there, and forward again.
    int back = 0;
    while (l.ctrl.Undo()) ++back;
    EXPECT_EQ(back, CPictureCtrl::kHistoryMax - 3);
    EXPECT_EQ(l.pic().angle, 0);
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.0f);
    while (l.ctrl.Redo()) --back;
    EXPECT_EQ(back, 0);
    l.ctrl.Zoom(1.2f);
    l.ctrl.Zoom(1.2f);  // full now: the oldest goes
    EXPECT_EQ(l.ctrl.HistoryCount(), CPictureCtrl::kHistoryMax);
    EXPECT_EQ(l.ctrl.HistoryIndex(), CPictureCtrl::kHistoryMax - 1);
    l.ctrl.Zoom(1.2f);
    EXPECT_EQ(l.ctrl.HistoryCount(), CPictureCtrl::kHistoryMax);
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.2f * 1.2f * 1.2f * 1.2f);
    EXPECT_TRUE(l.ctrl.Undo());
    EXPECT_FLOAT_EQ(l.pic().zoom, 1.2f * 1.2f * 1.2f);
}

TEST(PictureCtrl, ColourMatrixEntriesAndGreysUnderSaturation) {
    const COLOR_MATRIX b = MakeColorMatrix(0, 20, 0, 0);
    EXPECT_FLOAT_EQ(b.m[4][0], 0.2f);
    EXPECT_FLOAT_EQ(b.m[0][0], 1.0f);
    const COLOR_MATRIX c = MakeColorMatrix(0, 20, 40, 0);
    EXPECT_FLOAT_EQ(c.m[1][1], 1.4f);
    EXPECT_FLOAT_EQ(c.m[4][2], -0.2f + 0.2f);
    const COLOR_MATRIX s = MakeColorMatrix(0, 0, 0, -100);
    const float g = -100 / 150.0f;
    EXPECT_FLOAT_EQ(s.m[0][1], -0.3086f * g);
    EXPECT_FLOAT_EQ(s.m[2][0], -0.082f * g);
    EXPECT_FLOAT_EQ(s.m[0][0], 1 + g - g * 0.3086f);
    EXPECT_TRUE(IsIdentityMatrix(MakeColorMatrix(0, 0, 0, 0)));

    for (int sat : {-100, -40, 60, 100}) {
        for (int contrast : {0, 30}) {
            QImage img(4, 2, QImage::Format_ARGB32);
            const int greys[4] = {0, 64, 128, 255};
            for (int x = 0; x < 4; ++x) {
                img.setPixel(x, 0, qRgb(greys[x], greys[x], greys[x]));
                img.setPixel(x, 1, qRgb(200, 40, 40));
            }
            ApplyColorMatrix(img, MakeColorMatrix(0, 0, contrast, sat));
            for (int x = 0; x < 4; ++x) {
                const QRgb px = img.pixel(x, 0);
                EXPECT_EQ(qRed(px), qGreen(px)) << sat << " " << contrast << " grey " << greys[x];
                EXPECT_EQ(qGreen(px), qBlue(px)) << sat << " " << contrast << " grey " << greys[x];
            }
            // A colour does change: more saturated or less.
            const QRgb red = img.pixel(0, 1);
            if (contrast == 0) {
                EXPECT_EQ(qRed(red) - qGreen(red) > 160, sat > 0) << sat;
            }
        }
    }
}

TEST(PictureCtrl, SavesCarryCropZoomAndTurn) {
    const struct {
        int turns;
        QSize size;
        QColor topLeft;
    } cases[] = {
        {0, QSize(40, 20), QColor(255, 0, 0)},
        {1, QSize(20, 40), QColor(0, 0, 255)},  // a right turn brings the bottom-left quarter up
        {2, QSize(40, 20), QColor(255, 255, 0)},
        {3, QSize(20, 40), QColor(0, 255, 0)},
    };
    for (const auto& c : cases) {
        Loaded l(40, 20);
        for (int i = 0; i < c.turns; ++i) l.ctrl.Rotate(90);
        const QString out = l.dir.filePath(QStringLiteral("out.png"));
        ASSERT_TRUE(l.pic().SaveToFile(out)) << c.turns;
        const QImage back(out);
        EXPECT_EQ(back.size(), c.size) << c.turns;
        EXPECT_EQ(back.pixelColor(1, 1), c.topLeft) << c.turns;
        EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
    }
    // Crop to the right half, zoom 2: 40 x 40 of green and yellow.
    Loaded l(40, 20);
    l.pic().cropLeft = 20;
    l.ctrl.Zoom(2.0f);
    const QString out = l.dir.filePath(QStringLiteral("half.jpg"));
    ASSERT_TRUE(l.pic().SaveToFile(out));
    QImageReader reader(out);
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(40, 40));
    EXPECT_GT(back.pixelColor(10, 5).green(), 200);
    EXPECT_LT(back.pixelColor(10, 5).red(), 60);
}

TEST(PictureCtrl, AFailedSaveLeavesTheFileAsItWas) {
    Loaded l(3000, 2000);
    const QByteArray before = FileHash(l.path);
    // An encoder that does not exist.
    EXPECT_FALSE(l.pic().SaveToFile(l.dir.filePath(QStringLiteral("pic.xyz"))));
    EXPECT_FALSE(QFile::exists(l.dir.filePath(QStringLiteral("pic.xyz"))));
    // A bitmap far too large to render: 30000 x 20000.
    for (int i = 0; i < 20; ++i) l.ctrl.Zoom(1.2f);
    EXPECT_FALSE(l.pic().SaveToFile(l.path));
    EXPECT_EQ(FileHash(l.path), before);
    EXPECT_EQ(QDir(l.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("pic.png")});
}

}  // namespace
