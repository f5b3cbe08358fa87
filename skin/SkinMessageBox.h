#pragma once
// The program's message box: the arguments and results of the platform's message box, shown
// as a skinned modal dialog whose frame, icon, text and buttons come from the skin ("messagebox",
// "button_ok", "button_cancel" and the message-box strings). Without a loaded skin it falls back
// to a plain box, so start-up errors can still be shown.
#include <QString>

#include <array>

#include "ZBButton.h"
#include "ZBDialogFrame.h"

class QWidget;

// Type bits.
enum : unsigned {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_ABORTRETRYIGNORE = 2,
    MB_YESNOCANCEL = 3,
    MB_YESNO = 4,
    MB_RETRYCANCEL = 5,
    MB_CANCELTRYCONTINUE = 6,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
    MB_TOPMOST = 0x40000,
};
// Results: the id of the button pressed.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDTRYAGAIN = 10,
    IDCONTINUE = 11,
};

struct ZBMessageBoxButton {
    const char* skin;
    const char* captionKey;
    const char* defaultCaption;  // UTF-8
    int id;
};
// The buttons of a type from left to right; empty for types without buttons.
std::vector<ZBMessageBoxButton> MessageBoxButtons(unsigned type);

// The button band colour: the background darkened by 0x14 in every channel, never below 0.
COLORREF MessageBoxBandColor(COLORREF background);

class ZBMessageBox : public ZBDialogFrame {
public:
    ZBMessageBox(ZBSkinLoader* skinLoader, const QString& text, const QString& caption, unsigned type,
                 QWidget* owner);

    bool OnInitDialog() override;
    bool DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) override;
    void CalcSize(SIZE* out);
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    ZBButton* Button(int index) { return m_buttons[index].get(); }
    bool HasButtons() const { return m_hasButtons; }

private:
    ZBSkinLoader* m_boxLoader;
    QString m_caption;
    QString m_text;
    unsigned m_type;
    QWidget* m_owner;
    bool m_hasButtons = false;
    bool m_wrapText = false;  // the text is wider than the screen allows: it wraps
    std::array<std::unique_ptr<ZBButton>, 3> m_buttons;
};

int SkinMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type,
                   ZBSkinLoader* loader);
