/*
 * Hosts a picture control between the caption and a tool bar and turns tool bar clicks into calls
 * on it. The colour popup works apart from the bar: its posted WM_COLOR_ADJUST messages come to
 * OnWindowMessage, which hands the value to the picture. The edits stay in the picture control
 * until Save writes them over the file that was loaded.
 */
#include "DlgPicEdit.h"

#include <QPainter>

#include "DialogBackground.h"
#include "SkinString.h"
#include "platform/qt/WindowNotify.h"

CDlgPicEdit::CDlgPicEdit(ZBSkinLoader* loader, QWidget* parent, const QString& path)
    : ZBDialogFrame(loader, QStringLiteral("child_picedit"), parent), m_strPath(path), m_colorTip(loader) {
    setModal(true);
    resize(1007, 647);
}

bool CDlgPicEdit::OnInitDialog() {
    m_toolBar.LoadSkin(loader, QStringLiteral("toolbar_picedit"));
    m_toolBar.Create(this, 10001, QRect(0, 0, 360, 40));
    m_picture.setParent(this);
    platform::SetControlId(&m_picture, 10002);
    m_picture.setGeometry(0, 0, 60, 20);
    m_picture.show();
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title_picedit")));
    m_picture.LoadPicture(m_strPath);  // a failure leaves the control empty
    // Resizes that came before m_initDone was set placed nothing, so the first layout is asked for
    // here.
    Layout();
    return true;
}

void CDlgPicEdit::Layout() {
    const QRect client = rect();
    if (client.isEmpty() || !m_initDone) return;
    const int x = client.left() + 4, y = client.top() + captionHeight + 6;
    // In a client of 1007 by 647 the picture ends at 601 and the bar starts at 607, centred at x
    // 323; for the same size DrawFrame's two lines at 603 and 604 lie in the gap.
    m_picture.setGeometry(x, y, client.width() - 8, client.bottom() + 1 - y - 46);
    m_toolBar.setGeometry((client.width() - 360) / 2, client.bottom() + 1 - 40, 360, 40);
}

void CDlgPicEdit::resizeEvent(QResizeEvent* e) {
    ZBDialogFrame::resizeEvent(e);
    Layout();
}

bool CDlgPicEdit::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) {
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized)) return false;
    DrawDialogBackground(dc, rc->ToQRect(), captionHeight, kNoColor);
    // The tool bar's band.
    dc.save();
    dc.setPen(QColor(10, 123, 173));
    dc.drawLine(rc->left + 1, rc->bottom - 43, rc->right - 2, rc->bottom - 43);
    dc.setPen(QColor(0, 161, 233));
    dc.drawLine(rc->left + 2, rc->bottom - 44, rc->right - 3, rc->bottom - 44);
    dc.restore();
    return true;
}

void CDlgPicEdit::Save() {
    // HasPicture is tested before Picture() is dereferenced, and an empty path counts as a
    // failure. A later failed save leaves m_bSaved at 1, because the file was written once.
    if (!m_strPath.isEmpty() && m_picture.HasPicture() && m_picture.Picture()->SaveToFile(m_strPath)) {
        m_bSaved = 1;
        ShowSkinMessage(this, loader, QStringLiteral("str_msg_saveok"));
    } else {
        ShowSkinError(this, loader, QStringLiteral("str_msg_savefailed"));
    }
}

platform::LRESULT_T CDlgPicEdit::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                 platform::LPARAM_T lParam) {
    if (message == WM_COLOR_ADJUST) {
        // lParam is already the distance from neutral, -100 to 100, not the slider's position.
        if (wParam == COLOR_ADJUST_BRIGHTNESS) m_picture.SetBrightness(int(lParam));
        if (wParam == COLOR_ADJUST_SATURATION) m_picture.SetSaturation(int(lParam));
        if (wParam == COLOR_ADJUST_CONTRAST) m_picture.SetContrast(int(lParam));
        return 0;
    }
    if (message == platform::WM_NOTIFY) {
        const auto* h = &platform::NotifyRecordOf(lParam);
        if (h->hwndFrom == &m_toolBar) {
            switch (h->code) {
            case ANCHOR_TURN_LEFT: m_picture.Rotate(-90); break;
            case ANCHOR_TURN_RIGHT: m_picture.Rotate(90); break;
            case ANCHOR_ZOOM_OUT: m_picture.Zoom(0.8f); break;
            case ANCHOR_SOURCE_SIZE: m_picture.ResetView(); break;
            case ANCHOR_ZOOM_IN: m_picture.Zoom(1.2f); break;
            case ANCHOR_COLORS: {
                RECT anchor{};
                m_toolBar.GetAnchorRect(ANCHOR_COLORS, &anchor);
                // ShowAt wants screen coordinates: the middle of the button and the bar's top
                // edge, less one pixel to keep the popup off the bar.
                const QPoint top = m_toolBar.mapToGlobal(QPoint((anchor.left + anchor.right) / 2, 0));
                m_colorTip.ShowAt(top.x(), top.y() - 1, this);
                break;
            }
            case ANCHOR_CROP:
                m_picture.SetMouseMode(PICCTRL_MODE_CROP);
                m_picture.UpdateCursor();
                break;
            case ANCHOR_SAVE: Save(); break;
            default: break;
            }
            // Codes without a case end here too and do not reach the base class.
            return 0;
        }
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}
