/*
 * Joins the tool bar, the zoom slider and the layer window into one panel. A tool bar notification
 * enters through OnPanelMessage, goes to OnCommand by its code and mostly ends in the layer window
 * or its history. The zoom index lives in the layer window's ruler; ShowZoom sets it there and
 * brings the slider and the label into line.
 */
#include "LayerPanel.h"

#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

CLayerPanel::CLayerPanel(ZBSkinLoader* loader)
    : ZBPanel(loader), m_zoom(loader, QStringLiteral("edit_progressbar")), m_layers(loader)
{
    if (loader) m_bar.LoadSkin(loader, QStringLiteral("edit_layer_toolbar"));
}

bool CLayerPanel::Create(QWidget* parent)
{
    setParent(parent);
    m_bar.Create(this, IDC_TOOLBAR);
    // The slider is a child of the tool bar, so resizeEvent places it in the bar's coordinates.
    m_zoom.Create(&m_bar, IDC_ZOOM, QRect());
    m_zoom.SetRange(100);
    m_layers.Create(this);
    ShowZoom(3);
    SetRemoveSourceSound(false);
    show();
    return true;
}

void CLayerPanel::resizeEvent(QResizeEvent* e)
{
    ZBPanel::resizeEvent(e);
    const int w = width(), h = height();
    m_bar.setGeometry(0, 0, w, 42);
    m_zoom.setGeometry(60, (42 - 30) / 2, 152, 30);
    m_layers.setGeometry(0, 42, w, std::max(0, h - 42));
}

void CLayerPanel::ShowZoom(int index)
{
    m_layers.SetZoom(index);
    // The slider's range is 100, so index 3 stands at 75 and index 4 at the end. The index is used
    // on kRulerZooms without a check; OnCommand keeps it in range.
    m_zoom.SetPos(index * 25);
    m_zoom.SetThumbPos(index * 25);
    m_bar.SetAnchorText(CMD_LABEL, QString::fromLatin1(kRulerZooms[index].label));
    m_bar.update();
}

// The option's anchor that is shown is the one that switches it the other way.
void CLayerPanel::SetRemoveSourceSound(bool on)
{
    m_bRemoveSourceSound = on ? 1 : 0;
    m_bar.SetAnchorState(on ? CMD_SOUND_ON : CMD_SOUND_OFF, nullptr, ZB_ANCHOR_STATE_VISIBLE, 0);
    m_bar.SetAnchorState(on ? CMD_SOUND_OFF : CMD_SOUND_ON, nullptr, 0, ZB_ANCHOR_STATE_VISIBLE);
    m_bar.update();
}

void CLayerPanel::OnCommand(int code)
{
    const int zoom = ZoomIndex();
    switch (code) {
    case CMD_ZOOM_OUT:
        if (zoom >= 1 && zoom < kRulerZoomCount) ShowZoom(zoom - 1);
        break;
    case CMD_ZOOM_IN:
        if (zoom >= 0 && zoom < kRulerZoomCount - 1) ShowZoom(zoom + 1);
        break;
    case CMD_UNDO:
        m_layers.History().Undo();
        break;
    case CMD_REDO:
        m_layers.History().Redo();
        break;
    case CMD_CUT:
        m_layers.CutSelection();
        break;
    case CMD_DELETE:
        m_layers.DeleteSelected();
        break;
    case CMD_SOUND_OFF:
    case CMD_SOUND_ON:
        // The sound-off command turns the removal on. The bar then shows CMD_SOUND_ON, whose press
        // comes back here and passes false.
        SetRemoveSourceSound(code == CMD_SOUND_OFF);
        break;
    case CMD_VOLUME:
        if (onVolume) {
            RECT r{};
            m_bar.GetAnchorRect(CMD_VOLUME, &r);
            // The point is the middle of the anchor, one pixel above the bar: left 300 and width
            // 20 give x 310 and y -1 in bar coordinates.
            onVolume(m_bar.mapToGlobal(QPoint(r.left + r.Width() / 2, -1)));
        }
        break;
    default:
        break;
    }
}

bool CLayerPanel::OnPanelMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                                 platform::LRESULT_T* result)
{
    if (message == platform::WM_NOTIFY && lParam) {
        // The zoom slider only shows the zoom: its own notifications change nothing.
        if (wParam == IDC_TOOLBAR) OnCommand(platform::NotifyRecordOf(lParam).code);
        *result = 0;
        return wParam == IDC_TOOLBAR || wParam == IDC_ZOOM;
    }
    return false;
}
