/*
 * Shows a modal message and returns the id of the button that ended it. SkinMessageBox chooses
 * between Qt's plain box, when no skin is loaded, and ZBMessageBox; both take their buttons from
 * MessageBoxButtons. In the skinned box OnInitDialog loads the skin, has CalcSize measure the text
 * and title, then places the buttons and the window. CalcSize leaves m_wrapText and m_hasButtons
 * for DrawFrame, so it has to run before the first painting, and the margins in the two must
 * agree. A WM_COMMAND with a button's id closes the box.
 */
#include "SkinMessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// CalcSize measures and DrawFrame draws with these same flags, so the wrapped height fits.
// Breaking anywhere lets a long path without spaces wrap too.
constexpr int kWrapFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;

QString OneLine(QString text)
{
    // The pair goes first, or "a\r\nb" would get two spaces instead of one.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

// The icon is a value in bits 4 to 7, not a set of flags: 0x34 masks to 0x30, the warning icon,
// while its low 4 asks for Yes and No. Other values give a null icon, which DrawFrame skips.
QIcon TypeIcon(unsigned type)
{
    QStyle* style = QApplication::style();
    switch (type & 0xF0) {
    case MB_ICONHAND: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case MB_ICONQUESTION: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MB_ICONEXCLAMATION: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case MB_ICONASTERISK: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    default: return QIcon();
    }
}

QString Caption(ZBSkinLoader* loader, const ZBMessageBoxButton& b)
{
    const QString fallback = QString::fromUtf8(b.defaultCaption);
    return loader ? loader->GetString(QString::fromLatin1(b.captionKey), fallback) : fallback;
}

}  // namespace

// The order matters beyond the layout: OnInitDialog makes the first button the default, so
// MB_CANCELTRYCONTINUE defaults to Cancel. tryAgain shares skin and caption with retry but returns
// its own id, 10 instead of 4.
std::vector<ZBMessageBoxButton> MessageBoxButtons(unsigned type)
{
    static const ZBMessageBoxButton ok{"button_ok", "str_msg_ok", "确定", IDOK};
    static const ZBMessageBoxButton cancel{"button_cancel", "str_msg_cancel", "取消", IDCANCEL};
    static const ZBMessageBoxButton abort{"button_cancel", "str_msg_abort", "中止(&A)", IDABORT};
    static const ZBMessageBoxButton retry{"button_ok", "str_msg_retry", "重试(&R)", IDRETRY};
    static const ZBMessageBoxButton ignore{"button_ok", "str_msg_ignore", "忽略(&I)", IDIGNORE};
    static const ZBMessageBoxButton yes{"button_ok", "str_msg_yes", "是(&Y)", IDYES};
    static const ZBMessageBoxButton no{"button_cancel", "str_msg_no", "否(&N)", IDNO};
    static const ZBMessageBoxButton tryAgain{"button_ok", "str_msg_retry", "重试(&R)", IDTRYAGAIN};
    static const ZBMessageBoxButton go{"button_ok", "str_msg_continue", "继续(&C)", IDCONTINUE};
    switch (type & 0x0F) {
    case MB_OK: return {ok};
    case MB_OKCANCEL: return {ok, cancel};
    case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
    case MB_YESNOCANCEL: return {yes, no, cancel};
    case MB_YESNO: return {yes, no};
    case MB_RETRYCANCEL: return {retry, cancel};
    case MB_CANCELTRYCONTINUE: return {cancel, tryAgain, go};
    default: return {};
    }
}

COLORREF MessageBoxBandColor(COLORREF background)
{
    // Per channel: a dark channel stops at 0 instead of borrowing from its neighbour.
    auto down = [](int c) { return std::max(0, c - 0x14); };
    // For example, channels F0, 10 and 80 become DC, 00 and 6C.
    return MakeColorRef(down(ColorRefRed(background)), down(ColorRefGreen(background)),
                        down(ColorRefBlue(background)));
}

// The loader and the owner are plain pointers the box does not own; both must outlive it. Nothing
// is measured yet, since that needs the skin's fonts.
ZBMessageBox::ZBMessageBox(ZBSkinLoader* skinLoader, const QString& text, const QString& caption, unsigned type,
                           QWidget* owner)
    : ZBDialogFrame(owner), m_boxLoader(skinLoader), m_caption(caption), m_text(text), m_type(type), m_owner(owner)
{
    loader = skinLoader;
    setModal(true);
}

