/*
 * Runs a percentage slider whose thumb and value text move together, while the owner deals in
 * alpha. CreatePopup has to succeed first, since it builds the window, both labels and the closer.
 * ShowAlpha then lays out the slider and sets it without telling the owner; a reflected click or
 * drag goes the other way and ends in OnToolPopupAlpha.
 */
#include "WBMenuBar2.h"

#include "SkinString.h"
#include "ZBSkinLoader.h"

namespace {
// The right end, 130, is also where the value label ends (100 + 30), so the two have to be moved
// together.
constexpr RECT kTrack{10, 50, 130, 66};
}

CWBMenuBar2::CWBMenuBar2(ZBSkinLoader* loader, IToolPopupOwner* owner)
    : ZBProgressBar(loader, QString::fromLatin1(ToolPopupSkin(TOOL_POPUP_ALPHA))), m_owner(owner) {}

bool CWBMenuBar2::CreatePopup() {
    if (!IsLoaded() || !m_owner || !Track()) return false;
    if (!Create(m_owner->PopupOwnerWindow(), 0, QRect(QPoint(), ToolPopupSize(TOOL_POPUP_ALPHA)))) return false;
    // The popup draws its own label and value beside the bare track.
    Track()->state &= ~unsigned(ZB_PROGRESS_SHOWTITLE | ZB_PROGRESS_SHOWTEXT | ZB_PROGRESS_SHOWPERCENT);
    std::shared_ptr<QFont> font;
    if (loader) loader->GetFont(QStringLiteral("common_txt"), &font);
    auto makeLabel = [&](const QRect& r, const QString& text, Qt::Alignment align) {
        auto* label = new QLabel(text, this);
        label->setGeometry(r);
        label->setAlignment(align | Qt::AlignVCenter);
        if (font) label->setFont(*font);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(pal);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The bar is already shown: a child added now stays hidden unless it is shown itself.
        label->show();
        return label;
    };
    m_label = makeLabel(QRect(10, 20, 90, 20), GetSkinString(QStringLiteral("str_notransparent")), Qt::AlignLeft);
    m_value = makeLabel(QRect(100, 20, 30, 20), QStringLiteral("100%"), Qt::AlignRight);
    platform::SetControlId(m_value, IDC_VALUE);
    m_closer = new CToolPopupCloser(this, m_owner);
    return true;
}

void CWBMenuBar2::ShowPercent(int percent) {
    SetPos(percent);
    SetThumbPos(percent);
    if (m_value) m_value->setText(QStringLiteral("%1%").arg(percent));
}

void CWBMenuBar2::ShowAlpha(int alpha) {
    SetProgressRect(&kTrack);
    SetRange(100);
    ShowThumb();
    ShowPercent(AlphaToPercent(alpha));
}

int CWBMenuBar2::Percent() const { return Track() ? Track()->position : -1; }

void CWBMenuBar2::OnReflectedNotify(const platform::NotifyHeader* header) {
    // The cast below holds only for these two codes, which carry a ZB_PROGRESS_NOTIFY; other
    // notifications must leave here.
    if (header->code != ZBPN_CLICK && header->code != ZBPN_THUMBTRACK) return;
    const int v = std::clamp(static_cast<const ZB_PROGRESS_NOTIFY*>(header)->value, 0, 100);
    // Shows the clamped percentage itself, so the thumb's place does not depend on a round trip
    // through alpha.
    ShowPercent(v);
    m_owner->OnToolPopupAlpha(PercentToAlpha(v));
}
