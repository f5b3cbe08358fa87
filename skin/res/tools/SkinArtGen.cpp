// Renders the skin pictures (atlases 300 and 301, the program icon 128) from the vector art in
// skin/res/art and fills the two skin documents from skin.xml.in, so that every rectangle the
// documents name comes from the same layout table that placed the picture.
//
//   SkinArtGen <source folder (skin/res)> <output folder>
//
// Writes 300.png, 301.png, 128.png, 129.xml (Chinese), 332.xml (English) and atlas-map.txt.
// Exits non-zero on any inconsistency (unknown placeholder, overlapping or out-of-bounds cell,
// missing art), which fails the build.

#include "ArtPainter.h"
#include "AtlasLayout.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

namespace {

bool Fail(const QString& message)
{
    std::fprintf(stderr, "SkinArtGen: %s\n", qPrintable(message));
    return false;
}

QString ReadText(const QString& path, bool* ok)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *ok = Fail("cannot read " + path);
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    // Leave an unchanged file alone so that the resources are not rebuilt for nothing.
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == bytes)
        return true;
    old.close();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return Fail("cannot write " + path);
    return true;
}

struct Language {
    const char* code;
    int resourceId;
    const char* face;
    const char* stringsFile;
    int trIndex; // which side of {{tr:English|Chinese}}
};

// Fills one document. Every placeholder must resolve; anything left over is an error.
bool FillDocument(const QString& templ, const QString& strings, const Language& lang,
                  const AtlasLayout& layout, QString* out)
{
    QString text = templ;
    text.replace("{{strings}}", strings);
    text.replace("{{face}}", QString::fromUtf8(lang.face));

    // Cells first, then texts, so that a text may hold a cell ({{tr:0,0,0,0|{{rect:NAME}}}}).
    for (const char* pass : {"rect", "tr"}) {
        const QRegularExpression placeholder(QString(R"(\{\{(%1):([^{}]*)\}\})").arg(pass));
        QString result;
        qsizetype last = 0;
        auto it = placeholder.globalMatch(text);
        while (it.hasNext()) {
            const auto m = it.next();
            result += text.mid(last, m.capturedStart() - last);
            const QString kind = m.captured(1);
            const QString arg = m.captured(2);
            if (kind == "rect") {
                // NAME or NAME:dx,dy,w,h (a part of the cell, for nine-slice pieces).
                const QString name = arg.section(':', 0, 0);
                const AtlasCell* cell = layout.Find(name);
                if (!cell)
                    return Fail(QString("%1: unknown atlas cell \"%2\"").arg(lang.code, name));
                QRect r = cell->rect;
                if (arg.contains(':')) {
                    const QStringList n = arg.section(':', 1).split(',');
                    bool good = n.size() == 4;
                    int v[4] = {};
                    for (int i = 0; good && i < 4; ++i)
                        v[i] = n[i].trimmed().toInt(&good);
                    const QRect part(r.x() + v[0], r.y() + v[1], v[2], v[3]);
                    if (!good || part.isEmpty() || !r.contains(part))
                        return Fail(QString("%1: bad part \"%2\" of cell %3").arg(lang.code, arg, name));
                    r = part;
                }
                result += QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            } else {
                const QStringList sides = arg.split('|');
                if (sides.size() != 2)
                    return Fail(QString("%1: {{tr:%2}} needs two texts").arg(lang.code, arg));
                result += sides[lang.trIndex];
            }
            last = m.capturedEnd();
        }
        result += text.mid(last);
        text = result;
    }
    const QString& result = text;
    if (result.contains("{{"))
        return Fail(QString("%1: unresolved placeholder near \"%2\"")
                        .arg(lang.code, result.mid(result.indexOf("{{"), 40)));
    *out = result;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Rendering text into the logo needs a GUI application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: SkinArtGen <skin/res folder> <output folder>\n");
        return 2;
    }
    const QString src = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outDir);

    ArtPainter art(src + "/art");
    AtlasLayout layout;
    if (!BuildLayout(art, &layout))
        return 1;
    QString problem;
    if (!layout.Check(&problem)) {
        Fail(problem);
        return 1;
    }

    for (const AtlasPicture& picture : layout.Pictures()) {
        const QImage image = layout.Render(picture.id, art);
        if (image.isNull() || !art.Ok()) {
            Fail(QString("rendering picture %1 failed: %2").arg(picture.id).arg(art.Error()));
            return 1;
        }
        QByteArray png;
        if (!WritePng(image, &png) || !WriteBytes(QString("%1/%2.png").arg(outDir).arg(picture.id), png))
            return 1;
    }

    bool ok = true;
    const QString templ = ReadText(src + "/skin.xml.in", &ok);
    const Language languages[] = {
        {"zh", 129, "宋体", "strings-zh.xml", 1},
        {"en", 332, "Arial", "strings-en.xml", 0},
    };
    for (const Language& lang : languages) {
        const QString strings = ReadText(src + "/" + lang.stringsFile, &ok);
        if (!ok)
            return 1;
        QString doc;
        if (!FillDocument(templ, strings, lang, layout, &doc))
            return 1;
        // UTF-8 with byte-order mark, so that the reader never has to guess the encoding.
        const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + doc.toUtf8();
        if (!WriteBytes(QString("%1/%2.xml").arg(outDir).arg(lang.resourceId), bytes))
            return 1;
    }

    QString map;
    QTextStream ts(&map);
    ts << "# name picture x y width height\n";
    for (const AtlasCell& cell : layout.Cells())
        ts << cell.name << ' ' << cell.picture << ' ' << cell.rect.x() << ' ' << cell.rect.y() << ' '
           << cell.rect.width() << ' ' << cell.rect.height() << '\n';
    ts.flush();
    if (!WriteBytes(outDir + "/atlas-map.txt", map.toUtf8()))
        return 1;
    return 0;
}
