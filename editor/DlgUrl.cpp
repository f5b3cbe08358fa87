#include "DlgUrl.h"

#include <QDesktopServices>
#include <QLineEdit>

#include "EditorLook.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The client area in pixels (211 x 88 dialog units).
constexpr int kClientWidth = 316;
constexpr int kClientHeight = 143;

}  // namespace

bool ParseUploadUrl(const QString& text, QUrl* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0) {
        *out = QUrl(QStringLiteral("about:blank"));
        return true;
    }
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return false;
    *out = url;
    return true;
}

CDlgUrl::CDlgUrl(ZBSkinLoader* loader, QWidget* parent) : ZBDialogFrame(loader, QStringLiteral("child_domodal"), parent)
{
    setModal(true);
    resize(kClientWidth, kClientHeight);
    m_edit = new QLineEdit(this);
    platform::SetControlId(m_edit, IDC_URL);
    m_edit->setGeometry(16, 24, kClientWidth - 32, 24);
}

bool CDlgUrl::OnInitDialog()
{
    CreateDialogButtons(this, loader, kClientWidth, kClientHeight, &m_ok, &m_cancel);
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title_url")));
    // An address that cannot be read is not offered as if it were the stored one: the field
    // stays empty, the teacher is told why, and OK stores only what is typed.
    const SettingRead<QString> address = GetSettings().Read(setting::UploadAddress);
    m_unreadError = address ? QString() : address.Error().Text();
    m_edit->setText(address ? address.Value() : QString());
    m_edit->selectAll();
    m_edit->setFocus();
    // Told once the dialog is up, in a box over it rather than before it shows.
    if (!address)
        QMetaObject::invokeMethod(this, [this] { ShowError(m_unreadError); }, Qt::QueuedConnection);
    return false;
}

void CDlgUrl::OnOK()
{
    if (!m_unreadError.isEmpty() && !m_edit->isModified()) {
        // Nothing typed in place of an address that could not be read: nothing to store or open.
        ShowError(m_unreadError);
        m_edit->setFocus();
        return;
    }
    QUrl url;
    if (!ParseUploadUrl(m_edit->text(), &url)) {
        ShowError(GetSkinString(QStringLiteral("str_msg_url_invalid")));
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    if (const SettingWrite w = GetSettings().Write(setting::UploadAddress, m_edit->text().trimmed()); !w) {
        // Not stored: the dialog stays on the address, which the next opening would not show.
        ShowError(w.Error().Text());
        m_edit->setFocus();
        return;
    }
    OpenUrl(url);
    done(1);
}

void CDlgUrl::OpenUrl(const QUrl& url)
{
    // What the browser does with the page is its own business; no result is checked.
    QDesktopServices::openUrl(url);
}

void CDlgUrl::ShowError(const QString& text)
{
    SkinMessageBox(this, text, GetSkinString(QStringLiteral("str_title")), MB_OK | MB_ICONHAND, loader);
}

platform::LRESULT_T CDlgUrl::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                            platform::LPARAM_T lParam)
{
    if (HandleOkCancel(message, wParam, [this] { OnOK(); }))
        return 0;
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

bool CDlgUrl::DrawBackground(QPainter& dc, const RECT* rc)
{
    DrawEditDialogBackground(dc, rc, *this);
    return true;
}
