#include "DlgAttri.h"

#include <QPainter>

#include "DialogBackground.h"
#include "SkinString.h"
#include "Settings.h"
#include "VideoAttriWnd.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

CDlgAttri::CDlgAttri(ZBSkinLoader* loader, QWidget*) : ZBDialogFrame(loader, QStringLiteral("child_domodal")) {
    setModal(true);
    resize(317, 143);
}

bool CDlgAttri::OnInitDialog() {
    // A rule that could not be read is not offered as if it were the teacher's: the field
    // stays empty, so that OK stores only what was typed.
    const SettingRead<QString> stored = GetSettings().Read(setting::NameRule);
    const QString rule = stored ? stored.Value() : QString();
    m_btnOK.LoadSkin(loader, QStringLiteral("button_ok"));
    m_btnOK.Create(GetSkinString(QStringLiteral("str_msg_ok")), QRect(39, 89, 98, 34), this, 1);
    m_btnCancel.LoadSkin(loader, QStringLiteral("button_cancel"));
    m_btnCancel.Create(GetSkinString(QStringLiteral("str_msg_cancel")), QRect(179, 89, 98, 34), this, 2);
    m_edit.setParent(this);
    m_edit.setGeometry(39, 29, 140, 23);
    m_edit.show();
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_name_format")));
    m_edit.setText(rule);
    m_edit.selectAll();
    m_edit.setFocus();
    // Told once the dialog is up, rather than before it shows.
    if (!stored)
        QMetaObject::invokeMethod(this, [this, text = stored.Error().Text()] { ShowSkinError(this, loader, text); },
                                  Qt::QueuedConnection);
    return false;
}

bool CDlgAttri::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) {
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized)) return false;
    DrawDialogBackground(dc, rc->ToQRect(), captionHeight, kNoColor);
    dc.save();
    if (clientFont) dc.setFont(*clientFont);
    dc.setPen(platform::ColorRefToQColor(clientColor != kNoColor ? clientColor : 0xFFFFFF));
    // Beside the edit: what a file name of the rule looks like.
    const QRect box(200, 56, 100, 32);
    dc.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(QStringLiteral("_0000.jpg"), Qt::ElideRight, box.width()));
    dc.restore();
    return true;
}

void CDlgAttri::OnOK() {
    const QString rule = m_edit.text().trimmed();
    const QString problem = CheckFileNameKey(rule);
    if (!problem.isEmpty()) {
        ShowSkinError(this, loader, problem);
        m_edit.setFocus();
        return;
    }
    // A rule that was not stored would not name the next recording: the dialog stays.
    if (const SettingWrite w = GetSettings().Write(setting::NameRule, rule); !w) {
        ShowSkinError(this, loader, w.Error().Text());
        return;
    }
    done(1);
}

platform::LRESULT_T CDlgAttri::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                               platform::LPARAM_T lParam) {
    if (HandleOkCancel(message, wParam, [this] { OnOK(); })) return 0;
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}
