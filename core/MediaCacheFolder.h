#pragma once
// The hidden media cache folder ".KVMO" in the user's documents: for each media file a JPEG
// thumbnail of its opening picture ("K.jpg") and its duration ("K.info"), K being the MD5 of
// the file's full UTF-8 path. Also the text-file helpers the side-car files are written with.
#include <QString>

// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes; empty for an empty text.
QString GetStringMd5(const QString& text);

// Paths of the side-car files of a media file (the cache folder is created; it is a dot
// folder, so hidden). Empty when the documents folder cannot be found.
QString GetThumbCachePath(const QString& mediaPath);
QString GetInfoCachePath(const QString& mediaPath);

// Deletes the media file, its thumbnail and duration files, then its attributes row. False for
// a file in use (FilesInUse.h), which is left whole with its side-car files and row.
bool DeleteMediaFile(const QString& path);
// Renames a media file; a video's thumbnail moves with it (its duration file does not). False
// when oldPath does not exist (errorText untouched), is in use (FilesInUse.h) or the rename
// fails (errorText = the system's reason, at most 255 characters). The caller moves the
// attributes row.
bool RenameMediaFile(const QString& oldPath, const QString& newPath, QString* errorText = nullptr);
// Sets the file's last-write time to now; returns now (UTC) as "YYYY-MM-DD hh:mm:ss.zzz", or
// an empty text when the file is missing or its time cannot be set.
QString TouchFileTime(const QString& path);

// The file's last-write time in local time as "YYYY-MM-DD hh:mm:ss.zzz"; empty when missing.
// Two such texts of one machine compare in time order.
QString GetFileTimeText(const QString& path);
// "hh:mm:ss" while the hours are below 100, else "h:mm:ss".
QString FormatDuration(int seconds);

// Empty when the file is missing or unreadable.
QString ReadTextFile(const QString& path);
// Creates the parent folder and writes the text as UTF-8 without terminator.
bool WriteTextFile(const QString& path, const QString& text);
// The text between the first "<tag>" and the first "</tag>" after it; empty when either is missing.
QString GetXmlTagValue(const QString& text, const QString& tag);
