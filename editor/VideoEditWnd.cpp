/*
 * Switches one screen between a library page, an upload page and an optional advanced editor, all
 * kept as children and shown one at a time. Create builds the pages, asks the registered factory
 * for the advanced editor, then installs the library's commands and shows the library. Library
 * commands and upload-page handlers lead back here, to open a modal dialog or change the page.
 */
#include "VideoEditWnd.h"

#include <QPainter>

#include "DlgAddVideoHead.h"
#include "DlgAddWaterMark.h"
#include "DlgLogin.h"
#include "DlgVideoConvert.h"
#include "DlgVideoMerge.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {
// A local static is built on first use, so a factory can be registered even while other globals
// are still being initialised.
std::function<AdvancedEditPage(CVideoEditWnd*, ZBSkinLoader*)>& AdvancedEditFactory()
{
    static std::function<AdvancedEditPage(CVideoEditWnd*, ZBSkinLoader*)> factory;
    return factory;
}
}  // namespace

void CVideoEditWnd::SetAdvancedEditFactory(std::function<AdvancedEditPage(CVideoEditWnd*, ZBSkinLoader*)> factory)
{
    AdvancedEditFactory() = std::move(factory);
}

CVideoEditWnd::CVideoEditWnd(ZBSkinLoader* loader) : m_loader(loader), m_library(loader), m_upload(loader)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CVideoEditWnd::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    setWindowTitle(QStringLiteral("CVideoEditWnd"));
    platform::SetControlId(this, id);
    // The empty rectangles are placeholders; resizeEvent gives every page the full area.
    m_library.Create(QRect(), this, IDC_MAIN_EDIT);
    m_upload.Create(QRect(), this, IDC_UPLOAD);
    m_upload.SetBackHandler([this] { ShowLibrary(); });
    m_upload.SetUploadHandler([this] { RunUploadChooser(); });
    setGeometry(rc);
    // This comes before SetLibraryCommands, which supplies an advanced-edit command only if
    // m_openAdvanced is already set.
    if (AdvancedEditFactory()) {
        const AdvancedEditPage made = AdvancedEditFactory()(this, m_loader);
        SetAdvancedEditPage(made.page);
        m_openAdvanced = made.open;
    }
    SetLibraryCommands({});
    ShowLibrary();
    show();
    return true;
}

// Each call replaces the whole set instead of merging: a command left empty gets its default
// again, and an empty back leaves GoToMainPage with nothing to do.
void CVideoEditWnd::SetLibraryCommands(LibraryCommands commands)
{
    m_back = commands.back;
    if (!commands.advancedEdit && m_openAdvanced)
        commands.advancedEdit = [this](const std::vector<QString>& paths) {
            // The editor receives the files before its page becomes visible.
            m_openAdvanced(paths);
            ShowAdvancedEdit();
        };
    if (!commands.upload)
        commands.upload = [this](QWidget*) { RunUploadChooser(); };
    if (!commands.watermark)
        commands.watermark = [this](QWidget*, const QString& path) { CDlgAddWaterMark(m_loader, this, path).DoModal(); };
    if (!commands.titleTail)
        commands.titleTail = [this](QWidget*, const QString& path) { CDlgAddVideoHead(m_loader, this, path).DoModal(); };
    if (!commands.convert)
        commands.convert = [this](QWidget*, const QString& path) { CDlgVideoConvert(m_loader, this, path).DoModal(); };
    if (!commands.merge)
        commands.merge = [this](QWidget*, const std::vector<QString>& paths) {
            CDlgVideoMerge(m_loader, this, paths).DoModal();
        };
    m_library.SetCommands(std::move(commands));
}

void CVideoEditWnd::GoToMainPage()
{
    if (m_back) m_back();
}

void CVideoEditWnd::RunUploadChooser()
{
    CDlgLogin dlg(m_loader, this);
    dlg.DoModal();
}

void CVideoEditWnd::SetAdvancedEditPage(QWidget* page)
{
    // The QPointer turns null if the page is deleted elsewhere, which the null checks in the Show
    // methods and resizeEvent rely on.
    m_advanced = page;
    if (page) {
        page->setParent(this);
        platform::SetControlId(page, IDC_ADVANCED_EDIT);
        page->setGeometry(rect());
        page->hide();
    }
}

void CVideoEditWnd::ShowLibrary()
{
    m_library.show();
    m_upload.hide();
    if (m_advanced)
        m_advanced->hide();
}

void CVideoEditWnd::ShowUpload()
{
    m_upload.show();
    m_library.hide();
    if (m_advanced)
        m_advanced->hide();
}

void CVideoEditWnd::ShowAdvancedEdit()
{
    // Without an advanced editor the current page stays, so the screen is not left blank.
    if (!m_advanced)
        return;
    m_advanced->show();
    m_library.hide();
    m_upload.hide();
}

void CVideoEditWnd::resizeEvent(QResizeEvent*)
{
    // Hidden pages are resized too, so switching needs no layout step.
    for (QWidget* page : {static_cast<QWidget*>(&m_library), static_cast<QWidget*>(&m_upload), m_advanced.data()})
        if (page)
            page->setGeometry(rect());
}

void CVideoEditWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = 0x282828;
    if (m_loader)
        m_loader->GetColor(QStringLiteral("main_back"), &back);
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
}
