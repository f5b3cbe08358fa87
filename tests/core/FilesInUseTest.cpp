// The files the program is writing: found under every name of the file, while marked only, and
// never deleted or renamed meanwhile.
#include <QFileInfo>

#include <unistd.h>

#include <fstream>

#include "AppTestUtil.h"
#include "FilesInUse.h"
#include "MediaCacheFolder.h"
#include "Settings.h"

namespace fs = std::filesystem;

namespace {

class FilesInUseTest : public apptest::TempHomeTest {
protected:
    QString Make(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "lesson";
        return Q(p);
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
};

}  // namespace

TEST_F(FilesInUseTest, EveryNameOfAMarkedFileIsInUseWhileTheMarkLives) {
    const fs::path dir = Docs() / "KorvanMorla" / "Video";
    const QString file = Make(dir / "QX_0001.mp4");
    const QString other = Make(dir / "QX_0002.mp4");
    fs::create_directory_symlink(dir, root_ / "linked");
    std::optional<FileInUse> mark(std::in_place, file, FileUse::Recording);
    for (const QString& name : {file, Q(dir) + "//QX_0001.mp4", Q(dir / "." / "QX_0001.mp4"),
                                Q(dir / ".." / "Video" / "QX_0001.mp4"),
                                Q(root_ / "linked" / "QX_0001.mp4")})
        EXPECT_EQ(FileUseOf(name), FileUse::Recording) << name.toStdString();
    EXPECT_EQ(FileUseOf(other), std::nullopt);
    EXPECT_EQ(FileUseOf(QString()), std::nullopt);

    // A mark moves with its object; one assigned over goes.
    FileInUse moved(std::move(*mark));
    mark.reset();
    EXPECT_EQ(FileUseOf(file), FileUse::Recording);
    FileInUse exporting(other, FileUse::Export);
    exporting = FileInUse(file, FileUse::Repair);
    EXPECT_EQ(FileUseOf(other), std::nullopt);
    moved = FileInUse();
    EXPECT_EQ(FileUseOf(file), FileUse::Repair);
    exporting = FileInUse();
    EXPECT_EQ(FileUseOf(file), std::nullopt);
    // A file not made yet is marked by its name.
    const FileInUse coming(Q(dir / "QX_0003.mp4"), FileUse::Recording);
    EXPECT_EQ(FileUseOf(Q(dir / "QX_0003.mp4")), FileUse::Recording);
}

// A file in use is neither deleted nor renamed, its thumbnail and attributes kept with it; once
// the mark is gone both go through.
TEST_F(FilesInUseTest, DeleteAndRenameLeaveAFileInUseWhole) {
    ASSERT_FALSE(GetSettings().Open().Failed());
    const QString file = Make(Docs() / "KorvanMorla" / "Video" / "QX_0001.mp4");
    const QString renamed = Q(Docs() / "KorvanMorla" / "Video" / "lesson.mp4");
    ASSERT_TRUE(WriteTextFile(GetThumbCachePath(file), "thumb"));
    ASSERT_TRUE(GetSettings().WriteFileAttribute(file, FileAttribute::Author, QStringLiteral("Ann")).Stored());
    {
        const FileInUse recording(file, FileUse::Recording);
        EXPECT_FALSE(DeleteMediaFile(file));
        QString error;
        EXPECT_FALSE(RenameMediaFile(file, renamed, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_FALSE(QFileInfo::exists(renamed));
        EXPECT_TRUE(QFileInfo::exists(GetThumbCachePath(file)));
        EXPECT_EQ(GetSettings().ReadFileAttribute(file, FileAttribute::Author).Value(), QStringLiteral("Ann"));
    }
    ASSERT_TRUE(RenameMediaFile(file, renamed));
    EXPECT_TRUE(DeleteMediaFile(renamed));
    EXPECT_FALSE(QFileInfo::exists(renamed));
    GetSettings().Close();
}
