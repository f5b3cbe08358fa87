/*
 * Joins the editor's material lists and its preview player to their tool bars. In both panels a
 * click arrives as a notification in OnPanelMessage, which passes the code to OnCommand. The play
 * panel uses Picture() for the timeline and for single files alike, and tells them apart by the
 * source name, empty for the timeline. The buttons, the progress bar and the ruler's cursor follow
 * the player through a timer that runs OnTick, while the end of play comes separately as
 * WM_PLAY_END.
 */
#include "EditorPanels.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <utility>

#include "LayerPanel.h"
#include "PlayCtrlWnd.h"
#include "SkinString.h"
#include "TimelineRender.h"
#include "platform/qt/WindowNotify.h"

// ---- list panel ----

CListPanel::CListPanel(ZBSkinLoader* loader) : ZBPanel(loader), m_loader(loader), m_effects(loader)
{
    if (loader) {
        m_bar.LoadSkin(loader, QStringLiteral("edit_list_toolbar"));
        m_tabs.LoadSkin(loader, QStringLiteral("edit_list_tabbar"));
    }
}

bool CListPanel::Create(QWidget* parent)
{
    setParent(parent);
    m_bar.Create(this, IDC_TOOLBAR);
    m_tabs.Create(this, IDC_TABBAR);
    m_tabs.AddRadioGroup(7, 10);
    if (!m_material.Create(this, m_loader) || !m_template.Create(this, m_loader) || !m_effects.Create(this))
        return false;
    ShowTab(0);
    show();
    return true;
}

void CListPanel::resizeEvent(QResizeEvent* e)
{
    ZBPanel::resizeEvent(e);
    const int w = width(), h = height();
    m_bar.setGeometry(0, 0, w, 42);
    m_tabs.setGeometry(0, 42, w, 32);
    // The three lists share one rectangle below the 42 and 32 pixel bars; ShowTab decides which
    // one is seen. The lower bound keeps a tiny panel from producing negative sizes.
    for (QWidget* list : {static_cast<QWidget*>(&m_material), static_cast<QWidget*>(&m_template),
                          static_cast<QWidget*>(&m_effects)})
        list->setGeometry(0, 74, std::max(0, w - 1), std::max(0, h - 74));
}

void CListPanel::ShowTab(int tab)
{
    // Tabs 0 to 2 are the bar's anchors 7 to 9, so tab 1 selects anchor 8.
    m_tabs.SelectInGroup(tab + 7);
    m_material.setVisible(tab == 0);
    m_template.setVisible(tab == 1);
    m_effects.setVisible(tab == 2);
    m_tabs.update();
}

// Returns how many files were accepted; a refused one is reported if showError is set, and the
// rest go on. An empty list, such as a cancelled choice, returns before the selection or the tab
// changes.
int CListPanel::ImportFiles(const QStringList& paths)
{
    if (paths.isEmpty()) return 0;
    m_material.ClearStateExcept(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED, -1);
    ShowTab(0);
    QStringList added;
    for (const QString& path : paths) {
        if (m_material.AddFile(path) >= 0)
            added << path;
        else if (showError)
            showError(GetSkinString(QStringLiteral("str_msg_video_import_error")));
    }
    // Rows move as files of earlier groups come in: mark the added ones by path at the end.
    int first = -1;
    for (int i = 0; i < m_material.GetItemCount(); ++i) {
        const MATERIAL_ITEM* m = m_material.GetMaterial(i);
        if (!m || m->header || !added.contains(m->path)) continue;
        m_material.AddItemState(i, PJLISTCTRL_STATE_SELECTED);
        if (first < 0) first = i;
    }
    if (first >= 0) m_material.EnsureVisible(first);
    m_material.viewport()->update();
    return int(added.size());
}

void CListPanel::AddFilesToMaterialList(const QStringList& paths)
{
    for (const QString& path : paths) {
        // The selection is cleared for each path, so after several paths just the last one can be
        // selected, and nothing if it was not found.
        m_material.ClearStateExcept(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED, -1);
        int row = m_material.AddFile(path);
        if (row < 0) {
            const QString name = QFileInfo(path).fileName();
            // A refused file may already be in the list: the first row with the same file name,
            // whatever its folder, is taken instead.
            for (int i = 0; i < m_material.GetItemCount() && row < 0; ++i)
                if (const MATERIAL_ITEM* m = m_material.GetMaterial(i); m && !m->header && m->name == name) row = i;
        }
        if (row < 0) continue;
        m_material.AddItemState(row, PJLISTCTRL_STATE_SELECTED);
        m_material.EnsureVisible(row);
    }
    m_material.viewport()->update();
}

