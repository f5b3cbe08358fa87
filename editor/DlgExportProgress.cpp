/*
 * Runs one export across two threads and settles how it ends. OnInitDialog starts the worker,
 * which sets up and runs the engine and then posts WM_EXPORT_STARTED; OnStarted joins it through
 * TakeOver, and from then on the instance belongs to the UI thread. The engine's callbacks only
 * post messages, so m_totalDuration and m_pendingEnd change on the UI thread alone. A run finishes
 * in CloseExport, or in CutShort when the written part is to be kept, and both set m_closed so
 * that late messages do nothing.
 */
#include "DlgExportProgress.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QProgressBar>

#include <algorithm>
#include <utility>

#include "DialogKeyFilter.h"
#include "DlgExportEnd.h"
#include "EditorMessages.h"
#include "EditorLook.h"
#include "ExportWatermark.h"
#include "FontCache.h"
#include "HeadTailSource.h"
#include "Helpers.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr COLORREF kEdgeLineColor = 0xAD7B0A;
// The client area in pixels (316 x 86 dialog units) and the bar (5,58 282 x 14 units).
constexpr int kClientWidth = 474;
constexpr int kClientHeight = 140;
const QRect kProgressRect(8, 94, 423, 23);

// The exports under way, for a quit to reach them (UI thread only).
std::vector<CDlgExportProgress*> g_running;

void Forget(CDlgExportProgress* dlg)
{
    g_running.erase(std::remove(g_running.begin(), g_running.end(), dlg), g_running.end());
}

}  // namespace

int RoundSideTo16(int v)
{
    if (v <= 0)
        return v;
    // Adding 8 before the integer division rounds to the nearest multiple, ties upwards: 1080
    // gives 1088, 360 gives 368 and 24 gives 32. A side of 5 would come out as 0, so the lower
    // limit makes it 16.
    return std::max(16, (v + 8) / 16 * 16);
}

CDlgExportProgress::CDlgExportProgress(ZBSkinLoader* loader, QWidget* parent)
    : ZBDialogFrame(loader, QStringLiteral("child_export_prog_dlg"), parent),
      m_exportTimers([this](unsigned id) {
          if (id == EXPORT_PROGRESS_TIMER)
              UpdateProgress();
      })
{
    setModal(true);
    resize(kClientWidth, kClientHeight);
    m_progress = new QProgressBar(this);
    platform::SetControlId(m_progress, IDC_PROGRESS);
    m_progress->setGeometry(kProgressRect);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    new CDialogKeyFilter(this, true);
}

CDlgExportProgress::~CDlgExportProgress()
{
    // The order matters: leave the list so that a quit cannot reach a dying dialog, join the
    // worker because it still uses this object, and free the instance only when no other thread
    // can be setting it up.
    Forget(this);
    if (m_worker.joinable())
        m_worker.join();
    FreeEngine();
}

void CDlgExportProgress::SetFileSources(const std::vector<QString>& paths, const QString& outputPath, int outputType,
                                        int frameRate, int width, int height, bool titleTail)
{
    m_mode = titleTail ? Mode::TitleTail : Mode::FileList;
    m_paths = paths;
    m_outputPath = outputPath;
    m_outputType = outputType;
    m_frameRate = frameRate;
    m_width = width;
    m_height = height;
}

void CDlgExportProgress::SetTimelineSource(const QString& outputPath, int outputType, int frameRate, int width,
                                           int height)
{
    SetFileSources({}, outputPath, outputType, frameRate, width, height, false);
    // Must follow SetFileSources, which has just set the mode to FileList.
    m_mode = Mode::Timeline;
}

bool CDlgExportProgress::OnInitDialog()
{
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_processing")));
    // Has to be read before the worker starts, as the engine may create the file. The clean-up
    // deletes an output only when it was not there before this run.
    m_outputExisted = QFileInfo::exists(m_outputPath);
    m_worker = std::thread(&CDlgExportProgress::ExportThreadProc, this);
    g_running.push_back(this);
    return true;
}

void CDlgExportProgress::CutShortRunning()
{
    // Each one leaves the list as it is cut short.
    while (!g_running.empty())
        g_running.back()->CutShort(CutReason::Stop);
}

