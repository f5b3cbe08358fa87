#pragma once
// CDlgExportProgress: the one writer of edited files. A worker thread sets up a conversion
// instance of the engine from the dialog's own copy of the sources and starts it; the dialog
// shows the progress and, when the engine reports the end, the result dialog. exec() returns 1
// when the file was written, 2 when it was not. A failed run leaves no output file; a run cut
// short by a stop, a quit or a full disk keeps what it wrote, and the box says how much.
#include <QString>

#include <functional>
#include <thread>
#include <vector>

#include "Tarquo.h"
#include "ZBDialogFrame.h"

struct CExportWatermark;

class QProgressBar;

// A side rounded to the nearest multiple of 16 (at least 16); 0 and negative values unchanged.
int RoundSideTo16(int v);

class CDlgExportProgress : public ZBDialogFrame {
public:
    // Adds the sources of the title/tail and timeline modes to the instance; it runs on the export
    // worker and must only read what it owns (a copy made on the UI thread). On failure it
    // returns the error and names the source that failed.
    using SourceAdder = std::function<int(TarquoInstance, QString* failedSource)>;

    static constexpr unsigned EXPORT_PROGRESS_TIMER = 111;
    static constexpr unsigned IDC_PROGRESS = 1009;

    CDlgExportProgress(ZBSkinLoader* loader, QWidget* parent);
    ~CDlgExportProgress() override;

    void SetFileSources(const std::vector<QString>& paths, const QString& outputPath, int outputType, int frameRate,
                        int width, int height, bool titleTail);
    void SetTimelineSource(const QString& outputPath, int outputType, int frameRate, int width, int height);
    // The sources of the title/tail and timeline modes.
    void SetSourceAdder(SourceAdder adder) { m_sourceAdder = std::move(adder); }
    // Drawn into every frame of a file-list export; the caller keeps it until DoModal returns.
    void SetWatermark(const CExportWatermark* watermark) { m_watermark = watermark; }

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    // The program quits: every export that runs stops at once, keeps what it wrote and says so
    // before the quit goes on.
    static void CutShortRunning();
    // One tick of the progress timer.
    void UpdateProgress();
    int Percent() const { return m_percent; }
    QProgressBar* ProgressBar() const { return m_progress; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    void reject() override;

protected:
    // The result dialog (1 folder opened, 2 cancel).
    virtual int ShowResultDialog();
    // The error box of a failed start or of a run cut short, owned by the dialog's parent.
    virtual void ShowError(const QString& text);

private:
    enum class Mode { FileList, TitleTail, Timeline };
    enum class CutReason { Stop, DiskFull };

    static void ExportEndCallBack(TarquoInstance inst, int result, void* user, void* extra);
    static void ExportFileRefCallBack(TarquoInstance inst, TarquoFile file, int durationMs, int frameCount, int done,
                                      void* user);
    void ExportThreadProc();
    int StartEngine();
    void OnStarted();
    bool TakeOver();
    void OnExportEnd(int result);
    void CutShort(CutReason why);
    void CloseExport(int code);
    void FreeEngine();

    Mode m_mode = Mode::FileList;
    std::vector<QString> m_paths;
    QString m_outputPath;
    int m_outputType = 1;
    int m_frameRate = 0;
    int m_width = 0;
    int m_height = 0;
    SourceAdder m_sourceAdder;
    const CExportWatermark* m_watermark = nullptr;

    platform::WindowTimerSet m_exportTimers;
    QProgressBar* m_progress = nullptr;
    int m_percent = 0;
    int m_totalDuration = 0;
    // Written by the worker before it hands over, read by the UI thread after the join.
    TarquoInstance m_instance = nullptr;
    QString m_failedSource;
    int m_startResult = 0;
    std::thread m_worker;
    bool m_handedOver = false;
    bool m_closed = false;
    bool m_closeRequested = false;
    int m_pendingEnd = -1;  // an end that came before the hand-over
    bool m_outputExisted = false;
};
