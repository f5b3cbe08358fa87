/*
 * Feeds a timeline copy to an engine instance and paints subtitles and transitions into its
 * frames. Load resets the instance, walks the layers, adds videos, pictures and black gaps at
 * their timeline positions and audio as background, and stores clones of the overlay blocks. It
 * then registers OnMarking, through which the engine hands each frame to DrawFrame. The overlay
 * maps are shared between loading and that callback, so a mutex guards them. Preview and export
 * each use a compositor of their own.
 */
#include "TimelineRender.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>

#include "ExportWatermark.h"
#include "Helpers.h"
#include "ThumbNailCache.h"
#include "TimelineModel.h"
#include "platform/Bitmap.h"
#include "platform/qt/ColorRect.h"

namespace {

// While this is null, the preview load works from an empty timeline.
const CTimelineModel* g_editorTimeline = nullptr;
constexpr int kNoInstance = 6;  // the result of a compositor that has no engine instance yet

// Remembers the first error of a load and the file it came from.
struct FirstError {
    int rc = TARQUO_OK;
    QString source;
    void Note(int result, const QString& path)
    {
        if (result != TARQUO_OK && rc == TARQUO_OK) {
            rc = result;
            source = path;
        }
    }
};

}  // namespace

CTimelineRender::CTimelineRender() = default;
CTimelineRender::~CTimelineRender() = default;

void CTimelineRender::SetEditorTimeline(const CTimelineModel* model)
{
    g_editorTimeline = model;
}

int CTimelineRender::TextCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_texts.size());
}

int CTimelineRender::TransitionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_transitions.size());
}

// The overlay clones go only after the engine has removed its files; on an error they stay. The
// mutex is taken after the engine call, not around it, so a frame callback running meanwhile can
// still get it.
int CTimelineRender::Reset()
{
    if (!m_instance)
        return kNoInstance;
    const int rc = Tarquo_RemoveAllVideoFile(m_instance);
    if (rc == TARQUO_OK) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_texts.clear();
        m_transitions.clear();
    }
    return rc;
}

void CTimelineRender::Release(TarquoInstance instance)
{
    // A call for an instance this compositor no longer holds changes nothing.
    if (!instance || instance != m_instance)
        return;
    // The engine keeps its marking switch and callback from run to run: a file played next would
    // get the timeline's fades and subtitles at their times.
    Tarquo_EnableMarking(instance, false);
    Tarquo_RegisterMarkingCallBack(instance, nullptr, nullptr);
    m_instance = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.clear();
    m_transitions.clear();
}

// Returns the first engine error. A negative endMs or timelineMs is passed on as -1.
int CTimelineRender::AddSource(const QString& source, int background, int startMs, int endMs, int timelineMs,
                               void* user, bool withAudio)
{
    if (!m_instance)
        return kNoInstance;
    const std::string text = WideToAnsi(source);
    TarquoFile file = nullptr;
    int rc = Tarquo_AddVideoFile(m_instance, text.empty() ? nullptr : text.c_str(), &file, true, background != 0,
                                 withAudio);
    if (rc != TARQUO_OK)
        return rc;
    rc = Tarquo_SetVideoFileRange(m_instance, file, startMs, endMs < 0 ? -1 : endMs, timelineMs < 0 ? -1 : timelineMs);
    if (rc == TARQUO_OK && user)
        rc = Tarquo_SetVideoFileUsrParam(m_instance, file, user);
    // A file whose range or user value was refused is taken out again, so no half-configured
    // source stays in the list. The removal's own result is ignored to keep the original error.
    if (rc != TARQUO_OK)
        Tarquo_RemoveVideoFile(m_instance, file);
    return rc;
}

// The blank source is described by its name: 500 ms at 640 by 360 gives "BlankSource:500:640:360:"
// followed by the bitmap handle as a pointer. The caller keeps ownership of the bitmap.
int CTimelineRender::AddBlank(int durationMs, std::uintptr_t bitmap, int width, int height, int timelineMs)
{
    char text[128];
    std::snprintf(text, sizeof text, "BlankSource:%d:%d:%d:%p", durationMs, width, height,
                  reinterpret_cast<void*>(bitmap));
    // Placed where it plays, so that a seek into black finds the black and not a later clip.
    return AddSource(QString::fromLatin1(text), 0, 0, -1, timelineMs, nullptr, true);
}