void CDlgExportProgress::ExportThreadProc()
{
    m_startResult = StartEngine();
    // Posted after a failed start too, since OnStarted is where the failure gets reported.
    platform::PostWindowMessage(this, WM_EXPORT_STARTED);
}

int CDlgExportProgress::StartEngine()
{
    if (const int rc = Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &m_instance))
        return rc;
    // Registered before any source is added, so a duration reported during the adding is not lost.
    Tarquo_RegisterFileRefCallBack(m_instance, &ExportFileRefCallBack, this);
    if (m_mode == Mode::FileList) {
        for (const QString& path : m_paths) {
            // A source that cannot be opened fails the whole export: a file without it would
            // be reported as written.
            if (const int rc = Tarquo_AddVideoFile(m_instance, WideToAnsi(path).c_str(), nullptr, false, false, true)) {
                m_failedSource = path;
                return rc;
            }
        }
        if (m_watermark && !m_watermark->IsEmpty()) {
            Tarquo_EnableMarking(m_instance, true);
            Tarquo_RegisterMarkingCallBack(m_instance, &CExportWatermark::MarkingCallBack,
                                           const_cast<CExportWatermark*>(m_watermark));
        }
    } else {
        // The title/tail and timeline modes take their sources from the adder alone; m_paths and
        // the watermark play no part in them.
        if (!m_sourceAdder)
            return TARQUO_ERR_NOT_READY;
        if (const int rc = m_sourceAdder(m_instance, &m_failedSource))
            return rc;
    }
    // Set before Tarquo_Run, so that even a very short run finds its end callback in place.
    Tarquo_RegisterPlayEndCallBack(m_instance, &ExportEndCallBack, this, nullptr);
    Tarquo_SetOutputType(m_instance, m_outputType);
    Tarquo_SetOutputFile(m_instance, WideToAnsi(m_outputPath).c_str());
    // A frame rate alone is enough to send the parameters; a size counts only with both sides
    // above 0. With 25 frames and no size, the sides go to the engine as 0, which RoundSideTo16
    // leaves alone.
    if (m_frameRate > 0 || (m_width > 0 && m_height > 0)) {
        VideoFileParam param;
        param.micVolume = -1;
        param.frameRate = m_frameRate;
        param.outWidth = RoundSideTo16(m_width);
        param.outHeight = RoundSideTo16(m_height);
        param.bitRateHint = 0;
        param.recordAudio = true;
        param.micDevice = -1;
        Tarquo_SetVideoFileParam(m_instance, &param);
    }
    return Tarquo_Run(m_instance, nullptr, true, 0, false, true);
}

void CDlgExportProgress::ExportEndCallBack(TarquoInstance, int result, void* user, void*)
{
    // The code goes through unsigned and back, so a negative one survives: -5 travels as
    // 4294967291 and OnWindowMessage turns it into -5 again.
    if (user)
        platform::PostWindowMessage(static_cast<CDlgExportProgress*>(user), WM_EXPORT_END,
                                    platform::WPARAM_T(unsigned(result)));
}

void CDlgExportProgress::ExportFileRefCallBack(TarquoInstance, TarquoFile, int durationMs, int, int done, void* user)
{
    // Only the report with done set is counted, so that each finished file adds its length to
    // m_totalDuration once.
    if (user && done)
        platform::PostWindowMessage(static_cast<CDlgExportProgress*>(user), WM_EXPORT_FILE_DURATION,
                                    platform::WPARAM_T(unsigned(durationMs)));
}

platform::LRESULT_T CDlgExportProgress::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                        platform::LPARAM_T lParam)
{
    switch (message) {
    case WM_EXPORT_STARTED: OnStarted(); return 0;
    case WM_EXPORT_END: OnExportEnd(int(unsigned(wParam))); return 0;
    case WM_EXPORT_FILE_DURATION: m_totalDuration += int(unsigned(wParam)); return 0;
    default: return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
    }
}

bool CDlgExportProgress::TakeOver()
{
    // A thread can be joined only once, and both OnStarted and CutShort come here, so the flag
    // guards the join. The join also makes the worker's writes to m_instance, m_startResult and
    // m_failedSource visible to this thread. It blocks until the engine's setup is over.
    if (!m_handedOver) {
        m_worker.join();
        m_handedOver = true;
    }
    return m_startResult == 0;
}

