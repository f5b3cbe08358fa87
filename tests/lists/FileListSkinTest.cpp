// A folder list is only made from a skin that has its tile pictures: the built-in skin, copied to
// a folder, with one of them taken out.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LeftWnd.h"
#include "ListCtrlLocalFile.h"
#include "ZBSkinLoader.h"

namespace {

// The built-in English skin in a folder of its own, without the image `dropImage` (none: whole).
bool LoadSkinWithout(const QTemporaryDir& dir, const QString& dropImage, ZBSkinLoader* skin)
{
    const QDir builtIn(ZBSkinLoader::BuiltInResources());
    for (const QString& name : builtIn.entryList(QDir::Files)) {
        if (!QFile::copy(builtIn.filePath(name), dir.filePath(name))) return false;
        QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString document = dir.filePath(QString::number(ZBSkinLoader::kEnglishSkin) + QStringLiteral(".xml"));
    QFile file(document);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (!dropImage.isEmpty()) {
        const QRegularExpression element(QStringLiteral("<Image Name=\"%1\"[^>]*/>").arg(dropImage));
        if (!text.contains(element)) return false;
        text.remove(element);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(text.toUtf8());
        file.close();
    }
    return skin->Load(dir.path(), ZBSkinLoader::kEnglishSkin);
}

}  // namespace

TEST(FileListSkin, CreateNeedsBothTilePictures)
{
    struct Case {
        const char* dropped;
        bool made;
    };
    for (const Case c : {Case{"", true}, Case{"img_list_video", false}, Case{"img_list_pic", false}}) {
        SCOPED_TRACE(c.dropped);
        QTemporaryDir dir;
        ZBSkinLoader skin;
        ASSERT_TRUE(LoadSkinWithout(dir, QString::fromLatin1(c.dropped), &skin));
        std::shared_ptr<_ZB_IMAGEEX> image;
        if (*c.dropped) {
            ASSERT_FALSE(skin.GetImage(QString::fromLatin1(c.dropped), &image));
        }
        COLORREF back = 0;
        ASSERT_TRUE(skin.GetColor(QStringLiteral("list_back"), &back));

        QWidget parent;
        CListCtrlLocalFile list;
        EXPECT_EQ(list.Create(&parent, 10003, &skin), c.made);
        if (c.made) {
            EXPECT_EQ(list.parentWidget(), &parent);
            EXPECT_EQ(list.GetColumnCount(), 4);
            EXPECT_EQ(list.m_clrBack, back);
        } else {
            // Nothing of the list was made.
            EXPECT_EQ(list.parentWidget(), nullptr);
            EXPECT_EQ(list.GetColumnCount(), 0);
            EXPECT_FALSE(list.FileTip());
        }
    }
    QWidget parent;
    CListCtrlLocalFile list;
    EXPECT_FALSE(list.Create(&parent, 10003, nullptr));
}

// The left pane fails with its list, so its owner drops the pane instead of showing it without
// the recordings.
TEST(FileListSkin, LeftPaneFailsWithoutTheVideoPicture)
{
    QTemporaryDir dir;
    ZBSkinLoader skin;
    ASSERT_TRUE(LoadSkinWithout(dir, QStringLiteral("img_list_video"), &skin));
    QWidget parent;
    CLeftWnd left(&skin);
    EXPECT_FALSE(left.Create(QRect(0, 0, 300, 800), &parent, 11001));
    ASSERT_NE(left.TitleBar(), nullptr);  // what comes before the list was made
}