int CTimelineRender::AddGap(const CMaterial& m, int position, int until)
{
    // With position 1000, a block at 1100 gets no black, while one at 1101 gets 101 ms of it.
    if (position + kMinGap >= until)
        return TARQUO_OK;
    int w = 0, h = 0;
    const platform::Handle bitmap = CreateBlackFrameBitmap(m.m_nWidth, m.m_nHeight, &w, &h);
    if (!bitmap)
        return TARQUO_ERR_NOMEM;
    const int rc = AddBlank(until - position, bitmap, w, h, position);
    // Deleted whether or not the source was accepted, so the handle does not leak on an error.
    platform::DeleteBitmap(bitmap);
    return rc;
}

int CTimelineRender::AddVideoMaterial(const CAVMaterial& m, int* position, int sourceFlag, Missing* missing)
{
    // The editor keeps one segment per block.
    if (m.m_segments.empty())
        return TARQUO_OK;
    // Example: position 2000, block start 5000, segment from 1000 with length 3000. Black fills
    // 2000 to 5000, the file plays its 1000 to 4000 at 5000, and position becomes 8000. If the
    // file fails, position becomes 5000 and the missing end 8000, so a next clip at 8000 is
    // preceded by 3000 ms of black.
    const auto& [sourceStart, length] = *m.m_segments.begin();
    const int gap = AddGap(m, *position, m.m_nStart);
    const int added = AddSource(m.m_strPath, 0, sourceStart, sourceStart + length, m.m_nStart,
                                const_cast<CAVMaterial*>(&m), sourceFlag != 0);
    if (added == TARQUO_OK) {
        *position = m.m_nStart + length;
    } else {
        // A video that did not open leaves its time to the next gap, which starts where it
        // starts: black, neither a jump nor the gap before it counted twice.
        *position = std::max(*position, m.m_nStart);
        missing->material = &m;
        missing->end = m.m_nStart + length;
    }
    // The gap's error comes first, but the video is tried even when the gap failed.
    return gap != TARQUO_OK ? gap : added;
}

// Audio needs no black before it and does not move the main list's position; its timeline start
// alone places it. Its sound is on whatever the source flag of the load says.
int CTimelineRender::AddAudioMaterial(const CAVMaterial& m)
{
    if (m.m_segments.empty())
        return TARQUO_OK;
    const auto& [sourceStart, length] = *m.m_segments.begin();
    return AddSource(m.m_strPath, 1, sourceStart, sourceStart + length, m.m_nStart, const_cast<CAVMaterial*>(&m), true);
}

// Adds the picture as a blank source with the picture's bitmap, using the size the loader reports.
// A failed gap does not stop the picture from being tried, and the earlier error is the one
// returned.
int CTimelineRender::AddPictureMaterial(const CPicMaterial& m, int* position)
{
    int rc = AddGap(m, *position, m.m_nStart);
    int w = 0, h = 0;
    const platform::Handle bitmap = LoadPictureFrameBitmap(m.m_strPath, m.m_nWidth, m.m_nHeight, &w, &h);
    if (bitmap) {
        const int added = AddBlank(m.m_nDuration, bitmap, w, h, m.m_nStart);
        if (rc == TARQUO_OK)
            rc = added;
        platform::DeleteBitmap(bitmap);
    } else if (rc == TARQUO_OK) {
        rc = TARQUO_ERR_MEDIA;
    }
    *position = m.m_nStart + m.m_nDuration;
    return rc;
}

// T must match the block's real class, because the cast is unchecked; Load ensures this by
// switching on the type. The map is keyed by start time, so a second block with the same start
// replaces the first.
template <class T>
void CTimelineRender::StoreClone(const CMaterial& m, std::map<int, std::unique_ptr<T>>* to)
{
    // Cloned before locking, so a frame being drawn waits only for the map insertion.
    std::unique_ptr<CMaterial> clone = m.Clone();
    std::lock_guard<std::mutex> lock(m_mutex);
    const int start = clone->m_nStart;
    (*to)[start].reset(static_cast<T*>(clone.release()));
}

