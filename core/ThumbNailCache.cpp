/*
 * Makes JPEG thumbnails of videos with one shared engine instance, keeps them as files and loads
 * them as skin images; it also keeps file-type icons in memory and prepares bitmaps for the
 * engine. GetVideoThumb first tries the stored thumbnail and its info text, and opens the video
 * only for what they cannot give. Loaded pictures go through LoadThumb and MakeImage, whether they
 * come from a file or from a fresh JPEG in memory. The cache object lives in a holder with its own
 * mutex, apart from the one that guards the icons and the creation of the instance.
 */
#include "ThumbNailCache.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Helpers.h"
#include "MediaCacheFolder.h"
#include "ZBImage.h"
#include "platform/Bitmap.h"

namespace {

// Buffers that the engine allocated must go back through its own free function, also on an early
// return.
struct EngineBufDeleter {
    void operator()(std::uint8_t* p) const { Tarquo_FreeBuf(p); }
};
using EngineBuf = std::unique_ptr<std::uint8_t, EngineBufDeleter>;

// Sizes and times of the video that a thumbnail was made from, kept in its .info file beside
// the duration: a video replaced by another one with an older time still gets a new thumbnail.
QString InfoText(const QString& mediaPath, int durationMs) {
    // The tags are read back by name: VideoTime by GetVideoThumb, Size and Time by IsThumbValid.
    return QStringLiteral("<VideoTime>%1</VideoTime><Size>%2</Size><Time>%3</Time>")
        .arg(durationMs)
        .arg(GetFileSize64(mediaPath))
        .arg(GetFileTimeText(mediaPath));
}

bool IsThumbValid(const QString& mediaPath, const QString& thumb, const QString& info) {
    const QString mediaTime = GetFileTimeText(mediaPath);
    const QString thumbTime = GetFileTimeText(thumb);
    // The times are compared as texts and must differ: a thumbnail with the same time text as its
    // video counts as stale and is made again. An empty text for either file also means not valid.
    if (mediaTime.isEmpty() || thumbTime.isEmpty() || !(thumbTime > mediaTime)) return false;
    const QString text = ReadTextFile(info);
    const QString size = GetXmlTagValue(text, QStringLiteral("Size"));
    const QString time = GetXmlTagValue(text, QStringLiteral("Time"));
    // A missing Size or Time tag does not reject the thumbnail; only a recorded value that differs
    // does.
    if (!size.isEmpty() && size != QString::number(GetFileSize64(mediaPath))) return false;
    return time.isEmpty() || time == mediaTime;
}

// A null image pointer makes this a mere test whether the picture can be converted; *image is set
// only on success.
bool MakeImage(const QImage& picture, std::shared_ptr<_ZB_IMAGEEX>* image) {
    auto zb = std::make_shared<ZBImage>();
    if (picture.isNull() || !zb->LoadFromHBitmap(picture)) return false;
    auto record = std::make_shared<_ZB_IMAGEEX>();
    record->picture = std::move(zb);
    record->source = RECT{0, 0, picture.width(), picture.height()};
    if (image) *image = std::move(record);
    return true;
}

bool LoadThumb(QImageReader& reader, int maxSide, std::shared_ptr<_ZB_IMAGEEX>* image, int* width, int* height) {
    // The size is asked for before decoding, so *width and *height get the file's own size and not
    // the scaled one. They are already set when a later step fails.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) return false;
    if (width) *width = size.width();
    if (height) *height = size.height();
    QSize target = size;
    if (maxSide > 0) {
        const int w = size.width(), h = size.height();
        if (w <= 0 || h <= 0) return false;
        // With maxSide 160, a 1920 x 1080 picture becomes 160 x 160 * 1080 / 1920 = 90, and an 80
        // x 60 one is enlarged to 160 x 120.
        if (w > h) target = QSize(maxSide, maxSide * h / w);
        else if (h > w) target = QSize(maxSide * w / h, maxSide);
        else target = QSize(maxSide, maxSide);
        // Integer division can bring the short side to 0: 4000 x 10 at maxSide 160 gives 160 * 10
        // / 4000 = 0, and the load fails.
        if (target.isEmpty()) return false;
        // JPEG readers decode straight to the small size, which keeps lists of many videos quick.
        reader.setScaledSize(target);
    }
    const QImage decoded = reader.read();
    if (decoded.isNull()) return false;
    // A format without alpha, filled with white first, so that transparent pixels of the decoded
    // picture end up white.
    QImage picture(target, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(QPoint(0, 0), target), decoded);
    }
    return MakeImage(picture, image);
}