// Can be called again: m_defaultsAdded keeps a default from being added twice, while one that was
// missing or refused is tried anew.
void CListPanel::AddDefaultMaterials(const QString& programFolder)
{
    const char* const names[] = {"black.mp4", "mute.m4a", "black.png"};
    for (int i = 0; i < 3; ++i) {
        const QString path = programFolder + QLatin1Char('/') + QString::fromLatin1(names[i]);
        // A default the installation lacks would be a tile that never gets a picture or a length.
        if (m_defaultsAdded[i] || !QFileInfo::exists(path)) continue;
        m_material.ClearStateExcept(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED, -1);
        const int row = m_material.AddFile(path);
        if (row < 0) continue;
        m_defaultsAdded[i] = true;
        m_material.AddItemState(row, PJLISTCTRL_STATE_SELECTED);
        m_material.EnsureVisible(row);
    }
    m_material.viewport()->update();
}

void CListPanel::OnCommand(int code)
{
    switch (code) {
    case CMD_BACK:
        if (onBack) onBack();
        break;
    case CMD_MAIN_PAGE:
        if (onMainPage) onMainPage();
        break;
    case CMD_IMPORT:
        if (askImportFiles) ImportFiles(askImportFiles());
        break;
    case CMD_GENERATE:
        if (onGenerate) onGenerate();
        break;
    default:
        break;
    }
}

bool CListPanel::OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                                platform::LRESULT_T* result)
{
    if (message != platform::WM_NOTIFY || !lParam) return false;
    const int code = platform::NotifyRecordOf(lParam).code;
    *result = 0;
    if (wParam == IDC_TOOLBAR) {
        OnCommand(code);
        return true;
    }
    if (wParam == IDC_TABBAR) {
        if (code >= 7 && code <= 9) ShowTab(code - 7);
        return true;
    }
    return false;
}

// ---- progress bar ----

CProgressBarEx::CProgressBarEx(ZBSkinLoader* loader) : ZBProgressBar(loader, QStringLiteral("edit_progressbar")) {}

void CProgressBarEx::SetTimes(int currentSeconds, int totalSeconds)
{
    m_total = totalSeconds;
    if (m_range != totalSeconds) {
        m_range = totalSeconds;
        SetRange(totalSeconds);
        update();
    }
    // The inner max keeps the bounds in order, as clamp needs them, for a negative total; a
    // current time of 95 in a range of 90 becomes 90.
    m_pos = std::clamp(currentSeconds, 0, std::max(0, m_range));
    SetPos(m_pos);
    SetThumbPos(m_pos);
}

// ---- play panel ----

CPlayPanel::CPlayPanel(ZBSkinLoader* loader)
    : ZBPanel(loader), m_progress(loader), m_timers([this](unsigned id) {
          if (id == TIMER_TICK) OnTick();
      })
{
    if (loader) m_bar.LoadSkin(loader, QStringLiteral("edit_play_toolbar"));
}

CPlayPanel::~CPlayPanel()
{
    m_timers.KillAll();
    Picture().CloseSource(false);
}

bool CPlayPanel::Create(QWidget* parent)
{
    setParent(parent);
    if (!m_view.Create(QRect(), this, CQuendaWnd::IDC_DEVICE_VIEW, false, true)) return false;
    m_view.installEventFilter(this);
    m_bar.Create(this, IDC_TOOLBAR);
    m_progress.Create(this, IDC_PROGRESS, QRect());
    m_progress.ShowThumb();
    m_progress.SetTimes(0, 0);
    SetPlayButtons(true);
    m_timers.SetTimer(TIMER_TICK, 100);
    show();
    return true;
}

