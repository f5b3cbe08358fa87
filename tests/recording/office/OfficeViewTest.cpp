// The courseware view with the real LibreOffice: documents that LibreOffice wrote itself
// (make-fixtures.sh), their page counts, page turning, the cache, failures, cancel and time-out.
// Conversions take seconds each, so they are few and the suite holds a lock of its own.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "FileDialogs.h"
#include "KeJianParaTip.h"
#include "OfficeContainer.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/Paths.h"
#include "platform/qt/WindowNotify.h"

namespace {

// Runs the courseware view against the installed LibreOffice, which turns a document into a PDF in
// a child process while the view waits and then shows the pages. View builds the view and its tip
// with a private cache; a test opens a document, lets the event loop run through WaitFor until the
// state it needs is reached, and reads pages, bars, messages and cache files. Whether a child
// really ended is checked from outside, by counting the members of its process group. main has to
// load the skin and set this pointer before the tests start, since the fixture and the expected
// messages depend on it.
ZBSkinLoader* g_skin = nullptr;
// An upper bound of 400 seconds, not an expected duration: the waits end as soon as their
// condition holds.
constexpr int kSlowMachineMs = 400000;

// Keeps the event loop running while it waits, in steps of 50 ms, so results can arrive and change
// what the condition reads. The condition is tested before the clock: one that already holds costs
// no time, and one that came true during the last step still counts.
bool WaitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        QTest::qWait(50);
    }
    return true;
}

// Processes of a group that are still alive (zombies are gone already), read from /proc.
int LiveMembersOfGroup(qint64 group)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        // A process that ended after the listing has no stat file any more and is passed over.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        // "pid (comm) state ppid pgrp ...": the name may hold spaces, the fields after it do not.
        const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        // From "12 (a b) S 1 12 ..." the cut leaves "S 1 12 ...": field 0 is the state and field 2
        // the group. The size check comes first because an empty read would leave too few fields.
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != QLatin1String("Z")) ++count;
    }
    return count;
}

