// A double click on a picture in a folder list opens the picture editor, not the desktop; a
// saved picture comes back as a new tile picture.
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "FileListFixture.h"
#include "ListTestUtil.h"
#include "ZBImage.h"

using namespace lists_test;

namespace {

bool MakeColourPicture(const QString& path, const char* colour)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("color=c=%1:size=64x48").arg(QLatin1String(colour)),
                                       "-frames:v", "1", path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// The tile picture's middle pixel, 0 without a picture.
QRgb TileMiddle(const CListCtrlLocalFile& list, const QString& path)
{
    const std::shared_ptr<_ZB_IMAGEEX> thumb = list.GetThumbnailByPath(path);
    if (!thumb || !thumb->picture) return 0;
    const QImage image = thumb->picture->Image();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

}  // namespace

TEST(FileListPictures, ADoubleClickedPictureGoesToTheEditorAndASavedOneGetsANewTile)
{
    FileListFixture fx;
    const QString picture = fx.Path("board.png"), text = fx.Path("notes.txt");
    ASSERT_TRUE(MakeColourPicture(picture, "red"));
    WriteBytes(text, 10);
    auto list = fx.MakeList(-1);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return qRed(TileMiddle(*list, picture)) > 200; }, 15000));
    const auto doubleClick = [&](const QString& path) {
        list->viewport()->grab();
        const RECT rc = list->GetItem(list->FindItemByPath(path))->rect;
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
    };

    // The editor saves a blue picture over the file: the tile turns blue.
    fx.shell.edit = [](const QString& path) { return MakeColourPicture(path, "blue"); };
    doubleClick(picture);
    EXPECT_EQ(fx.shell.edited, QStringList{picture});
    EXPECT_TRUE(fx.shell.opened.isEmpty()) << "a picture never goes to the desktop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return qBlue(TileMiddle(*list, picture)) > 200; }, 15000));

    // Any other file still opens through the desktop.
    doubleClick(text);
    EXPECT_EQ(fx.shell.opened, QStringList{text});
    EXPECT_EQ(fx.shell.edited.size(), 1);
}
