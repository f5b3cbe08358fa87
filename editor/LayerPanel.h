#pragma once
// CLayerPanel: the lower part of the timeline editor: the layer tool bar (zoom, undo, redo, cut,
// delete, system volume, the remove-source-sound option) over the layer window.
#include <functional>

#include "LayerWnd.h"
#include "ZBPanel.h"
#include "ZBProgressBar.h"
#include "ZBToolBar.h"

class CLayerPanel : public ZBPanel {
public:
    static constexpr unsigned IDC_TOOLBAR = 1000;
    static constexpr unsigned IDC_ZOOM = 1001;
    enum : int {
        CMD_ZOOM_OUT = 7,
        CMD_ZOOM_IN,
        CMD_LABEL,
        CMD_UNDO,
        CMD_REDO,
        CMD_CUT,
        CMD_DELETE,
        CMD_VOLUME,
        CMD_SOUND_OFF,
        CMD_SOUND_ON,
    };

    explicit CLayerPanel(ZBSkinLoader* loader);
    bool Create(QWidget* parent);
    void OnCommand(int code);

    CLayerWnd& LayerWnd() { return m_layers; }
    ZBToolBar& ToolBar() { return m_bar; }
    int ZoomIndex() const { return m_layers.Ruler().m_nZoom; }
    int m_bRemoveSourceSound = 0;
    // Opens the system volume popup with its bottom at a screen point (set by the editor window,
    // which links the popups).
    std::function<void(QPoint)> onVolume;

protected:
    bool OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                        platform::LRESULT_T* result) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ShowZoom(int index);
    void SetRemoveSourceSound(bool on);

    ZBToolBar m_bar;
    ZBProgressBar m_zoom;
    CLayerWnd m_layers;
};