// Reads the fonts and frame metrics the skin sets, so LoadSkin comes first; without skin fonts the
// widget's own font is measured.
void ZBMessageBox::CalcSize(SIZE* out)
{
    const bool iconSpace = (m_type & 0xF0) != 0;
    // 96 is the sum of the margins DrawFrame keeps beside an icon: 72 on the left and 24 on the
    // right. Without an icon they are 24 and 24, the 48 added below.
    const int iconWidth = iconSpace ? 96 : 0, iconHeight = iconSpace ? 108 : 0;
    // A text wider than the screen allows wraps.
    const int widest = OwnerScreenArea(m_owner, this).width() - 40;
    int textWidth = 0, textHeight = 0;
    m_wrapText = false;
    if (!m_text.isEmpty()) {
        const QFontMetrics fm(clientFont ? *clientFont : font());
        const int extent = fm.horizontalAdvance(OneLine(m_text));
        textWidth = iconSpace ? extent : extent + 48;
        textHeight = fm.height() + 72;
        const int room = widest - iconWidth;
        // On a screen 1920 wide, widest is 1880. A text of 1850 without an icon needs 1898, so it
        // wraps in lines of 1880 - 48 = 1832. With a room of 100 or less it is left on one line.
        if (textWidth > room && room > 100) {
            m_wrapText = true;
            textWidth = room;
            const int lineRoom = iconSpace ? room : room - 48;
            textHeight = fm.boundingRect(QRect(0, 0, lineRoom, 100000), kWrapFlags, OneLine(m_text)).height() + 72;
        }
    }
    // The widths follow the button grid of OnInitDialog: 94 per button plus 8, so 102, 196 and
    // 290.
    int rowWidth = 0, rowHeight = 0;
    switch (m_type & 0x0F) {
    case MB_OK: rowWidth = 102; break;
    case MB_OKCANCEL:
    case MB_YESNO:
    case MB_RETRYCANCEL: rowWidth = 196; break;
    case MB_ABORTRETRYIGNORE:
    case MB_YESNOCANCEL:
    case MB_CANCELTRYCONTINUE: rowWidth = 290; break;
    default: break;
    }
    if (rowWidth) {
        rowHeight = 56;
        m_hasButtons = true;
    }
    const int h = std::max(iconHeight + rowHeight, textHeight + rowHeight);
    int w = std::max({textWidth + iconWidth, rowWidth, 180});
    // This first layout gives the caption rectangle that the title is measured against below; a
    // widened box needs a second one.
    CalcFrameLayout(out, w, h);
    // The box widens for its whole caption, up to the screen's width; only what still does not
    // fit is cut. Sized by its text and buttons alone, a short message under a long title (a file
    // name, a path) would show the title cut to a few characters.
    if (!m_caption.isEmpty()) {
        const QFontMetrics fm(titleFont ? *titleFont : font());
        // With need 300, room 150 and w 180 the box grows to 180 + 300 - 150 = 330, if the screen
        // allows.
        const int need = fm.horizontalAdvance(m_caption) + textIndent + (icon && !icon->isNull() ? 16 : 0) + 4;
        const int room = captionRect.right - captionRect.left;
        if (need > room && w < widest) {
            w = std::min(w + need - room, std::max(w, widest));
            CalcFrameLayout(out, w, h);
        }
    }
}

bool ZBMessageBox::OnInitDialog()
{
    m_initDone = true;
    // Unlike the frame of other dialogs, the box's frame pass also paints its body (the button
    // band, the icon and the text, in DrawFrame below): clipped to outside the client rectangle,
    // the body would never show. Only the buttons, child windows, are left out.
    framePaintClip = false;
    if (!m_caption.isEmpty()) {
        setWindowTitle(m_caption);
        Invalidate(nullptr);
    }
    if (m_boxLoader && LoadSkin(m_boxLoader, QStringLiteral("messagebox")))
        Invalidate(nullptr);
    SIZE size;
    // The skin is loaded by now, and the button positions below depend on this size.
    CalcSize(&size);
    const std::vector<ZBMessageBoxButton> buttons = MessageBoxButtons(m_type);
    const int count = int(buttons.size());
    // m_buttons has three slots, and no type has more than three buttons.
    for (int i = 0; i < count; ++i) {
        // Right to left: the last button sits 8 pixels from the right edge.
        const int slot = count - 1 - i;
        // In a box 196 wide two buttons start at 8 and 102; the second ends at 188. Vertically, 42
        // up with a height of 28 leaves 14 above and below in the 56-pixel band.
        const int x = size.cx - 94 - slot * 94;
        auto button = std::make_unique<ZBButton>();
        if (m_boxLoader)
            button->LoadSkin(m_boxLoader, QString::fromLatin1(buttons[i].skin));
        button->Create(Caption(m_boxLoader, buttons[i]), QRect(x, size.cy - 42, 86, 28), this,
                       unsigned(buttons[i].id));
        // Reached with Tab, but a click does not move the focus.
        button->setFocusPolicy(Qt::TabFocus);
        m_buttons[i] = std::move(button);
    }
    // Empty for a type without buttons.
    if (m_buttons[0])
        m_buttons[0]->setDefault(true);
    ApplySkinSize(size.cx, size.cy);
    UpdateWindowRegion();
    UpdateToolTips();
    // Over the middle of the owner's window (a pane or list that asks stands for its window), else
    // of the screen.
    move(PlaceOver(m_owner ? m_owner->window() : nullptr, this));
    return true;
}