// Searches the subfolders too. A folder that does not exist gives an empty list, so a cache that
// was never created counts as holding no PDF.
QStringList FilesUnder(const QString& dir, const QString& pattern)
{
    QStringList found;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// The folder is a string literal set by the build and joined with the slash at compile time.
QString Fixture(const char* name) { return QStringLiteral(KM_OFFICE_FIXTURES "/") + QLatin1String(name); }

// Builds an expected message from the skin, so the tests follow its wording. A missing text fails
// the test at once; otherwise two empty strings could be equal and hide it.
QString Text(const char* key, const QString& arg = QString())
{
    QString text = GetSkinString(QLatin1String(key));
    EXPECT_FALSE(text.isEmpty()) << key;
    return text.replace(QLatin1String("%s"), arg);
}

// A view and its tip in a window, with a cache of their own and copies of the fixtures.
struct View {
    // Declared first and so removed last, after the view that keeps its cache in it. The window in
    // turn outlives the tip and the view, its children.
    QTemporaryDir dir;
    QWidget top;
    CKeJianParaTip tip;
    COfficeContainer office;

    View()
    {
        top.resize(820, 700);
        tip.SetSkinLoader(g_skin);
        tip.Create(QRect(0, 640, 820, 44), &top, CKeJianParaTip::IDC_OFFICE_TIP);
        office.SetSkinLoader(g_skin);
        office.Create(QRect(10, 10, 800, 600), &top, COfficeContainer::IDC_OFFICE);
        // The two are tied in both directions: the view shows and hides the tip's bars, and the
        // tip passes the clicks on them to the view.
        office.SetTip(&tip);
        tip.SetContainer(&office);
        // A cache inside the temporary folder, so a PDF kept by an earlier run cannot spare a
        // conversion that the test expects to see.
        office.Converter().SetCacheRoot(dir.filePath(QStringLiteral("cache")));
        // A loaded machine (the whole suite at once) can make one conversion take minutes.
        office.Converter().SetTimeout(kSlowMachineMs);
        top.show();
    }
    // Ends a conversion still under way while the tip and the window exist; some tests finish with
    // one running.
    ~View() { office.CloseDocument(); }

    // Works on a copy, because tests change file times and the name shows up in messages.
    // QFile::copy does not overwrite, so a second copy under the same name in one test fails.
    QString Copy(const char* fixture, const QString& as = QString())
    {
        const QString target = dir.filePath(as.isEmpty() ? QFileInfo(Fixture(fixture)).fileName() : as);
        EXPECT_TRUE(QFile::copy(Fixture(fixture), target)) << fixture;
        return target;
    }
    // Sends the notification that a click on a bar would send. Anything but the page bar is taken
    // to mean the close bar.
    void Tip(unsigned bar, int code)
    {
        platform::SendNotify(&tip, bar == CKeJianParaTip::IDC_PAGE_BAR ? tip.PageBar() : tip.CloseBar(), code);
    }
    // The process id becomes positive once the child has started, which may be some time after
    // OpenDocument returned.
    bool WaitForChild(int ms = 20000)
    {
        return WaitFor([this] { return office.Converter().ChildPid() > 0; }, ms);
    }
    QImage Screen() { return office.grab().toImage(); }
};

TEST(OfficeDocKind, ExtensionsIgnoreCaseAndFiltersExistInLibreOffice)
{
    // The last extension decides, in either case of letters. A bare "pptx" has none,
    // "deck.pptx.txt" is a txt, and the dot in "/in.docx/file" belongs to a folder.
    const struct { const char* path; int kind; } cases[] = {
        {"/a/lesson.PPTX", OFFICE_DOC_PPT}, {"old.Ppt", OFFICE_DOC_PPT},     {"report.DOCX", OFFICE_DOC_WORD},
        {"x.doc", OFFICE_DOC_WORD},         {"marks.XLS", OFFICE_DOC_EXCEL}, {"marks.xlsx", OFFICE_DOC_EXCEL},
        {"notes.pdf", OFFICE_DOC_NONE},     {"pptx", OFFICE_DOC_NONE},       {"deck.pptx.txt", OFFICE_DOC_NONE},
        {"/in.docx/file", OFFICE_DOC_NONE}, {"", OFFICE_DOC_NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(GetOfficeDocKind(QLatin1String(c.path)), c.kind) << c.path;

    // Every import filter the converter names is one the installed LibreOffice defines.
    const QString program = FindOfficeProgram();
    ASSERT_FALSE(program.isEmpty());
    // The program found may be a link from a common folder. Its real path is needed first, because
    // share/registry lies beside the real program folder.
    const QDir registry(QFileInfo(QFileInfo(program).canonicalFilePath()).dir().absoluteFilePath("../share/registry"));
    QString defined;
    for (const QString& xcd : registry.entryList({"*.xcd"}, QDir::Files)) {
        QFile f(registry.absoluteFilePath(xcd));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The definitions are spread over several files and it does not matter which one holds a
        // filter, so they are joined and searched as one text.
        defined += QString::fromUtf8(f.readAll());
    }
    for (const char* path : {"a.ppt", "a.PPTX", "a.doc", "a.docx", "a.xls", "a.xlsx"}) {
        const QString filter = OfficeImportFilter(QLatin1String(path));
        ASSERT_FALSE(filter.isEmpty()) << path;
        // Looks for the name as a whole quoted attribute, so a filter that is merely the beginning
        // of a longer name does not match.
        EXPECT_TRUE(defined.contains(QStringLiteral("oor:name=\"%1\"").arg(filter))) << filter.toStdString();
    }
    // A file of another kind gets no filter, which shows that the names above come from the
    // extension and not from a default.
    EXPECT_TRUE(OfficeImportFilter("a.txt").isEmpty());
}

TEST(OfficeConverter, MissingLibreOfficeOrItsPartIsToldWithASkinText)
{
    // An installation that has Writer only.
    QTemporaryDir fake;
    ASSERT_TRUE(QDir(fake.path()).mkpath("program") && QDir(fake.path()).mkpath("share/registry"));
    const QString soffice = fake.filePath("program/soffice");
    QFile script(soffice);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    // A new file is not executable, and this one has to pass for a program.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile writer(fake.filePath("share/registry/writer.xcd"));
    // The file stays empty: its presence is enough for Writer to count as installed, as the first
    // case below expects.
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.close();

    View v;
    const QString deck = v.Copy("three-slides.pptx");
    // The same fake program gives different results by document kind: Writer is there, Impress and
    // Calc are not. A path to nothing and an empty path both mean that there is no program,
    // whatever the kind.
    const struct { QString program; int kind; COfficeConverter::Result result; QString message; } cases[] = {
        {soffice, OFFICE_DOC_WORD, COfficeConverter::CONVERT_OK, QString()},
        {soffice, OFFICE_DOC_PPT, COfficeConverter::CONVERT_NO_MODULE, Text("str_office_no_module", "Impress")},
        {soffice, OFFICE_DOC_EXCEL, COfficeConverter::CONVERT_NO_MODULE, Text("str_office_no_module", "Calc")},
        {fake.filePath("program/none"), OFFICE_DOC_PPT, COfficeConverter::CONVERT_NO_PROGRAM, Text("str_office_no_program")},
        {QString(), OFFICE_DOC_WORD, COfficeConverter::CONVERT_NO_PROGRAM, Text("str_office_no_program")},
    };
    for (const auto& c : cases) {
        v.office.Converter().SetProgram(c.program);
        EXPECT_EQ(v.office.Converter().CheckInstalled(c.kind), c.result) << c.kind;
        // The one document copied here is a presentation, so just those cases go on to open it
        // through the view.
        if (c.kind != OFFICE_DOC_PPT) continue;
        // The open is refused before a child starts: nothing is converting, the reason is ready to
        // be shown and the open bar stays for another try.
        EXPECT_FALSE(v.office.OpenDocument(deck));
        EXPECT_EQ(v.office.LastMessage(), c.message);
        EXPECT_FALSE(v.office.IsConverting());
        EXPECT_TRUE(v.office.OpenBar()->isVisible());
    }
    // What this machine has installed: every part.
    v.office.Converter().SetProgram(FindOfficeProgram());
    for (int kind : {OFFICE_DOC_PPT, OFFICE_DOC_WORD, OFFICE_DOC_EXCEL})
        EXPECT_EQ(v.office.Converter().CheckInstalled(kind), COfficeConverter::CONVERT_OK) << kind;
}

// Start called without the check: a program that cannot start is one failure, reported once.
TEST(OfficeConverter, AProgramThatCannotStartIsOneFailure)
{
    QTemporaryDir dir;
    const QString deck = dir.filePath(QStringLiteral("deck.pptx"));
    ASSERT_TRUE(QFile::copy(Fixture("three-slides.pptx"), deck));
    COfficeConverter converter;
    converter.SetCacheRoot(dir.filePath(QStringLiteral("cache")));
    // An empty path and a path to nothing may fail at different points of the start, and both have
    // to end in the same single report.
    for (const QString& program : {QString(), dir.filePath(QStringLiteral("none"))}) {
        converter.SetProgram(program);
        // Gathers each report instead of keeping the last, so a second one would show. It is new
        // for each program, and the wait below lets the callback run while it still exists.
        std::vector<COfficeConverter::Result> results;
        converter.Start(deck, [&](COfficeConverter::Result r, const QString& pdf) {
            results.push_back(r);
            EXPECT_TRUE(pdf.isEmpty());
        });
        EXPECT_TRUE(WaitFor([&] { return !results.empty(); }, 5000)) << program.toStdString();
        // Gives a second report time to arrive before the exact comparison.
        QTest::qWait(50);
        EXPECT_EQ(results, std::vector<COfficeConverter::Result>{COfficeConverter::CONVERT_FAILED}) << program.toStdString();
        EXPECT_FALSE(converter.IsRunning());
    }
}

TEST(OfficeView, ShowsEachKindPageByPageAndReusesTheCache)
{
    const struct { const char* fixture; int kind; int pages; } docs[] = {
        {"two-pages.docx", OFFICE_DOC_WORD, 2},
        {"three-slides.pptx", OFFICE_DOC_PPT, 3},
        {"sheet.xlsx", OFFICE_DOC_EXCEL, 1},
    };
    View v;
    // The empty view's colour, taken before a document is open; the corner must still have it once
    // a page is shown, as the page does not fill the view.
    const QColor back = v.Screen().pixelColor(5, 5);
    for (const auto& d : docs) {
        SCOPED_TRACE(d.fixture);
        const QString path = v.Copy(d.fixture);
        ASSERT_TRUE(v.office.OpenDocument(path));
        EXPECT_EQ(v.office.DocKind(), d.kind);
        // OpenDocument returns while the conversion is still to come: the text that tells of it is
        // shown and the open bar is gone.
        EXPECT_TRUE(v.office.IsConverting());
        EXPECT_FALSE(v.office.ConvertingText().isEmpty());
        EXPECT_FALSE(v.office.OpenBar()->isVisible());
        ASSERT_TRUE(WaitFor([&] { return !v.office.IsConverting(); }, kSlowMachineMs));
        ASSERT_TRUE(v.office.HasPages()) << v.office.LastMessage().toStdString();
        EXPECT_EQ(v.office.PageCount(), d.pages);
        EXPECT_TRUE(v.tip.PageBar()->isVisible());
        EXPECT_TRUE(v.office.DrawWnd()->isVisible());
        // The drawing overlay covers the whole view, not just the page, so strokes may run over
        // the margins.
        EXPECT_EQ(v.office.DrawWnd()->geometry(), v.office.rect());

        // A white page in the middle of the dark view.
        const QImage first = v.Screen();
        EXPECT_EQ(first.pixelColor(5, 5), back);
        // (400, 300) is the middle of the 800 x 600 view and so on the page; the limit of 240
        // accepts a white that is not quite pure.
        EXPECT_GT(first.pixelColor(400, 300).lightness(), 240);

        // Next and previous through the tip, clamped at both ends.
        for (int i = 0; i < d.pages + 1; ++i) v.Tip(CKeJianParaTip::IDC_PAGE_BAR, CKeJianParaTip::PAGE_NEXT);
        // One click more than there are pages: with three pages four clicks start from index 0,
        // two reach index 2 and the other two must change nothing.
        EXPECT_EQ(v.office.PageIndex(), d.pages - 1);
        // A document of one page has nowhere to turn to, so its picture is not expected to change.
        if (d.pages > 1) EXPECT_NE(v.Screen(), first);
        for (int i = 0; i < d.pages + 1; ++i) v.Tip(CKeJianParaTip::IDC_PAGE_BAR, CKeJianParaTip::PAGE_PREV);
        EXPECT_EQ(v.office.PageIndex(), 0);
        // Pixel for pixel the same: turning back must leave neither a shift nor a remnant of
        // another page.
        EXPECT_EQ(v.Screen(), first);

        // Closed and opened again unchanged: straight from the cache, no LibreOffice.
        const QString kept = v.office.Converter().CacheFileFor(path);
        // The pointer difference is the round's index, so the cache holds one PDF after the first
        // document and three after the last: closing a document does not drop its PDF.
        EXPECT_EQ(FilesUnder(v.office.Converter().CacheRoot(), "*.pdf").size(), int(&d - docs) + 1);
        // Noted so that the second open can be shown to have left the file alone: a new conversion
        // would have written it again.
        const QDateTime keptTime = QFileInfo(kept).lastModified();
        ASSERT_TRUE(keptTime.isValid());
        v.Tip(CKeJianParaTip::IDC_CLOSE_BAR, CKeJianParaTip::CLOSE);
        EXPECT_FALSE(v.office.HasPages());
        EXPECT_TRUE(v.office.OpenBar()->isVisible());
        EXPECT_FALSE(v.tip.PageBar()->isVisible());
        EXPECT_FALSE(v.office.DrawWnd()->isVisible());
        ASSERT_TRUE(v.office.OpenDocument(path));
        // With a cached PDF the pages are there as soon as OpenDocument returns, so no wait comes
        // before these checks.
        EXPECT_FALSE(v.office.IsConverting());
        EXPECT_TRUE(v.office.HasPages());
        EXPECT_EQ(v.office.PageCount(), d.pages);
        EXPECT_EQ(QFileInfo(kept).lastModified(), keptTime);
        v.office.CloseDocument();
    }

    // A changed file is converted again.
    const QString path = v.dir.filePath("two-pages.docx");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The content stays the same and just the modification time moves, so the time alone must make
    // the cached PDF out of date. A minute ahead is clear of any coarse file time.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    ASSERT_TRUE(v.office.OpenDocument(path));
    EXPECT_TRUE(v.office.IsConverting());
}

TEST(OfficeView, GarbagePresentationFailsCleanly)
{
    View v;
    const QString path = v.dir.filePath("broken.pptx");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    QByteArray bytes(4096, 0);
    for (char& b : bytes) b = char(random());
    f.write(bytes);
    f.close();

    // Opening succeeds, since at this point the extension decides; that the content is worthless
    // comes out in the conversion.
    ASSERT_TRUE(v.office.OpenDocument(path));
    ASSERT_TRUE(WaitFor([&] { return !v.office.IsConverting(); }, kSlowMachineMs));
    EXPECT_FALSE(v.office.HasPages());
    // The kind was set while converting and has to be reset on failure, or the view would claim a
    // document that it does not show.
    EXPECT_EQ(v.office.DocKind(), OFFICE_DOC_NONE);
    // The message names the document without folder and extension: broken.pptx becomes "broken".
    EXPECT_EQ(v.office.LastMessage(), Text("str_office_open_failed", "broken"));
    EXPECT_TRUE(v.office.OpenBar()->isVisible());
    EXPECT_FALSE(v.tip.PageBar()->isVisible());
    EXPECT_FALSE(v.office.DrawWnd()->isVisible());
    // Neither a PDF nor a working folder is left behind.
    EXPECT_TRUE(FilesUnder(v.office.Converter().CacheRoot(), "*.pdf").isEmpty());
    // Working folders lie directly under the cache root with the prefix tmp-, so no deeper search
    // is needed.
    EXPECT_TRUE(QDir(v.office.Converter().CacheRoot()).entryList({"tmp-*"}, QDir::Dirs).isEmpty());
}

TEST(OfficeView, CloseOrANewOpenEndsTheChildAndNothingAppearsLater)
{
    View v;
    const QString text = v.Copy("two-pages.docx");
    const QString deck = v.Copy("three-slides.pptx");

    ASSERT_TRUE(v.office.OpenDocument(text));
    ASSERT_TRUE(v.WaitForChild());
    // Kept because the converter reports another child after the next open. The number also serves
    // as the group's, as the child leads a process group of its own.
    const qint64 first = v.office.Converter().ChildPid();
    // The office core has started under the script.
    EXPECT_TRUE(WaitFor([&] { return LiveMembersOfGroup(first) >= 2; }, 60000));

    // A new open ends the first child's whole group.
    ASSERT_TRUE(v.office.OpenDocument(deck));
    // Two seconds for the whole group. Ending the script alone would leave the office core running
    // under it, and the count would not reach zero.
    EXPECT_TRUE(WaitFor([&] { return LiveMembersOfGroup(first) == 0; }, 2000));
    ASSERT_TRUE(v.WaitForChild());
    const qint64 second = v.office.Converter().ChildPid();
    EXPECT_NE(second, first);
    EXPECT_EQ(v.office.DocKind(), OFFICE_DOC_PPT);
    // Waits for the core again, so that closing is tried on a full group and not on a script that
    // has just begun.
    EXPECT_TRUE(WaitFor([&] { return LiveMembersOfGroup(second) >= 2; }, 60000));

    v.Tip(CKeJianParaTip::IDC_CLOSE_BAR, CKeJianParaTip::CLOSE);
    EXPECT_FALSE(v.office.IsConverting());
    EXPECT_TRUE(WaitFor([&] { return LiveMembersOfGroup(second) == 0; }, 2000));
    // The close cancelled the conversion and its group is gone (above): nothing can arrive any
    // more. What was queued before is delivered now, and shows nothing, keeps nothing.
    QCoreApplication::sendPostedEvents();
    // Handles the events that are already queued, so a late result would have to show itself
    // before the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(v.office.HasPages());
    EXPECT_TRUE(v.office.OpenBar()->isVisible());
    // A conversion that the user cancelled is no failure, so no message may be left to be shown.
    EXPECT_TRUE(v.office.LastMessage().isEmpty());
    EXPECT_TRUE(FilesUnder(v.office.Converter().CacheRoot(), "*.pdf").isEmpty());
}

TEST(OfficeView, TimeOutEndsTheChildAndTellsTheUser)
{
    View v;
    // Copied under another name, which the message at the end has to repeat as "slow".
    const QString text = v.Copy("two-pages.docx", "slow.docx");
    // The office under a script that lingers after it: an idle machine converts two pages
    // within any short time-out, and the time-out must come whatever the machine's speed. The
    // office's parts are found beside the script.
    const QString office = QFileInfo(FindOfficeProgram()).canonicalFilePath();
    ASSERT_TRUE(QDir().mkpath(v.dir.filePath(QStringLiteral("office/program"))));
    // The check for installed parts looks beside the program. Without this link the script would
    // be refused as an office without Writer, and no child would start.
    ASSERT_TRUE(QFile::link(QFileInfo(office).dir().absoluteFilePath(QStringLiteral("../share")),
                            v.dir.filePath(QStringLiteral("office/share"))));
    QFile slowOffice(v.dir.filePath(QStringLiteral("office/program/soffice")));
    ASSERT_TRUE(slowOffice.open(QIODevice::WriteOnly));
    // The script runs the real office with the arguments it was given and then turns into a sleep
    // of 600 seconds. Because of exec the sleep keeps the script's process id, so the child is
    // still there long after the PDF could be ready.
    slowOffice.write("#!/bin/sh\n'" + office.toUtf8() + "' \"$@\"\nexec sleep 600\n");
    slowOffice.close();
    slowOffice.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    v.office.Converter().SetProgram(slowOffice.fileName());
    // Replaces the fixture's 400 seconds with 1.5 for this test.
    v.office.Converter().SetTimeout(1500);
    ASSERT_TRUE(v.office.OpenDocument(text));
    ASSERT_TRUE(v.WaitForChild());
    const qint64 child = v.office.Converter().ChildPid();
    // A minute is well beyond the time-out and well short of the 600 second sleep, so a conversion
    // that ends in between was ended by the time-out.
    ASSERT_TRUE(WaitFor([&] { return !v.office.IsConverting(); }, 60000));
    EXPECT_TRUE(WaitFor([&] { return LiveMembersOfGroup(child) == 0; }, 2000));
    EXPECT_FALSE(v.office.HasPages());
    EXPECT_EQ(v.office.LastMessage(), Text("str_office_timeout", "slow"));
    EXPECT_TRUE(v.office.OpenBar()->isVisible());
}

TEST(OfficeView, OpenDialogShowsTheFilterTextsAndStartsInTheLastFolder)
{
    View v;
    const struct {
        int code;
        const char* label;
    } cases[] = {
        {COfficeContainer::OPEN_PPT, "PowerPoint Files (*.ppt;*.pptx)"},
        {COfficeContainer::OPEN_WORD, "Word Files (*.doc; *.docx)"},
        {COfficeContainer::OPEN_EXCEL, "Excel Files (*.xls;*.xlsx)"},
    };
    // The label already shows the patterns in brackets as text. A second bracket must follow it,
    // since that is where Qt's file dialog reads the patterns it filters by.
    for (const auto& c : cases)
        EXPECT_TRUE(COfficeContainer::DialogFilter(c.code).startsWith(QLatin1String(c.label) + QLatin1String(" ("))) << c.label;
    // The three buttons have the texts above; a code beyond them gives an empty filter.
    EXPECT_TRUE(COfficeContainer::DialogFilter(3).isEmpty());

    // First the documents folder, then the folder of the document chosen last.
    EXPECT_EQ(v.office.DialogStartFolder(), FileDialogStartFolder());
    EXPECT_EQ(v.office.DialogStartFolder(), QString::fromStdString(platform::DocumentsDir()));
    // A text file is no office document, so choosing it starts no conversion, while its folder can
    // still be remembered.
    const QString notes = v.dir.filePath(QStringLiteral("notes.txt"));
    QFile(notes).open(QIODevice::WriteOnly);
    QString asked;
    // Stands in for the dialog, which would otherwise block the test. It notes the filter it was
    // asked with and answers with the chosen path.
    v.office.SetFileChooser([&](const QString& filter) {
        asked = filter;
        return notes;
    });
    v.office.OnOpenButton(COfficeContainer::OPEN_WORD);
    EXPECT_EQ(asked, COfficeContainer::DialogFilter(COfficeContainer::OPEN_WORD));
    // The folder is remembered from the choice itself, although this file cannot be opened as a
    // document.
    EXPECT_EQ(v.office.DialogStartFolder(), QFileInfo(notes).absolutePath());
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is built, so this has to be set before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ZBSkinLoader skin;
    // Without the skin the expected texts would be missing throughout. The code 2 sets this apart
    // from the 1 that failed tests return.
    if (!skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin)) return 2;
    g_skin = &skin;
    SetSkinStringLoader(&skin);
    const int rc = RUN_ALL_TESTS();
    // The skin is local to main, so the global pointer to it is cleared before it is destroyed.
    SetSkinStringLoader(nullptr);
    return rc;
}