void CPlayPanel::resizeEvent(QResizeEvent* e)
{
    ZBPanel::resizeEvent(e);
    const int w = width(), h = height();
    m_view.setGeometry(0, 0, w, std::max(0, h - 42));
    m_bar.setGeometry(0, std::max(0, h - 42), w, 42);
    // The progress bar lies over the right part of the tool bar, from x 238 and centred in its 42
    // pixels, hence the raise.
    m_progress.setGeometry(238, std::max(0, h - 42) + 6, std::max(0, w - 238), 30);
    m_progress.raise();
}

// Swaps the two anchors so that either play or pause is visible. m_playShown remembers which, and
// OnTick compares it with the player's state.
void CPlayPanel::SetPlayButtons(bool showPlay)
{
    m_playShown = showPlay;
    m_bar.SetAnchorState(CMD_PLAY, nullptr, showPlay ? ZB_ANCHOR_STATE_VISIBLE : 0, showPlay ? 0 : ZB_ANCHOR_STATE_VISIBLE);
    m_bar.SetAnchorState(CMD_PAUSE, nullptr, showPlay ? 0 : ZB_ANCHOR_STATE_VISIBLE, showPlay ? ZB_ANCHOR_STATE_VISIBLE : 0);
    m_bar.update();
}

bool CPlayPanel::ShowsTimeline()
{
    return Picture().IsPlayingIn(&m_view) && Picture().Source().isEmpty();
}

void CPlayPanel::LeaveTimeline()
{
    CCameraPicture& pic = Picture();
    if (const TarquoInstance inst = pic.Instance()) {
        // The instance may have played the timeline last: its fades and subtitles are not the
        // file's, and its last picture is not the file's first.
        Tarquo_Stop(inst);
        GetPreviewTimelineRender().Release(inst);
        if (CPlayCtrlWnd* wnd = pic.RenderWnd()) wnd->BlankFrame();
    }
}

bool CPlayPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A file dropped on the view opens there as a double-click in the lists opens it.
    if (watched == &m_view && event->type() == QEvent::Drop && static_cast<QDropEvent*>(event)->mimeData()->hasUrls())
        LeaveTimeline();
    // The drop is not swallowed here, so the view still gets it unless the base filter takes it.
    return ZBPanel::eventFilter(watched, event);
}

void CPlayPanel::PlayFile(const QString& path)
{
    LeaveTimeline();
    m_view.OpenMediaFile(path);
    // Shown without asking whether the file opened; if it is not playing here, the next tick turns
    // the button back to play.
    SetPlayButtons(false);
}

void CPlayPanel::StopPreview()
{
    CCameraPicture& pic = Picture();
    if (pic.Instance()) Tarquo_Stop(pic.Instance());
    if (pic.IsStreamOpen()) pic.CloseSource(true);
}

// Play starts at the ruler's cursor unless less than 100 ms of video remain. With an end at 10000,
// a cursor at 9900 is kept, while 9950 gives 0, the beginning.
int CPlayPanel::PlayStartTime() const
{
    if (!m_layers) return 0;
    CLayerWnd& layers = m_layers->LayerWnd();
    const int at = layers.Ruler().CursorTime();
    const CLayerTrack* video = layers.Track(LAYER_VIDEO);
    if (!video) return 0;
    return video->EndTime() < at + 100 ? 0 : at;
}

void CPlayPanel::OnPlay()
{
    CCameraPicture& pic = Picture();
    const int start = PlayStartTime();
    // Read and cleared in one step, so the end of the timeline counts for a single press of play.
    const bool ended = std::exchange(m_timelineEnded, false);
    if (pic.IsPlayingIn(&m_view)) {
        // A resume goes on from the place of the pause (a move of the cursor meanwhile has sought
        // there already, or is about to); a timeline played to its end starts again from the cursor.
        pic.PauseAndSeek(false, false, pic.Source().isEmpty() && ended ? start : pic.PendingSeek());
        SetPlayButtons(false);
        return;
    }
    if (!m_layers) return;
    const CLayerTrack* video = m_layers->LayerWnd().Track(LAYER_VIDEO);
    bool playable = false;
    if (video)
        for (const auto& [at, m] : video->Materials())
            playable = playable || m->m_nType == MATERIAL_VIDEO || m->m_nType == MATERIAL_PICTURE;
    if (!playable) return;
    if (pic.OpenTimelinePlayer(&m_view, start, m_layers->m_bRemoveSourceSound == 0 ? 1 : 0)) SetPlayButtons(false);
}

