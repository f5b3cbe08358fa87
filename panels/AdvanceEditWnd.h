#pragma once
// CAdvanceEditWnd: the timeline editor page inside the video-edit page: the preview and the
// material panels side by side at the top, the layer panel across the bottom. Every change of
// the timeline runs MarkTimelineChanged, which closes a preview that shows the old timeline.
#include <QStringList>

#include <functional>

#include "EditorPanels.h"
#include "LayerPanel.h"
#include "VolumeTipSystem.h"

class CAdvanceEditWnd : public ZBPanel {
public:
    explicit CAdvanceEditWnd(ZBSkinLoader* loader);
    ~CAdvanceEditWnd() override;

    bool Create(const QRect& rc, QWidget* parent, unsigned id);
    void MarkTimelineChanged();
    // The library's advanced-edit command: the files become materials.
    void OpenFiles(const QStringList& paths);
    // The generate command: the size of the first video block, or the error.
    void Generate();

    CPlayPanel& PlayPanel() { return m_play; }
    CListPanel& ListPanel() { return m_list; }
    CLayerPanel& LayerPanel() { return m_layers; }
    CLayerWnd& Layers() { return m_layers.LayerWnd(); }
    CVolumeTipSystem& VolumeTip() { return m_volume; }

    // What Back and MainPage do beyond stopping the preview (set by the video-edit page).
    std::function<void()> onBack, onMainPage;

protected:
    // Seams for the tests: error boxes and the generate dialog's run.
    virtual void ShowError(const QString& text);
    virtual void RunGenerateDialog(int width, int height);
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    CPlayPanel m_play;
    CListPanel m_list;
    CLayerPanel m_layers;
    CVolumeTipSystem m_volume;
};

// Makes the video-edit page build this editor as its advanced-edit page.
void InstallAdvancedEditor();