bool ZBMessageBox::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized)
{
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized))
        return false;
    // The band has the 56-pixel height CalcSize reserves and stays one pixel inside the frame's
    // edge.
    if (m_hasButtons && backgroundType == 2 && backgroundColor != kNoColor)
        dc.fillRect(RECT{rc->left + 1, rc->bottom - 56, rc->right - 1, rc->bottom - 1}.ToQRect(),
                    platform::ColorRefToQColor(MessageBoxBandColor(backgroundColor)));
    // This local hides the frame's own icon, which CalcSize counts into the title's width.
    const QIcon icon = TypeIcon(m_type);
    if (!icon.isNull())
        icon.paint(&dc, QRect(24, captionHeight + 30, 32, 32));
    if (!m_text.isEmpty()) {
        dc.save();
        dc.setPen(platform::ColorRefToQColor(clientColor != kNoColor ? clientColor : 0));
        if (clientFont)
            dc.setFont(*clientFont);
        // These margins and the 36 above the text pair with the 96, 48 and 72 in CalcSize; change
        // them together.
        const int left = (m_type & 0xF0) ? 72 : 24;
        const int bottom = m_hasButtons ? rc->bottom - 56 : rc->bottom;
        dc.drawText(QRect(left, captionHeight + 36, rc->right - 24 - left, bottom - captionHeight - 36),
                    m_wrapText ? kWrapFlags : Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, OneLine(m_text));
        dc.restore();
    }
    return true;
}

platform::LRESULT_T ZBMessageBox::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                  platform::LPARAM_T lParam)
{
    // The range spans the ids from IDOK to IDCONTINUE; done() makes the id the result of exec().
    // Other commands go on to the frame.
    if (message == platform::WM_COMMAND) {
        const int id = platform::LowWord(wParam);
        if (id >= 1 && id <= 11) {
            done(id);
            return 0;
        }
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

int SkinMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type, ZBSkinLoader* loader)
{
    if (!loader || !loader->IsLoaded()) {
        // Taken before the box becomes the active window. The QPointer turns null if that window
        // is destroyed while the box is open.
        const QPointer<QWidget> before = QApplication::activeWindow();
        // The plain box of the platform, with the same buttons and results.
        QMessageBox box(owner);
        box.setText(text);
        box.setWindowTitle(caption);
        box.setIcon((type & 0xF0) == MB_ICONHAND          ? QMessageBox::Critical
                    : (type & 0xF0) == MB_ICONQUESTION    ? QMessageBox::Question
                    : (type & 0xF0) == MB_ICONEXCLAMATION ? QMessageBox::Warning
                    : (type & 0xF0) == MB_ICONASTERISK    ? QMessageBox::Information
                                                          : QMessageBox::NoIcon);
        // For buttons added with a caption of their own, exec() returns no usable id, so the
        // pressed one is looked up here afterwards.
        std::vector<std::pair<QAbstractButton*, int>> ids;
        for (const ZBMessageBoxButton& b : MessageBoxButtons(type)) {
            QPushButton* button = box.addButton(Caption(loader, b), b.id == IDCANCEL || b.id == IDNO
                                                                        ? QMessageBox::RejectRole
                                                                        : QMessageBox::AcceptRole);
            ids.emplace_back(button, b.id);
            // Escape then counts as Cancel. Without a Cancel button Qt looks for one itself: a
            // lone OK, or the No of a Yes/No box.
            if (b.id == IDCANCEL)
                box.setEscapeButton(button);
        }
        // Set before exec(), because changing the flags of a visible window hides it.
        if (type & MB_TOPMOST)
            box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
        GiveKeyboardBack(before, owner);
        for (const auto& [button, id] : ids)
            if (box.clickedButton() == button)
                return id;
        // Reached when none of the listed buttons was clicked, as with a type that lists none and
        // gets Qt's own OK.
        return IDCANCEL;
    }
    ZBMessageBox box(loader, text, caption, type, owner);
    if (type & MB_TOPMOST)
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The skinned box gives the keyboard back itself when it ends.
    return box.exec();
}