int CTimelineRender::Load(TarquoInstance instance, bool keepChanged, int sourceFlag, const CTimelineSnapshot& timeline,
                          int* sourceError, QString* failedSource)
{
    // Must be set before Reset, which works on this member.
    m_instance = instance;
    const int reset = Reset();
    FirstError error;
    // End of what the main list holds so far. It runs on across layers, so each gap is measured
    // from the last video or picture placed.
    int position = 0;
    Missing missing;
    bool overlays = false;
    for (const CTimelineSnapshot::Layer& layer : timeline.layers) {
        for (const auto& m : layer.materials) {
            switch (m->m_nType) {
            case MATERIAL_VIDEO: {
                const auto& av = static_cast<const CAVMaterial&>(*m);
                error.Note(AddVideoMaterial(av, &position, sourceFlag, &missing), av.m_strPath);
                break;
            }
            case MATERIAL_AUDIO: {
                const auto& av = static_cast<const CAVMaterial&>(*m);
                error.Note(AddAudioMaterial(av), av.m_strPath);
                break;
            }
            case MATERIAL_PICTURE: {
                const auto& pic = static_cast<const CPicMaterial&>(*m);
                error.Note(AddPictureMaterial(pic, &position), pic.m_strPath);
                break;
            }
            case MATERIAL_TEXT:
                StoreClone(*m, &m_texts);
                overlays = true;
                break;
            case MATERIAL_MOSAIC:
            case MATERIAL_FADE:
                StoreClone(*m, &m_transitions);
                overlays = true;
                break;
            default: break;
            }
        }
    }
    // A missing last video still takes its time: the preview lasts as long as the timeline.
    if (missing.material && missing.end > position)
        AddGap(*missing.material, position, missing.end);
    // Done once all layers have been walked, because only then is it known whether there are
    // overlays.
    if (m_instance) {
        // Only a timeline with overlays pays for the drawing; one without keeps none of an earlier load's.
        Tarquo_EnableMarking(m_instance, overlays);
        Tarquo_RegisterMarkingCallBack(m_instance, overlays ? &CTimelineRender::OnMarking : nullptr,
                                       overlays ? this : nullptr);
    }
    if (!keepChanged)
        m_bChanged = 0;
    *sourceError = error.rc;
    if (failedSource)
        *failedSource = error.source;
    return reset;
}

// A failed reset outranks source errors. The file name is cleared in that case, since the error
// belongs to no file.
int CTimelineRender::LoadTimeline(TarquoInstance instance, bool keepChanged, int sourceFlag,
                                  const CTimelineSnapshot& timeline, QString* failedSource)
{
    int sourceError = TARQUO_OK;
    const int reset = Load(instance, keepChanged, sourceFlag, timeline, &sourceError, failedSource);
    if (reset == TARQUO_OK)
        return sourceError;
    if (failedSource)
        failedSource->clear();
    return reset;
}

int CTimelineRender::LoadTimeline(TarquoInstance instance, bool keepChanged, int sourceFlag)
{
    m_loaded = g_editorTimeline ? g_editorTimeline->Snapshot() : std::make_shared<const CTimelineSnapshot>();
    // The preview plays what opens: a source that fails is only missing from it.
    int sourceError = TARQUO_OK;
    return Load(instance, keepChanged, sourceFlag, *m_loaded, &sourceError, nullptr);
}

// The caller must hold the mutex and keep it while using the results, which point into the maps.
// Both maps are ordered by start, so a search can stop at the first block starting after t.
void CTimelineRender::FindOverlays(int t, const CTextMaterial** text, CZhuanChangMaterial** transition)
{
    *text = nullptr;
    *transition = nullptr;
    // The earliest block that covers t wins. The end counts as inside: of texts at 1000 to 2000
    // and 2000 to 3000, the first is drawn at 2000.
    for (const auto& [start, m] : m_texts) {
        if (start > t)
            break;
        if (t <= start + m->m_nDuration) {
            *text = m.get();
            break;
        }
    }
    // Without a break on a match, the latest transition covering t wins; in the same case at 2000
    // it is the second.
    for (const auto& [start, z] : m_transitions) {
        if (start > t)
            break;
        if (t <= start + z->m_nDuration)
            *transition = z.get();
    }
}

// The row length is given to QImage as width * 3 because it would otherwise assume rows padded to
// four bytes: 1928 instead of 1926 for a width of 642.
void CTimelineRender::DrawFrame(std::uint8_t* data, int width, int height, int t)
{
    if (!data || width <= 0 || height <= 0)
        return;
    // Held until the drawing is done, since Reset and Release could otherwise delete the blocks
    // being drawn.
    std::lock_guard<std::mutex> lock(m_mutex);
    const CTextMaterial* text = nullptr;
    CZhuanChangMaterial* transition = nullptr;
    FindOverlays(t, &text, &transition);
    if (!text && !transition)
        return;
    // Drawn in place: the engine shows or encodes this buffer afterwards.
    QImage frame(data, width, height, width * 3, QImage::Format_BGR888);
    QPainter dc(&frame);
    // Maps y to height - y, so the helpers below can draw with y growing downwards. In a frame 360
    // high, y 300 lands at 60 in the buffer.
    dc.setTransform(QTransform(1, 0, 0, -1, 0, height));  // rows are bottom-up
    if (text)
        DrawSubtitle(*text, dc, width, height);
    if (transition) {
        if (transition->m_nType == MATERIAL_FADE)
            DrawFade(*transition, dc, width, height, t);
        else if (transition->m_nType == MATERIAL_MOSAIC)
            DrawMosaic(*transition, dc, t, width, height);
    }
}

