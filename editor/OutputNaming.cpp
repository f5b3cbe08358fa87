/*
 * Turns a source path and a chosen format into a free output path. MakeBaseName fills the edit's
 * name pattern with the source path, and MakeOutputPath then picks the folder, adds the extension
 * and counts up while the name is taken. The format mappings treat unknown values as AVI.
 */
#include "OutputNaming.h"

#include <QDir>
#include <QFileInfo>

#include "Helpers.h"
#include "Settings.h"

QString OutputFormatExtension(int outputFormat)
{
    switch (outputFormat) {
    case OUTFMT_MP4: return QStringLiteral(".mp4");
    case OUTFMT_FLV: return QStringLiteral(".flv");
    case OUTFMT_WMV: return QStringLiteral(".wmv");
    default: return QStringLiteral(".avi");
    }
}

int OutputTypeOfFormat(int outputFormat)
{
    return outputFormat == OUTFMT_MP4 || outputFormat == OUTFMT_FLV || outputFormat == OUTFMT_WMV ? 1 : 0;
}

int MergeOutputTypeOfFormat(int outputFormat)
{
    // The format indexes 1..3 are the engine's MP4 types 1..3.
    return outputFormat == OUTFMT_MP4 || outputFormat == OUTFMT_FLV || outputFormat == OUTFMT_WMV ? outputFormat : 0;
}

int SourceFormatOfPath(const QString& path)
{
    const QString ext = PathFindExtension(path);
    for (int format : {OUTFMT_MP4, OUTFMT_FLV, OUTFMT_WMV})
        if (ext.compare(OutputFormatExtension(format), Qt::CaseInsensitive) == 0)
            return format;
    return OUTFMT_AVI;
}

QString RemoveFileExtension(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot at or before the last slash belongs to a folder or is missing: "/v1.2/clip" comes back
    // whole.
    if (dot <= slash || path.indexOf(QLatin1Char(' '), dot) >= 0)
        return path;
    return path.left(dot);
}

QString MakeBaseName(const QString& format, const QString& sourcePath)
{
    QString base = format;
    return base.replace(QLatin1String("%s"), RemoveFileExtension(sourcePath));
}

QString* MakeOutputPath(QString* out, const QString& baseName, int outputFormat, const QString& folder,
                        SettingsError* settingsFailure)
{
    QString dir = folder;
    if (dir.isEmpty()) {
        const SettingRead<QString> output = ReadSaveFolder(QStringLiteral("/Output"));
        if (!output) {
            if (settingsFailure) *settingsFailure = output.Error();
            out->clear();
            return nullptr;
        }
        dir = output.Value();
        if (!QFileInfo(dir).isDir())
            QDir().mkpath(dir);
    }
    if (baseName.isEmpty()) {
        *out = dir;
        return out;
    }
    // The base still carries the source's folder, so only the part after the last slash is joined
    // to the output folder.
    const QString path = QDir(dir).filePath(baseName.section(QLatin1Char('/'), -1));
    const QString ext = OutputFormatExtension(outputFormat);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too. The
    // name is not reserved: two calls before a file is written return the same path.
    QString candidate = path + ext;
    // The counter has no upper bound: after _999 comes _1000.
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QStringLiteral("%1_%2%3").arg(path).arg(n, 3, 10, QLatin1Char('0')).arg(ext);
    *out = candidate;
    return out;
}
