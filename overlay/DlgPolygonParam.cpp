#include "DlgPolygonParam.h"

#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include "DrawStyle.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ZBButton.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {
// The dialog's layout in pixels (its 134 x 62 units at the usual 8-point dialog font).
constexpr int kWidth = 201, kHeight = 101;
}  // namespace

CDlgPolygonParam::CDlgPolygonParam(ZBSkinLoader* skinLoader, QWidget* parent)
    : ZBDialogFrame(parent), m_dlgLoader(skinLoader)
{
    loader = skinLoader;
    setModal(true);
    setWindowFlag(Qt::WindowStaysOnTopHint);
}

CDlgPolygonParam::~CDlgPolygonParam() = default;

void CDlgPolygonParam::SetSides(int sides) { m_sides = sides; }

bool CDlgPolygonParam::OnInitDialog()
{
    m_initDone = true;
    if (m_dlgLoader && LoadSkin(m_dlgLoader, QStringLiteral("messagebox"))) {
        // The message box's colours and border, without its caption or its buttons: this dialog has none.
        captionHeight = 0;
        anchors.clear();
        for (const char* part : {"TopLeft", "Top", "TopRight"}) parts.erase(QString::fromLatin1(part));
        borderTop = borderLeft;
        framePaintClip = false;  // the skin's background under the controls too
        setWindowTitle(QString());
        Invalidate(nullptr);
    }
    QPalette textPalette = palette();
    if (clientColor != kNoColor)
        textPalette.setColor(QPalette::WindowText, platform::ColorRefToQColor(clientColor));

    auto* label = new QLabel(GetSkinString(QStringLiteral("str_polygon_sides"), QStringLiteral("边数：")), this);
    label->setGeometry(10, 19, 36, 20);
    platform::SetControlId(label, IDC_LABEL);
    m_edit = new QLineEdit(QString::number(m_sides), this);
    m_edit->setValidator(new QIntValidator(0, 9999, m_edit));  // digits only, as a number edit
    m_edit->setGeometry(46, 17, 69, 22);
    platform::SetControlId(m_edit, IDC_SIDES);
    auto* range = new QLabel(GetSkinString(QStringLiteral("str_polygon_range"), QStringLiteral("3~100区间")), this);
    range->setGeometry(124, 19, 72, 20);
    platform::SetControlId(range, IDC_RANGE);
    for (QLabel* l : {label, range}) {
        l->setPalette(textPalette);
        if (clientFont)
            l->setFont(*clientFont);
    }

    m_ok = std::make_unique<ZBButton>();
    if (m_dlgLoader)
        m_ok->LoadSkin(m_dlgLoader, QStringLiteral("button_ok"));
    m_ok->Create(GetSkinString(QStringLiteral("str_msg_ok"), QStringLiteral("OK")), QRect(10, 55, 180, 32), this, 1);
    m_ok->setDefault(true);
    ApplySkinSize(kWidth, kHeight);
    UpdateWindowRegion();
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    // Made while the dialog is being shown: the controls show only when told to.
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(m_edit), static_cast<QWidget*>(range),
                       static_cast<QWidget*>(m_ok.get())})
        w->show();
    // The keyboard comes to the dialog even where no window manager hands it over.
    activateWindow();
    m_edit->setFocus();
    m_edit->selectAll();
    return true;
}

void CDlgPolygonParam::OnOK()
{
    bool ok = false;
    const int value = m_edit ? m_edit->text().toInt(&ok) : m_sides;
    if (!ok || value < kMinPolygonSides || value > kMaxPolygonSides) {
        ShowRangeWarning();
        // The keyboard back to the number, for the next try.
        activateWindow();
        if (m_edit) {
            m_edit->setFocus();
            m_edit->selectAll();
        }
        return;
    }
    m_sides = value;
    done(1);
}

void CDlgPolygonParam::ShowRangeWarning()
{
    SkinMessageBox(this, GetSkinString(QStringLiteral("str_polygon")), GetSkinString(QStringLiteral("str_title")),
                   MB_ICONEXCLAMATION | MB_TOPMOST, m_dlgLoader);
}

platform::LRESULT_T CDlgPolygonParam::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                      platform::LPARAM_T lParam)
{
    if (message == platform::WM_COMMAND && platform::LowWord(wParam) == 1) {
        OnOK();
        return 0;
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

int AskPolygonSides(ZBSkinLoader* skinLoader, QWidget* parent, int offered)
{
    CDlgPolygonParam dlg(skinLoader, parent);
    dlg.SetSides(offered);
    dlg.exec();
    // Esc leaves the number offered: a cancelled question is that number, not the last polygon.
    return ClampPolygonSides(dlg.Sides());
}