void CDlgExportProgress::OnStarted()
{
    // A quit may have taken the run over already.
    if (m_handedOver || m_closed)
        return;
    if (!TakeOver()) {
        // Closes first and reports afterwards, which is why ShowError uses the dialog's parent as
        // the owner of the box.
        CloseExport(2);
        if (!m_failedSource.isEmpty())
            ShowError(GetSkinString(QStringLiteral("str_msg_src_open_fail")).replace(QLatin1String("%s"),
                                                                                      m_failedSource));
        else
            ShowError(GetSkinString(QStringLiteral("str_msg_savefailed")));
        return;
    }
    m_exportTimers.SetTimer(EXPORT_PROGRESS_TIMER, 1000);
    // An end that has already come wins over a close asked for meanwhile, so a finished export is
    // not treated as stopped.
    if (m_pendingEnd >= 0)
        OnExportEnd(m_pendingEnd);
    else if (m_closeRequested)
        CutShort(CutReason::Stop);
}

void CDlgExportProgress::UpdateProgress()
{
    // The export thread writes m_instance until it hands over; after that only this thread does.
    if (!m_handedOver || !m_instance)
        return;
    int total = 0;
    // The engine's own total is preferred; the sum of the reported file lengths stands in when it
    // fails or gives 0. With neither, the bar shows 1 and m_percent stays as it was.
    if (Tarquo_GetTimes(m_instance, &total) != 0 || total <= 0)
        total = m_totalDuration;
    if (total <= 0) {
        m_progress->setRange(0, 100);
        m_progress->setValue(1);
        return;
    }
    int t = 0;
    Tarquo_GetCurTime(m_instance, &t);
    // 100 belongs to the end: a run is not done while the engine still works.
    const int p = std::min(99, int(float(t) / float(total) * 100.0f));
    // The shown value only rises, even if the engine's time falls back. At 15000 of 60000 ms p is
    // 25; at 60000 it is held at 99. The update() repaints the number, which DrawBackground draws.
    if (p > m_percent) {
        m_percent = p;
        m_progress->setValue(p);
        update();
    }
}

void CDlgExportProgress::OnExportEnd(int result)
{
    if (m_closed)
        return;
    if (!m_handedOver) {
        // Kept until the worker is joined: OnStarted or CutShort picks it up.
        m_pendingEnd = result;
        return;
    }
    // Over: nothing left for a quit to cut short.
    Forget(this);
    // A full disk keeps the written part through CutShort, while any other error goes to
    // CloseExport, which deletes a new output file.
    if (result == TARQUO_ERR_DISK_FULL) {
        CutShort(CutReason::DiskFull);
        return;
    }
    if (result != 0) {
        CloseExport(2);
        return;
    }
    if (m_instance) {
        m_progress->setRange(0, 100);
        m_progress->setValue(100);
        m_percent = 100;
        update();
    }
    // Stopped before the result dialog, which runs an event loop of its own in which the timer
    // would go on ticking.
    m_exportTimers.KillTimer(EXPORT_PROGRESS_TIMER);
    ShowResultDialog();
    CloseExport(1);
}

void CDlgExportProgress::FreeEngine()
{
    if (!m_instance)
        return;
    Tarquo_Stop(m_instance);
    Tarquo_RemoveAllVideoFile(m_instance);
    Tarquo_FreeInstance(m_instance);
    // The null makes a second call harmless; CutShort, CloseExport and the destructor may each
    // come here for the same run.
    m_instance = nullptr;
}

