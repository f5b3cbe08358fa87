#pragma once
// Names and containers of the files the editor writes: every edit lands beside the others in one
// output folder under a name built from its source, never over an existing file.
#include <QString>

#include "Settings.h"

// The containers the edit dialogs offer.
enum OutputFormat : int {
    OUTFMT_AVI = 0,
    OUTFMT_MP4 = 1,
    OUTFMT_FLV = 2,
    OUTFMT_WMV = 3,
};

// ".avi", ".mp4", ".flv", ".wmv"; any other value ".avi".
QString OutputFormatExtension(int outputFormat);
// The engine's output type of a format: 0 AVI, every other listed format MP4 (an ".flv" or
// ".wmv" file holds an MP4 stream, as recordings do); unknown values AVI like their extension.
int OutputTypeOfFormat(int outputFormat);
// The merge's engine output type: AVI for "avi" (and unknown values), MP4 for "mp4", the smaller
// MP4 bit rate for "flv" and the larger one for "wmv".
int MergeOutputTypeOfFormat(int outputFormat);
// The format of a source by its extension, any case: ".mp4" 1, ".flv" 2, ".wmv" 3, else 0.
int SourceFormatOfPath(const QString& path);

// The path without the extension of its file name: from the last dot of the name, unless a
// space follows that dot.
QString RemoveFileExtension(const QString& path);
// The base name of an edit: `format` (one "%s", such as the skin's "%s_merge") filled with the
// source path without its extension. Only the source's own extension goes, so "lesson.v2.mp4"
// becomes "lesson.v2_merge".
QString MakeBaseName(const QString& format, const QString& sourcePath);

// The output path for `baseName` (its file part is used as it stands) in `folder`, or in the
// save folder's "Output" folder (created with its parents) when folder is empty: the base with
// the format's extension, else "_001", "_002", ... before the extension, the first name that no
// file or folder has. An empty base name gives the folder itself. A given folder is not created.
// Null (and out emptied, *settingsFailure set) when folder is empty and the save folder could
// not be read.
QString* MakeOutputPath(QString* out, const QString& baseName, int outputFormat, const QString& folder = QString(),
                        SettingsError* settingsFailure = nullptr);
