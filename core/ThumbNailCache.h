#pragma once
// CThumbNailCache: thumbnails and durations of media files, made once per file with one
// shared engine player and then served from the media cache folder; file-type icons from the
// icon theme, one per extension. Safe to call from the list workers and the UI thread.
#include <QIcon>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include "CRefPtr.h"
#include "Tarquo.h"
#include "ZBSkinRecords.h"
#include "platform/HandleTable.h"

// An icon entry of the cache, shared by reference.
class CThumbNailIcon : public CRefObject {
public:
    // False (and no icon kept) for a null icon.
    bool SetIcon(const QIcon& icon);
    const QIcon& Icon() const { return m_icon; }

private:
    QIcon m_icon;
};

class CThumbNailCache {
public:
    CThumbNailCache() = default;
    ~CThumbNailCache();
    CThumbNailCache(const CThumbNailCache&) = delete;
    CThumbNailCache& operator=(const CThumbNailCache&) = delete;

    // The video's opening picture, its longer side scaled to maxSide (full size for maxSide
    // <= 0), and its duration in ms; the picture belongs to the caller. A cached thumbnail is
    // used while it is newer than the video and the video's size and time still match the
    // ones recorded with it. When the video cannot be opened any more, a cached picture is
    // still handed out with the duration 0. Any of the last three pointers may be null.
    bool GetVideoThumb(const QString& path, int maxSide, std::shared_ptr<_ZB_IMAGEEX>* image, int* durationMs,
                       int* width, int* height);
    // Duration and size straight from the video.
    bool GetVideoInfo(const QString& path, int* durationMs, int* width, int* height);
    // The duration as "hh:mm:ss" (FormatDuration of the whole seconds).
    bool GetVideoDurationText(const QString& path, QString* text, int* durationMs);

    // The icon of the file's type; null for an empty path. Icons are kept per extension
    // (compared exactly), except ".exe", which is looked up every time (*callerOwns true).
    QIcon GetFileIcon(const QString& path, bool* callerOwns);
    // The kept icon of the path's extension; null when none is kept or for ".exe".
    QIcon FindFileIcon(const QString& path);

private:
    bool EnsureInstance();
    // Adds the video to the shared player; 0 when the engine cannot open it.
    TarquoFile AddFile(const QString& path);

    std::mutex m_mutex;  // guards m_icons and the creation of m_instance
    std::map<QString, CRefPtr<CThumbNailIcon>> m_icons;
    TarquoInstance m_instance{};
};

// The process-wide cache, built on first use.
CThumbNailCache& GetThumbNailCache();
// Destroys the process-wide cache and frees its engine player; the program calls it before it
// ends the engine. A later GetThumbNailCache builds a new one.
void FreeThumbNailCache();

// Pictures as skin images. The longer side becomes maxSide (maxSide <= 0: full size); *width
// and *height get the file's own size. Transparent parts are laid on white.
bool LoadPictureThumb(const QString& path, int maxSide, std::shared_ptr<_ZB_IMAGEEX>* image, int* width,
                      int* height);
bool LoadPictureImage(const QString& path, std::shared_ptr<_ZB_IMAGEEX>* image);
// The cached thumbnail of a media file at full size; false when there is none.
bool LoadCachedVideoThumb(const QString& mediaPath, std::shared_ptr<_ZB_IMAGEEX>* image);

// Bitmaps for still sources of the engine ("BlankSource"), each side rounded to the nearest
// multiple of 16 (halves up, at least 16; sides <= 0 unchanged). The caller deletes the
// handle with platform::DeleteBitmap; 0 on failure.
platform::Handle CreateBlackFrameBitmap(int width, int height, int* outWidth, int* outHeight);
platform::Handle DrawImageToFrameBitmap(const _ZB_IMAGEEX& image, int width, int height, int* outWidth,
                                        int* outHeight);
platform::Handle LoadPictureFrameBitmap(const QString& path, int width, int height, int* outWidth, int* outHeight);
// The rounding of one side.
int FrameBitmapSide(int side);
