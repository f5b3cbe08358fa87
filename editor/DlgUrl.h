#pragma once
// CDlgUrl: asks for the custom upload address, remembers it (setting SEC_URL_SELF) and opens it
// in the desktop's browser. Only web addresses (http, https) and "about:blank" are taken: the
// text is never run or opened as a file or program.
#include <QString>
#include <QUrl>

#include <memory>

#include "ZBButton.h"
#include "ZBDialogFrame.h"

class QLineEdit;

// The address typed, trimmed; empty stands for "about:blank". False for anything that is not an
// http or https address with a host, or "about:blank".
bool ParseUploadUrl(const QString& text, QUrl* out);

class CDlgUrl : public ZBDialogFrame {
public:
    static constexpr unsigned IDC_URL = 1000;

    CDlgUrl(ZBSkinLoader* loader, QWidget* parent = nullptr);

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    QLineEdit* Edit() const { return m_edit; }

protected:
    // Hands the address to the desktop's browser.
    virtual void OpenUrl(const QUrl& url);
    virtual void ShowError(const QString& text);

private:
    void OnOK();

    QLineEdit* m_edit = nullptr;
    QString m_unreadError;  // why the stored address could not be read; empty when it was
    std::unique_ptr<ZBButton> m_ok;
    std::unique_ptr<ZBButton> m_cancel;
};
