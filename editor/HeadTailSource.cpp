/*
 * Feeds a title, a video, a tail picture and a silent track to the engine as clips. AddAll stores
 * the instance and goes through the items in that order, AddPicture turns a still into a source
 * text, and AddSource makes the engine calls for both kinds. GetVideoInfo stands apart and uses an
 * instance of its own.
 */
#include "HeadTailSource.h"

#include <QCoreApplication>

#include <cstdio>

#include "Helpers.h"
#include "ThumbNailCache.h"
#include "platform/Bitmap.h"

void CHeadTailSource::Clear()
{
    title.reset();
    video.reset();
    tail.reset();
    audio.reset();
}

QString SilentTrackPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/mute.m4a"); }

int CHeadTailSource::AddSource(const QString& source, bool background, int endMs, int timelineMs, void* userValue)
{
    if (!m_instance)
        return kNoInstance;
    TarquoFile file = nullptr;
    const std::string text = WideToAnsi(source);
    int rc = Tarquo_AddVideoFile(m_instance, text.empty() ? nullptr : text.c_str(), &file, true, background, true);
    if (rc)
        return rc;
    // The range starts at 0 in the file; a negative end or timeline value is passed on as -1.
    rc = Tarquo_SetVideoFileRange(m_instance, file, 0, endMs < 0 ? -1 : endMs, timelineMs < 0 ? -1 : timelineMs);
    if (!rc && userValue)
        rc = Tarquo_SetVideoFileUsrParam(m_instance, file, userValue);
    // The removal's result is not stored, so rc still holds the error of the step that failed.
    if (rc)
        Tarquo_RemoveVideoFile(m_instance, file);
    return rc;
}

int CHeadTailSource::AddPicture(const HEAD_TAIL_ITEM& item)
{
    int w = 0, h = 0;
    const platform::Handle bitmap = LoadPictureFrameBitmap(item.path, item.width, item.height, &w, &h);
    if (!bitmap)
        return TARQUO_ERR_MEDIA;
    // The text carries the bitmap's handle, not its pixels, so the bitmap has to exist until
    // AddSource returns.
    char text[128];
    std::snprintf(text, sizeof text, "BlankSource:%d:%d:%d:%p", item.duration, w, h,
                  reinterpret_cast<void*>(bitmap));
    const int rc = AddSource(QString::fromLatin1(text), false, -1, 0, nullptr);
    platform::DeleteBitmap(bitmap);
    return rc;
}

int CHeadTailSource::AddAll(TarquoInstance instance, QString* failedSource)
{
    m_instance = instance;
    m_total = 0;
    // Any source that cannot be added fails the export: a file without it is not the one asked for.
    const auto fail = [&](int rc, const HEAD_TAIL_ITEM& item) {
        if (rc && failedSource)
            *failedSource = item.path;
        return rc;
    };
    if (title) {
        if (const int rc = AddPicture(*title))
            return fail(rc, *title);
        m_total += title->duration;
    }
    if (video) {
        // After a title of 3000 ms the video starts at 3000 on the timeline. The engine gets the
        // item's raw address as user value, so Clear must not run while that value is in use.
        if (const int rc = AddSource(video->path, false, video->duration, m_total, video.get()))
            return fail(rc, *video);
        m_total += video->duration;
    }
    if (tail) {
        if (const int rc = AddPicture(*tail))
            return fail(rc, *tail);
    }
    if (audio) {
        if (const int rc = AddSource(audio->path, true, audio->duration, 0, audio.get()))
            return fail(rc, *audio);
    }
    return TARQUO_OK;
}

bool GetVideoInfo(const QString& path, int* width, int* height, int* durationMs)
{
    TarquoInstance inst = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &inst))
        return false;
    bool ok = false;
    TarquoFile file = nullptr;
    if (Tarquo_AddVideoFile(inst, WideToAnsi(path).c_str(), &file, false, false, true) == 0) {
        // The result rests on the resolution alone; the return value of the length call is not
        // part of it.
        ok = Tarquo_GetVideoFileResolution(inst, file, width, height) == 0;
        Tarquo_GetVideoFileTime(inst, file, durationMs);
    }
    Tarquo_FreeInstance(inst);
    return ok;
}