// Writes beside the target and renames, so a thread reading the thumbnail never sees half of it.
bool WriteFileAtomically(const QString& path, const std::uint8_t* data, int len) {
    // The thread's hash in the name keeps two threads that make the same thumbnail from writing
    // into one temporary file. The name extends the target path, so both are in the same folder
    // and the rename need not cross file systems.
    const QString tmp = path + QStringLiteral(".%1.tmp").arg(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    if (!WriteBufferToFile(tmp, data, static_cast<std::uint32_t>(len))) {
        ForceDeleteFile(tmp);
        return false;
    }
    if (std::rename(tmp.toStdString().c_str(), path.toStdString().c_str()) != 0) {
        ForceDeleteFile(tmp);
        return false;
    }
    return true;
}

// The icon theme's picture of the file's type (by its contents when it exists, else by its
// name), the style's plain file icon where the theme has none.
QIcon TypeIcon(const QString& path) {
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    // The specific name comes first, the generic one as a fallback, such as "video-mp4" and then
    // "video-x-generic".
    for (const QString& name : {mime.iconName(), mime.genericIconName()}) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) return icon;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

bool IsExe(const QString& ext) { return ext.compare(QLatin1String(".exe"), Qt::CaseInsensitive) == 0; }

// Guards the pointer to the cache only; the cache's own members have their own mutex.
struct CacheHolder {
    std::mutex mutex;
    std::unique_ptr<CThumbNailCache> cache;
};

CacheHolder& Holder() {
    static CacheHolder holder;
    return holder;
}

}  // namespace

bool CThumbNailIcon::SetIcon(const QIcon& icon) {
    m_icon = icon;
    return !icon.isNull();
}

// The instance is freed here, so no other thread may still be inside a method of the cache.
CThumbNailCache::~CThumbNailCache() {
    std::lock_guard lock(m_mutex);
    if (m_instance) Tarquo_FreeInstance(m_instance);
    m_instance = nullptr;
    m_icons.clear();
}

bool CThumbNailCache::EnsureInstance() {
    std::lock_guard lock(m_mutex);
    // Tested and created under one lock, so that two threads cannot each make an instance. A
    // failure leaves it null, and the next call tries again.
    if (!m_instance && Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &m_instance) != TARQUO_OK) m_instance = nullptr;
    return m_instance != nullptr;
}

// A file returned from here stays in the shared instance until Tarquo_RemoveVideoFile, so each
// caller removes it on every path after a success.
TarquoFile CThumbNailCache::AddFile(const QString& path) {
    if (!EnsureInstance()) return nullptr;
    TarquoFile file = nullptr;
    if (Tarquo_AddVideoFile(m_instance, WideToUtf8(path).c_str(), &file, true, false, true) != TARQUO_OK) return nullptr;
    return file;
}

