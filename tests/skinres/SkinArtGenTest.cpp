// The generator keeps documents and pictures in step: it reproduces the built resources exactly
// and refuses a document that names a picture cell it did not place.

#include "SkinDocReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The generator runs as a separate program from the build tree, so it has to be built before these
// tests start.
const QString kGenerator = QString(KM_BINARY_DIR) + "/bin/SkinArtGen";
const QString kSources = QString(KM_SOURCE_DIR) + "/skin/res";

// QFile::copy refuses to overwrite, so the target must be a fresh folder. The first failure ends
// the copy and leaves what was copied so far.
bool CopyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir src(from);
    for (const QString& name : src.entryList(QDir::Files))
        if (!QFile::copy(src.filePath(name), to + "/" + name))
            return false;
    for (const QString& dir : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!CopyTree(src.filePath(dir), to + "/" + dir))
            return false;
    return true;
}

struct GenRun {
    int exitCode;
    QString errors;
};
GenRun Generate(const QString& sources, const QString& out)
{
    QProcess p;
    p.start(kGenerator, {sources, out});
    // Also false when the program could not be started, so that case gets the same report and -1.
    if (!p.waitForFinished(120000))
        return {-1, "generator did not finish"};
    // A crash is turned into -1 too, so an exit code of 0 stands only for a normal end.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(SkinArtGen, ReproducesTheBuiltResources)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const GenRun run = Generate(kSources, out.path());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Compares byte for byte, so the generator must give identical output for identical sources,
    // in the pictures as well as in the documents.
    for (const char* file : {"129.xml", "332.xml", "300.png", "301.png", "128.png"})
        EXPECT_EQ(ReadFile(out.filePath(file)), ReadResource(QString(":/skinres/") + file)) << file;
}

TEST(SkinArtGen, RefusesDocumentsOutOfStepWithTheLayout)
{
    struct Case {
        const char* what;
        QString insert;   // added to the template's Images section
        QString message;  // expected in the generator's report
    };
    const Case cases[] = {
        {"unknown cell", R"(<Image Name="x" ResId="301" Rect="{{rect:no_such_cell}}"/>)", "unknown atlas cell"},
        {"part outside its cell", R"(<Image Name="x" ResId="301" Rect="{{rect:img_check:10,10,9,9}}"/>)", "bad part"},
        {"malformed part", R"(<Image Name="x" ResId="301" Rect="{{rect:img_check:1,2}}"/>)", "bad part"},
        {"one-sided text", R"(<Image Name="{{tr:only english}}" ResId="301"/>)", "needs two texts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        // Each case edits its own copy, so the real sources stay untouched and one bad entry
        // cannot affect the next case.
        const QString src = work.filePath("res");
        ASSERT_TRUE(CopyTree(kSources, src));
        QByteArray templ = ReadFile(src + "/skin.xml.in");
        // Without this marker the replace below would change nothing, and the generator would be
        // run on a valid template.
        ASSERT_TRUE(templ.contains("</Images>"));
        templ.replace("</Images>", c.insert.toUtf8() + "</Images>");
        QFile f(src + "/skin.xml.in");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(templ);
        f.close();
        const GenRun run = Generate(src, work.filePath("out"));
        EXPECT_NE(run.exitCode, 0);
        // Checks the reason as well as the failure, since an unrelated error would also give a
        // non-zero exit code.
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        // Fails only when both documents exist; one of them alone is tolerated after a refusal.
        EXPECT_FALSE(QFile::exists(work.filePath("out/129.xml")) && QFile::exists(work.filePath("out/332.xml")));
    }
    // A part inside its cell is accepted and becomes absolute coordinates.
    QTemporaryDir work;
    // The valid counterpart: the numbers after the cell name are offset x, offset y, width and
    // height within the cell.
    const QString src = work.filePath("res");
    ASSERT_TRUE(CopyTree(kSources, src));
    QByteArray templ = ReadFile(src + "/skin.xml.in");
    templ.replace("</Images>", R"(<Image Name="part" ResId="301" Rect="{{rect:img_check:2,3,4,5}}"/></Images>)");
    QFile f(src + "/skin.xml.in");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(templ);
    f.close();
    const GenRun run = Generate(src, work.filePath("out"));
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QString error;
    const auto doc = ParseSkinDocument(ReadFile(work.filePath("out/332.xml")), &error);
    ASSERT_TRUE(doc) << error.toStdString();
    // Both stay empty if the entry is not found; splitting an empty string gives one part, so the
    // size check below catches a missing img_check.
    QString check, part;
    for (const SkinNode* n : doc->Items("images", "image")) {
        if (n->Attr("Name") == "img_check")
            check = n->Attr("Rect");
        if (n->Attr("Name") == "part")
            part = n->Attr("Rect");
    }
    const QStringList c = check.split(',');
    ASSERT_EQ(c.size(), 4);
    // The offset is added to the cell's corner and the size is kept: a cell at 100,50 would make
    // the part 102,53,4,5.
    EXPECT_EQ(part, QString("%1,%2,4,5").arg(c[0].toInt() + 2).arg(c[1].toInt() + 3));
}