void CDlgExportProgress::CutShort(CutReason why)
{
    Forget(this);
    if (m_closed)
        return;
    if (!TakeOver() || !m_instance) {
        CloseExport(2);
        return;
    }
    // An end that came before the hand-over is the run's own.
    if (why == CutReason::Stop && m_pendingEnd >= 0) {
        // Only a Stop takes this way. A pending disk-full end calls CutShort again with DiskFull,
        // which skips this branch and so cannot loop.
        OnExportEnd(std::exchange(m_pendingEnd, -1));
        return;
    }
    m_exportTimers.KillTimer(EXPORT_PROGRESS_TIMER);
    int total = 0, reached = 0;
    // Both times are read while the instance still exists, as FreeEngine below ends it.
    if (Tarquo_GetTimes(m_instance, &total) != 0 || total <= 0)
        total = m_totalDuration;
    Tarquo_GetCurTime(m_instance, &reached);
    // The stop finishes the file with what was written so far; from then on the engine's time is
    // where the file's pictures end (0 where it cannot say).
    Tarquo_Stop(m_instance);
    int written = 0;
    if (Tarquo_GetCurTime(m_instance, &written) == 0 && written > 0)
        reached = written;
    FreeEngine();
    int width = 0, height = 0, keptMs = 0;
    const bool readable = GetVideoInfo(m_outputPath, &width, &height, &keptMs);
    // No more of the lesson than the run had reached: sound read ahead of the pictures is not a
    // part of it. A file whose length is not known yet (no index) is as long as the run got.
    if (reached > 0)
        keptMs = keptMs > 0 ? std::min(keptMs, reached) : reached;
    QString text = GetSkinString(QLatin1String(why == CutReason::DiskFull ? "str_msg_export_disk_full"
                                                                          : "str_msg_export_stopped"));
    text += QLatin1Char('\n');
    if (readable) {
        const QByteArray format = GetSkinString(QStringLiteral("str_msg_export_kept")).toUtf8();
        // The total is never shown below the kept part: with an unknown total of 0 and 12000 ms
        // kept, both read 12 seconds.
        text += QString::asprintf(format.constData(), keptMs / 1000.0, std::max(total, keptMs) / 1000.0,
                                  m_outputPath.toUtf8().constData());
    } else {
        if (!m_outputExisted)
            QFile::remove(m_outputPath);
        text += GetSkinString(QStringLiteral("str_msg_export_kept_none"));
    }
    // Set before the box opens, so messages handled while it is up find the run closed.
    m_closed = true;
    ShowError(text);
    done(2);
}

void CDlgExportProgress::CloseExport(int code)
{
    Forget(this);
    m_closed = true;
    m_exportTimers.KillTimer(EXPORT_PROGRESS_TIMER);
    // The engine goes before the file is removed, because Windows will not delete a file that is
    // still held open.
    FreeEngine();
    // A failed or abandoned run must not leave a half-written file behind.
    if (code != 1 && !m_outputExisted && !m_outputPath.isEmpty())
        QFile::remove(m_outputPath);
    done(code);
}

void CDlgExportProgress::reject()
{
    // The worker still sets the engine up: the close waits for its hand-over.
    if (!m_handedOver) {
        // OnStarted reads this after the join and then cuts the run short.
        m_closeRequested = true;
        return;
    }
    CutShort(CutReason::Stop);
}

int CDlgExportProgress::ShowResultDialog()
{
    CDlgExportEnd end(loader, m_outputPath, this);
    return end.DoModal();
}

void CDlgExportProgress::ShowError(const QString& text)
{
    SkinMessageBox(parentWidget(), text, GetSkinString(QStringLiteral("str_title")), MB_OK | MB_ICONHAND | MB_TOPMOST,
                   loader);
}

bool CDlgExportProgress::DrawBackground(QPainter& dc, const RECT* rc)
{
    ZBDialogFrame::DrawBackground(dc, rc);
    const int l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, t + 1, r - 1, t + 1);
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, b - 2, r - 1, b - 2);
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, t + 1, l + 1, b - 1);
    DrawSolidLine(&dc, kEdgeLineColor, r - 2, t + 1, r - 2, b - 1);
    dc.save();
    dc.setPen(Qt::white);
    dc.setFont(EditorTextFont());
    const QFontMetrics fm(dc.font());
    const QRect textRect(l, t, r - 20 - l, b - 40 - t);
    dc.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                fm.elidedText(GetSkinString(QStringLiteral("str_processing")), Qt::ElideRight, textRect.width()));
    // In a 474 by 140 area the number starts at x 436, just right of the bar, which ends at 431,
    // and its height of 87 to 119 spans the bar's 94 to 117.
    dc.drawText(QRect(r - 38, b - 53, 38, 32), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QStringLiteral("%1%").arg(m_percent));
    dc.restore();
    return true;
}