void CPlayPanel::OnPause()
{
    SetPlayButtons(true);
    CCameraPicture& pic = Picture();
    if (pic.Instance()) pic.PauseAndSeek(false, true, -1);
}

void CPlayPanel::OnStop()
{
    Picture().CloseSource(true);
    SetPlayButtons(true);
}

void CPlayPanel::Seek(int ms)
{
    if (Picture().IsPlayingIn(&m_view)) Picture().PauseAndSeek(false, Picture().Paused(), ms);
}

void CPlayPanel::OnCommand(int code)
{
    switch (code) {
    case CMD_BACK:
        // Five seconds back, but not below 0: from 3000 it goes to 0.
        if (Picture().IsPlayingIn(&m_view)) Seek(std::max(m_current - 5000, 0));
        break;
    case CMD_PLAY:
        OnPlay();
        break;
    case CMD_PAUSE:
        OnPause();
        break;
    case CMD_FORE:
        if (Picture().IsPlayingIn(&m_view)) Seek(std::min(m_total, m_current + 5000));
        break;
    case CMD_STOP:
        OnStop();
        break;
    default:
        break;
    }
}

// Copies the player's state to the controls, about ten times a second. Without a player in this
// view the play button returns and the bar goes to zero.
void CPlayPanel::OnTick()
{
    CCameraPicture& pic = Picture();
    if (!pic.IsPlayingIn(&m_view)) {
        if (!m_playShown) SetPlayButtons(true);
        m_progress.SetTimes(0, 0);
        return;
    }
    if (pic.Paused() != m_playShown) SetPlayButtons(pic.Paused());
    // Until a pending seek is done, the player's time may still be the old place and would pull
    // the thumb and the cursor back.
    if (pic.PendingSeek() >= 0) return;
    int total = 0, current = 0;
    Tarquo_GetTimes(pic.Instance(), &total);
    Tarquo_GetCurTime(pic.Instance(), &current);
    if (total == m_total && current == m_current) return;
    m_total = total;
    m_current = current;
    // Whole seconds: 65400 ms becomes 65. The total is at least one second, so a 400 ms file gives
    // a range of 1 rather than 0. A held thumb is left to the user.
    if (!m_progress.ThumbHeld()) m_progress.SetTimes(current / 1000, std::max(total, 1000) / 1000);
    if (m_layers && pic.Source().isEmpty()) {
        m_layers->LayerWnd().Ruler().SetCursorTime(current > 0 ? current + 8 : current, false);
        m_layers->LayerWnd().update();
    }
}

void CPlayPanel::OnPlayEnd()
{
    // Only the end of the timeline moves the ruler's cursor.
    if (!m_layers || !Picture().Source().isEmpty()) return;
    // Set before the drag test, so the next play starts from the cursor even when the cursor was
    // being dragged.
    m_timelineEnded = true;
    CRulerBar& ruler = m_layers->LayerWnd().Ruler();
    if (ruler.m_nDragMode == RULER_CURSOR) return;
    // With the cursor at 10000 and the video ending there too, PlayStartTime gives 0, so the next
    // play begins again.
    ruler.SetCursorTime(m_total, false);
    ruler.EnsureCursorVisible();
    m_layers->LayerWnd().update();
}

bool CPlayPanel::OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                                platform::LRESULT_T* result)
{
    *result = 0;
    if (message == WM_PLAY_END) {
        OnPlayEnd();
        return true;
    }
    if (message != platform::WM_NOTIFY || !lParam) return false;
    if (wParam == IDC_TOOLBAR) {
        OnCommand(platform::NotifyRecordOf(lParam).code);
        return true;
    }
    if (wParam == IDC_PROGRESS) {
        const auto* n = &platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam);
        // The bar counts in seconds and the player in milliseconds; without a player in this view
        // the click is accepted and dropped.
        if ((n->code == ZBPN_CLICK || n->code == ZBPN_THUMBTRACK) && Picture().IsPlayingIn(&m_view)) {
            Seek(n->value * 1000);
            // OnTick leaves the bar alone while the seek is pending, so the thumb is moved here at
            // once.
            m_progress.SetTimes(n->value, m_progress.TotalSeconds());
        }
        return true;
    }
    return false;
}
