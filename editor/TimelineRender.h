#pragma once
// The timeline compositor: turns a copy of the timeline into the sources of an engine instance
// (video segments, pictures and black gaps in the main list, audio in the background list) and
// draws what the engine cannot, subtitles and transitions, into every frame through the
// marking callback. The callback runs on the engine's decoding thread and reads only the
// clones made at load time.
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "DlgExportProgress.h"
#include "Material.h"
#include "Tarquo.h"

struct CTimelineSnapshot;
class CTimelineModel;
class QPainter;

class CTimelineRender {
public:
    static constexpr int kMinGap = 100;  // ms; shorter gaps play no black

    CTimelineRender();
    ~CTimelineRender();
    CTimelineRender(const CTimelineRender&) = delete;
    CTimelineRender& operator=(const CTimelineRender&) = delete;

    // Replaces everything the instance plays with the timeline. keepChanged false clears the
    // changed flag. sourceFlag: the video sources' sound switch. Every source is tried; the
    // result is the first engine error, and failedSource names its file.
    int LoadTimeline(TarquoInstance instance, bool keepChanged, int sourceFlag, const CTimelineSnapshot& timeline,
                     QString* failedSource = nullptr);
    // The preview's load: the same from a copy of the editor's timeline taken now (UI thread);
    // a source that fails is left out and only the engine's reset is reported.
    int LoadTimeline(TarquoInstance instance, bool keepChanged, int sourceFlag);
    int Reset();
    // The instance plays something else from now on (a file of its own): the subtitles and
    // transitions drawn into its pictures go, and the instance is no longer this one's.
    void Release(TarquoInstance instance);
    int AddSource(const QString& source, int background, int startMs, int endMs, int timelineMs, void* user,
                  bool withAudio);
    static void OnMarking(TarquoInstance inst, int pixelFormat, std::uint8_t* data, int len, int width, int height,
                          int ptsMs, void* user);
    // Draws the subtitle and transition of time t into an RGB24 bottom-up frame.
    void DrawFrame(std::uint8_t* data, int width, int height, int t);

    void MarkChanged() { m_bChanged = 1; }
    bool IsChanged() const { return m_bChanged != 0; }
    TarquoInstance Instance() const { return m_instance; }
    int TextCount() const;
    int TransitionCount() const;

    // The editor's timeline that the parameterless LoadTimeline reads (not owned).
    static void SetEditorTimeline(const CTimelineModel* model);

private:
    // Resets the instance and loads every source; returns the reset's result, *sourceError the
    // first source's error and failedSource its file.
    int Load(TarquoInstance instance, bool keepChanged, int sourceFlag, const CTimelineSnapshot& timeline,
             int* sourceError, QString* failedSource);
    // The last video of a load that did not open, and where its time ends.
    struct Missing {
        const CMaterial* material = nullptr;
        int end = 0;
    };
    // Black of m's size from position until the timeline time until (none for 100 ms or less).
    int AddGap(const CMaterial& m, int position, int until);
    int AddVideoMaterial(const CAVMaterial& m, int* position, int sourceFlag, Missing* missing);
    int AddAudioMaterial(const CAVMaterial& m);
    int AddPictureMaterial(const CPicMaterial& m, int* position);
    int AddBlank(int durationMs, std::uintptr_t bitmap, int width, int height, int timelineMs);
    // A clone of m into one of the overlay maps, under the mutex.
    template <class T>
    void StoreClone(const CMaterial& m, std::map<int, std::unique_ptr<T>>* to);
    void FindOverlays(int t, const CTextMaterial** text, CZhuanChangMaterial** transition);
    static void DrawSubtitle(const CTextMaterial& m, QPainter& dc, int width, int height);
    static void DrawFade(const CZhuanChangMaterial& z, QPainter& dc, int width, int height, int t);
    static void DrawMosaic(CZhuanChangMaterial& z, QPainter& dc, int t, int width, int height);

    TarquoInstance m_instance = nullptr;
    // The copy the parameterless load took: the engine's user values point into it.
    std::shared_ptr<const CTimelineSnapshot> m_loaded;
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<CTextMaterial>> m_texts;
    std::map<int, std::unique_ptr<CZhuanChangMaterial>> m_transitions;
    int m_bChanged = 0;
};

// The process-wide compositors, built on first use.
CTimelineRender& GetPreviewTimelineRender();
CTimelineRender& GetExportTimelineRender();

// The export runner's sources for the editor's timeline: a copy taken now, on the UI thread,
// loaded by the export compositor on the runner's worker.
CDlgExportProgress::SourceAdder MakeTimelineSourceAdder(const CTimelineModel& model);