bool CThumbNailCache::GetVideoThumb(const QString& path, int maxSide, std::shared_ptr<_ZB_IMAGEEX>* image,
                                    int* durationMs, int* width, int* height) {
    const QString thumb = GetThumbCachePath(path);
    const QString info = GetInfoCachePath(path);
    bool loaded = false;
    // Both must succeed: a thumbnail that looks current but cannot be decoded is made anew from
    // the video.
    if (IsThumbValid(path, thumb, info) && LoadPictureThumb(thumb, maxSide, image, width, height)) {
        loaded = true;
        // A caller that wants no duration is served without the info file or the engine.
        if (!durationMs) return true;
        const QString ms = GetXmlTagValue(ReadTextFile(info), QStringLiteral("VideoTime"));
        if (!ms.isEmpty()) {
            *durationMs = ms.toInt();
            return true;
        }
    }

    // A picture already handed out stays a success, with the duration unknown (0).
    if (durationMs) *durationMs = 0;
    TarquoFile file = AddFile(path);
    if (!file) return loaded;

    int ms = 0;
    const bool timed = Tarquo_GetVideoFileTime(m_instance, file, &ms) == TARQUO_OK;
    if (durationMs) *durationMs = ms;

    // With the picture already loaded, the video was opened only for its missing duration; the
    // frame is skipped and just the info text is rewritten, so the next call can do without the
    // engine.
    bool result = loaded;
    if (!loaded) {
        bool made = false;
        MediaFrameInfo frame{};
        std::uint8_t* raw = nullptr;
        int len = 0;
        if (Tarquo_GetVideoFileFirstFrame(m_instance, file, &frame, &raw, &len) == TARQUO_OK) {
            EngineBuf picture(raw);
            std::uint8_t* jpegRaw = nullptr;
            int jpegLen = 0;
            if (Tarquo_CvtToPicture(&frame, picture.get(), len, TARQUO_PIC_JPEG, &jpegRaw, &jpegLen, -1, -1) ==
                TARQUO_OK) {
                EngineBuf jpeg(jpegRaw);
                made = WriteFileAtomically(thumb, jpeg.get(), jpegLen);
                // From memory: another thread may be replacing the file meanwhile.
                QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.get()), jpegLen);
                // The byte array does not copy the JPEG, so jpeg must outlive the reader.
                // QImageReader opens the buffer itself.
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer, "jpeg");
                // The picture counts only when the thumbnail was also stored; otherwise *image is
                // left alone and the call fails.
                result = made && LoadThumb(reader, maxSide, image, width, height);
            }
        }
        // No stale thumbnail stays behind a failed one.
        if (!made) ForceDeleteFile(thumb);
    }
    // Written after the thumbnail, so its stamp describes the video the thumbnail came from; a
    // duration the engine could not give is not kept.
    if (timed) WriteTextFile(info, InfoText(path, ms));
    Tarquo_RemoveVideoFile(m_instance, file);
    return result;
}

// True means that the video could be opened, not that each value was found; the size is 0 x 0
// unless the engine fills it in.
bool CThumbNailCache::GetVideoInfo(const QString& path, int* durationMs, int* width, int* height) {
    TarquoFile file = AddFile(path);
    if (!file) return false;
    if (durationMs) Tarquo_GetVideoFileTime(m_instance, file, durationMs);
    if (width || height) {
        int w = 0, h = 0;
        Tarquo_GetVideoFileResolution(m_instance, file, &w, &h);
        if (width) *width = w;
        if (height) *height = h;
    }
    Tarquo_RemoveVideoFile(m_instance, file);
    return true;
}

bool CThumbNailCache::GetVideoDurationText(const QString& path, QString* text, int* durationMs) {
    TarquoFile file = AddFile(path);
    if (!file) return false;
    int ms = 0;
    const bool ok = Tarquo_GetVideoFileTime(m_instance, file, &ms) == TARQUO_OK;
    // Removed before the result is tested, so that a failed query gives the file back too. *text
    // and *durationMs are written only on success.
    Tarquo_RemoveVideoFile(m_instance, file);
    if (!ok) return false;
    // The division drops the fraction: 61999 ms is shown as 61 seconds.
    if (text) *text = FormatDuration(ms / 1000);
    if (durationMs) *durationMs = ms;
    return true;
}

QIcon CThumbNailCache::FindFileIcon(const QString& path) {
    const QString ext = PathFindExtension(path);
    if (IsExe(ext)) return {};
    std::lock_guard lock(m_mutex);
    // The extension is looked up as written, so ".MP4" and ".mp4" have separate entries.
    const auto it = m_icons.find(ext);
    return it == m_icons.end() ? QIcon() : it->second->Icon();
}

// An empty path returns before *callerOwns is written.
QIcon CThumbNailCache::GetFileIcon(const QString& path, bool* callerOwns) {
    if (path.isEmpty()) return {};
    if (callerOwns) *callerOwns = false;
    QIcon icon = FindFileIcon(path);
    if (!icon.isNull()) return icon;

    const QString ext = PathFindExtension(path);
    // Taken only after FindFileIcon has returned: that method locks the same mutex, which is not
    // recursive. Two threads may therefore both miss the entry, and the later one replaces it.
    std::lock_guard lock(m_mutex);
    icon = TypeIcon(path);
    if (IsExe(ext)) {
        if (callerOwns) *callerOwns = true;
        return icon;
    }
    auto entry = MakeRef<CThumbNailIcon>();
    entry->SetIcon(icon);
    // TypeIcon may look into the file, so the first file seen with an extension decides the icon
    // for later files with that extension.
    m_icons[ext] = entry;
    return icon;
}