// Static because the engine takes a plain function; the compositor comes back as the user value
// set in Load. The length test keeps drawing within the buffer: 640 by 360 needs 691200 bytes.
void CTimelineRender::OnMarking(TarquoInstance, int pixelFormat, std::uint8_t* data, int len, int width, int height,
                                int ptsMs, void* user)
{
    if (!user || pixelFormat != TARQUO_PIX_RGB24 || len < width * height * 3)
        return;
    static_cast<CTimelineRender*>(user)->DrawFrame(data, width, height, ptsMs);
}

void CTimelineRender::DrawSubtitle(const CTextMaterial& m, QPainter& dc, int width, int height)
{
    dc.setFont(WatermarkTextFont(m.m_logFont, 1.0));
    dc.setPen(platform::ColorRefToQColor(m.m_crColor));
    // The relative position marks the middle of the text's bottom edge. In a 640 by 360 frame, 0.5
    // and 0.9 with a text of 200 by 40 give x 220 and y 284.
    const float x = float(width) * m.m_fRelX - float(m.m_nTextWidth / 2);
    const float y = float(height) * m.m_fRelY - float(m.m_nTextHeight);
    QString text = m.m_strText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The huge rectangle keeps the text from being cut at its edges; line breaks come from the
    // text itself.
    dc.drawText(QRectF(QPointF(x, y), QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, text);
}

void CTimelineRender::DrawFade(const CZhuanChangMaterial& z, QPainter& dc, int width, int height, int t)
{
    // A transition of no length has nothing to fade.
    if (z.m_nDuration <= 0)
        return;
    // Black is full at the start and gone at the end: for a start of 5000 and a duration of 1000,
    // time 5250 gives 0.75.
    const double alpha = std::clamp(1.0 - double(t - z.m_nStart) / z.m_nDuration, 0.0, 1.0);
    if (alpha <= 0.0)
        return;
    dc.setOpacity(alpha);
    dc.fillRect(QRect(0, 0, width, height), Qt::black);
    // The painter is shared with the other drawing steps, so full opacity is restored.
    dc.setOpacity(1.0);
}

// Takes the block non-const because BuildMosaic prepares its step tables for this frame size; they
// must exist before m_steps is read.
void CTimelineRender::DrawMosaic(CZhuanChangMaterial& z, QPainter& dc, int t, int width, int height)
{
    if (z.m_nDuration <= 0 || !z.BuildMosaic(width, height))
        return;
    // One step table per 100 ms of the transition.
    const int k = (t - z.m_nStart) / 100;
    // The end of a transition counts as inside it, so the index can reach the step count. With a
    // start of 5000, time 5250 uses table 2.
    if (k < 0 || k >= z.m_nStepCount)
        return;
    // Squares at the right and bottom edges are cut to what is left of the frame.
    for (const Square& sq : z.m_steps[std::size_t(k)]) {
        if (sq.visible)
            dc.fillRect(QRect(sq.x, sq.y, std::min(CZhuanChangMaterial::kBlockSize, width - sq.x),
                              std::min(CZhuanChangMaterial::kBlockSize, height - sq.y)),
                        Qt::white);
    }
}

// Separate from the export's compositor, so an export load leaves the preview's instance and
// overlays alone.
CTimelineRender& GetPreviewTimelineRender()
{
    static CTimelineRender render;
    return render;
}

CTimelineRender& GetExportTimelineRender()
{
    static CTimelineRender render;
    return render;
}

// The snapshot is taken here, so edits made before the export runs do not reach it. The lambda's
// shared pointer keeps the blocks alive, and the engine's user values point to them, so the adder
// has to outlive the engine's use of those values.
CDlgExportProgress::SourceAdder MakeTimelineSourceAdder(const CTimelineModel& model)
{
    std::shared_ptr<const CTimelineSnapshot> snapshot = model.Snapshot();
    return [snapshot](TarquoInstance instance, QString* failedSource) {
        return GetExportTimelineRender().LoadTimeline(instance, true, 1, *snapshot, failedSource);
    };
}
