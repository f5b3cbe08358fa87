#pragma once
// The two upper panels of the timeline editor: CListPanel offers the materials (tool bar, three
// tabs over the material, template and transition lists, the default materials), CPlayPanel is
// the preview player (a view without drawing overlay, a play tool bar and a progress bar) whose
// play position drives the ruler's play cursor.
#include <QStringList>

#include <functional>

#include "ListCtrlMaterial.h"
#include "ListCtrlSpecialEffect.h"
#include "QuendaWnd.h"
#include "ZBPanel.h"
#include "ZBProgressBar.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowTimers.h"

class CLayerPanel;
class CPlayPanel;

class CListPanel : public ZBPanel {
public:
    static constexpr unsigned IDC_TOOLBAR = 10001;
    static constexpr unsigned IDC_TABBAR = 10002;
    enum : int { CMD_BACK = 7, CMD_MAIN_PAGE, CMD_IMPORT, CMD_GENERATE };

    explicit CListPanel(ZBSkinLoader* loader);
    bool Create(QWidget* parent);

    void ShowTab(int tab);
    // Adds files to the material list, selects the added ones and scrolls to the first; a file
    // the list refuses shows the import error. The number added.
    int ImportFiles(const QStringList& paths);
    // The library's videos for the editor: each is added, or found when a material of its name is
    // listed, without a message; the last one ends selected and in view.
    void AddFilesToMaterialList(const QStringList& paths);
    // The three default materials beside the program, each once.
    void AddDefaultMaterials(const QString& programFolder);
    void OnCommand(int code);

    CListCtrlMaterial& MaterialList() { return m_material; }
    CListCtrlMaterialTemplate& TemplateList() { return m_template; }
    CListCtrlSpecialEffect& EffectList() { return m_effects; }
    // What the tool bar's commands do beyond the list (set by the editor window).
    std::function<void()> onBack, onMainPage, onGenerate;
    std::function<QStringList()> askImportFiles;
    std::function<void(const QString&)> showError;

protected:
    bool OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                        platform::LRESULT_T* result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    ZBToolBar m_bar;
    ZBToolBar m_tabs;
    CListCtrlMaterial m_material;
    CListCtrlMaterialTemplate m_template;
    CListCtrlSpecialEffect m_effects;
    bool m_defaultsAdded[3] = {false, false, false};
};

// The preview's progress bar: seconds of the stream, clicks and drags seek.
class CProgressBarEx : public ZBProgressBar {
public:
    explicit CProgressBarEx(ZBSkinLoader* loader);
    void SetTimes(int currentSeconds, int totalSeconds);
    int TotalSeconds() const { return m_total; }
    int Range() const { return m_range; }
    int Position() const { return m_pos; }

private:
    int m_total = 0;
    int m_range = -1;
    int m_pos = 0;
};

class CPlayPanel : public ZBPanel {
public:
    static constexpr unsigned IDC_TOOLBAR = 1001;
    static constexpr unsigned IDC_PROGRESS = 1002;
    enum : int { CMD_BACK = 7, CMD_PLAY, CMD_PAUSE, CMD_FORE, CMD_STOP };
    enum : unsigned { TIMER_TICK = 1 };

    explicit CPlayPanel(ZBSkinLoader* loader);
    ~CPlayPanel() override;
    bool Create(QWidget* parent);
    void SetLayerPanel(CLayerPanel* layers) { m_layers = layers; }

    void PlayFile(const QString& path);
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnTick();
    void OnCommand(int code);
    void SetPlayButtons(bool showPlay);
    // Stops the engine and parks the picture; its file name stays.
    void StopPreview();
    void Seek(int ms);
    // The preview shows the timeline (an open stream without a file name).
    bool ShowsTimeline();
    // The play start the Play command uses for the cursor's time.
    int PlayStartTime() const;

    CQuendaWnd& View() { return m_view; }
    CCameraPicture& Picture() { return m_view.Picture(); }
    CProgressBarEx& Progress() { return m_progress; }
    bool PlayShown() const { return m_playShown; }
    // The timeline played to its end since the last Play (its end message has come).
    bool TimelineEnded() const { return m_timelineEnded; }

protected:
    bool OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                        platform::LRESULT_T* result) override;
    void resizeEvent(QResizeEvent* e) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnPlayEnd();
    // Before a file of its own is opened in the view: the instance's timeline goes (its fades,
    // subtitles and last picture are not the file's).
    void LeaveTimeline();

    CQuendaWnd m_view;
    ZBToolBar m_bar;
    CProgressBarEx m_progress;
    CLayerPanel* m_layers = nullptr;
    int m_current = -1;
    int m_total = -1;
    bool m_playShown = true;
    bool m_timelineEnded = false;  // the timeline played to its end since the last Play
    platform::WindowTimerSet m_timers;
};