// The reference is valid until FreeThumbNailCache; callers must not use it past that call.
CThumbNailCache& GetThumbNailCache() {
    CacheHolder& h = Holder();
    std::lock_guard lock(h.mutex);
    if (!h.cache) h.cache = std::make_unique<CThumbNailCache>();
    return *h.cache;
}

void FreeThumbNailCache() {
    CacheHolder& h = Holder();
    std::unique_ptr<CThumbNailCache> cache;
    {
        std::lock_guard lock(h.mutex);
        // Moved out under the lock but destroyed after it, when the outer pointer goes out of
        // scope, so the holder's mutex is not held while the engine instance is freed.
        cache = std::move(h.cache);
    }
}

bool LoadPictureThumb(const QString& path, int maxSide, std::shared_ptr<_ZB_IMAGEEX>* image, int* width,
                      int* height) {
    QImageReader reader(path);
    return LoadThumb(reader, maxSide, image, width, height);
}

bool LoadPictureImage(const QString& path, std::shared_ptr<_ZB_IMAGEEX>* image) {
    return LoadPictureThumb(path, 0, image, nullptr, nullptr);
}

// Takes the stored thumbnail as it is, without the check of IsThumbValid, and never opens the
// video.
bool LoadCachedVideoThumb(const QString& mediaPath, std::shared_ptr<_ZB_IMAGEEX>* image) {
    const QString thumb = GetThumbCachePath(mediaPath);
    return QFileInfo::exists(thumb) && LoadPictureImage(thumb, image);
}

// 1080 gives 1088 / 16 * 16 = 1088, 1079 gives 1087 / 16 * 16 = 1072, and 5 would give 0 and is
// raised to 16.
int FrameBitmapSide(int side) { return side <= 0 ? side : std::max(16, (side + 8) / 16 * 16); }

namespace {

// The engine reads bitmaps top-down, so the picture is drawn upright.
platform::Handle FrameBitmap(const _ZB_IMAGEEX* image, int width, int height, int* outWidth, int* outHeight) {
    // The rounded sides are reported even when the function then returns 0 for a side that is not
    // positive.
    const int w = FrameBitmapSide(width), h = FrameBitmapSide(height);
    if (outWidth) *outWidth = w;
    if (outHeight) *outHeight = h;
    if (w <= 0 || h <= 0) return 0;
    QImage bits(w, h, QImage::Format_ARGB32);  // BGRA in memory
    // Without an image this fill is the whole result, which is how CreateBlackFrameBitmap gets its
    // picture.
    bits.fill(Qt::black);
    if (image && image->picture) {
        QPainter p(&bits);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const RECT& src = image->source;
        // The source rectangle is stretched over the whole bitmap, so the proportions change
        // unless the caller passes matching sides.
        image->picture->Draw(p, 0, 0, w, h, src.left, src.top, src.Width(), src.Height(), image->minMask,
                             image->maxMask);
    }
    return platform::CreateBitmap(w, h, bits.constBits(), static_cast<int>(bits.bytesPerLine()));
}

}  // namespace

platform::Handle CreateBlackFrameBitmap(int width, int height, int* outWidth, int* outHeight) {
    return FrameBitmap(nullptr, width, height, outWidth, outHeight);
}

platform::Handle DrawImageToFrameBitmap(const _ZB_IMAGEEX& image, int width, int height, int* outWidth,
                                        int* outHeight) {
    return FrameBitmap(&image, width, height, outWidth, outHeight);
}

// When the picture cannot be loaded, *outWidth and *outHeight are not written.
platform::Handle LoadPictureFrameBitmap(const QString& path, int width, int height, int* outWidth, int* outHeight) {
    std::shared_ptr<_ZB_IMAGEEX> image;
    if (!LoadPictureImage(path, &image)) return 0;
    return DrawImageToFrameBitmap(*image, width, height, outWidth, outHeight);
}
