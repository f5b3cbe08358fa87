/*
 * Shows an Office document as PDF pages, with a drawing overlay above them. An open button leads
 * through the file dialog to OpenDocument, which either shows a kept PDF at once or starts the
 * converter, whose callback ends in OnConverted. Both ways meet in ShowDocument, which renders the
 * first page into an image that paintEvent draws. CloseDocument returns the view to its open bar
 * and is run before each new open and after a failed conversion. Page turns render at once, while
 * resizes render later from a timer.
 */
#include "OfficeContainer.h"

#include <QFileInfo>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "FileDialogs.h"
#include "KeJianParaTip.h"
#include "Program.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr COLORREF kConvertingText = 0xE8E8E8;

}  // namespace

QString COfficeContainer::DialogFilter(int code) {
    const auto entry = [](const char* key, const char* patterns) {
        return FileDialogFilter(GetSkinString(QLatin1String(key)), QLatin1String(patterns));
    };
    switch (code) {
    case COfficeContainer::OPEN_PPT: return entry("str_office_ppt_files", "*.ppt *.pptx");
    case COfficeContainer::OPEN_WORD: return entry("str_office_word_files", "*.doc *.docx");
    case COfficeContainer::OPEN_EXCEL: return entry("str_office_excel_files", "*.xls *.xlsx");
    case COfficeContainer::OPEN_OFFICE:
        return entry("str_office_all_files", "*.ppt *.pptx *.doc *.docx *.xls *.xlsx");
    // An empty filter makes OnOpenButton ignore the code.
    default: return QString();
    }
}

QString COfficeContainer::DialogStartFolder() const { return FileDialogStartFolder(m_strDocPath); }

COfficeContainer::COfficeContainer(QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent), m_timers([this](unsigned id) { OnTimer(id); }, this) {
    m_toolSettings.owner = this;
    // The dialog opens where the last document was chosen, at first in the documents folder.
    m_chooseFile = [this](const QString& filter) {
        return ChooseOpenFile(this, DialogStartFolder(), {filter});
    };
}

// The converter member ends its child in its own destructor; nothing reaches this view after.
COfficeContainer::~COfficeContainer() { m_converter.Cancel(); }

bool COfficeContainer::Create(const QRect& rect, QWidget* parent, int id) {
    if (!m_loader && Program()) m_loader = Program()->SkinLoader();
    setParent(parent);
    setObjectName(QStringLiteral("COfficeContainer"));
    setProperty("id", id);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself, on every path.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);

    m_openBar = new ZBToolBar(this);
    if (m_loader) m_openBar->LoadSkin(m_loader, QStringLiteral("kejian_open"));
    m_openBar->Create(this, IDC_OPEN_BAR, QRect(0, 0, 200, 180));
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &m_clrBack);

    if (!m_drawWnd.CreateOverlay(this, true, true, false)) return false;
    m_drawWnd.SetHost(this);
    m_drawWnd.SetSkinLoader(m_loader);
    m_drawWnd.hide();
    // The overlay stays hidden until ShowDocument, since the open bar must get the clicks first.
    m_toolSettings.activeDrawWnd = &m_drawWnd;
    ApplyToolSettings();
    show();
    return true;
}

QWidget* COfficeContainer::OpenBar() const { return m_openBar; }

int COfficeContainer::PageCount() const { return m_doc ? m_doc->PageCount() : 0; }

// Empty when no conversion is running, which paintEvent takes as nothing to write. The seconds are
// read anew on each call, so a repaint is enough to update them.
QString COfficeContainer::ConvertingText() const {
    if (!m_converter.IsRunning()) return QString();
    return GetSkinString(QStringLiteral("str_office_converting"))
        .replace(QLatin1String("%d"), QString::number(m_converter.ElapsedSeconds()))
        .replace(QLatin1String("%%"), QLatin1String("%"));
}

void COfficeContainer::OnOpenButton(int code) {
    const QString filter = DialogFilter(code);
    if (filter.isEmpty()) return;
    const QString path = m_chooseFile(filter);
    if (path.isEmpty()) return;
    // Remembered before the open is tried, so the next dialog starts in this folder even if the
    // document fails.
    m_strDocPath = path;
    OpenDocument(path);
}

// True means that the pages are shown or a conversion has started; a later failure is reported
// only by OnConverted. Whatever was open or converting is closed first, even when the new path is
// then refused.
bool COfficeContainer::OpenDocument(const QString& path) {
    CloseDocument();
    m_lastMessage.clear();
    const int kind = GetOfficeDocKind(path);
    if (kind == OFFICE_DOC_NONE || !QFileInfo(path).isFile()) {
        Tell(QStringLiteral("str_office_open_failed"), QFileInfo(path).fileName());
        return false;
    }
    // A kept PDF that is still valid for the file as it is now needs no LibreOffice.
    std::unique_ptr<IPdfDocument> cached = LoadPdfWithPages(m_converter.CacheFileFor(path));
    // The installation is checked only when a conversion is needed, so a kept PDF opens even where
    // the program is absent.
    if (!cached) {
        const COfficeConverter::Result installed = m_converter.CheckInstalled(kind);
        if (installed == COfficeConverter::CONVERT_NO_PROGRAM) {
            Tell(QStringLiteral("str_office_no_program"));
            return false;
        }
        if (installed == COfficeConverter::CONVERT_NO_MODULE) {
            Tell(QStringLiteral("str_office_no_module"), OfficeModuleName(kind));
            return false;
        }
    }
    m_nDocKind = kind;
    m_strDocName = QFileInfo(path).completeBaseName();
    // The bar would otherwise cover the progress text in the middle of the view. CloseDocument
    // brings it back.
    m_openBar->hide();
    if (cached) {
        ShowDocument(std::move(cached));
        return true;
    }
    m_converter.Start(path, [this](COfficeConverter::Result r, const QString& pdf) { OnConverted(r, pdf); });
    // Each tick only repaints, which moves the seconds in the text on.
    m_timers.SetTimer(TIMER_CONVERTING, 1000);
    update();
    return true;
}

void COfficeContainer::OnConverted(COfficeConverter::Result result, const QString& pdf) {
    m_timers.KillTimer(TIMER_CONVERTING);
    if (result == COfficeConverter::CONVERT_OK) {
        // A successful conversion is not enough: if its PDF cannot be loaded with pages, control
        // falls through to the general failure message below.
        if (std::unique_ptr<IPdfDocument> doc = LoadPdfWithPages(pdf)) {
            ShowDocument(std::move(doc));
            return;
        }
    }
    const QString name = m_strDocName;
    // This runs inside the converter's callback, so the Cancel in CloseDocument is called from
    // there as well.
    CloseDocument();
    Tell(result == COfficeConverter::CONVERT_TIMEOUT ? QStringLiteral("str_office_timeout")
                                                     : QStringLiteral("str_office_open_failed"),
         name);
}

void COfficeContainer::ShowDocument(std::unique_ptr<IPdfDocument> doc) {
    // The document has to be in place first: RenderPage gives up and ShowOverlay hides the overlay
    // without one.
    m_doc = std::move(doc);
    m_nPage = 0;
    RenderPage();
    ShowPageBar(true);
    ShowOverlay(true);
    update();
}

// Fits the page into the view, keeping its proportions, and centres it. A 400 x 300 page in a 1000
// x 600 view is scaled by 2 to 800 x 600 and placed at 100, 0. A side never drops below 1 pixel,
// however narrow the page.
QRect COfficeContainer::PageRect() const {
    if (m_pageSize.isEmpty() || rect().isEmpty()) return QRect();
    const double scale = std::min(width() / m_pageSize.width(), height() / m_pageSize.height());
    const QSize size(std::max(1, int(m_pageSize.width() * scale)), std::max(1, int(m_pageSize.height() * scale)));
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void COfficeContainer::RenderPage() {
    // Cleared first, so that an early return leaves plain background instead of the previous page.
    m_pageImage = QImage();
    if (!m_doc || rect().isEmpty()) return;
    // PageRect works from m_pageSize, so the size must be stored before it is called.
    m_pageSize = m_doc->PageSize(m_nPage);
    if (m_pageSize.isEmpty()) return;
    const QRect target = PageRect();
    if (target.isEmpty()) return;
    const double dpr = devicePixelRatioF();
    // Page sizes are in points, 72 to the inch. The 400-point page shown 800 wide needs 144 dpi,
    // or 288 on a screen with a pixel ratio of 2, so that the image has one pixel for each device
    // pixel.
    const double dpi = 72.0 * target.width() * dpr / m_pageSize.width();
    m_pageImage = m_doc->RenderPage(m_nPage, dpi);
    m_pageImage.setDevicePixelRatio(dpr);
}

void COfficeContainer::NextPage() {
    // Pages count from 0: with 5 pages the last is 4, and a further step is ignored.
    if (!m_doc || m_nPage + 1 >= m_doc->PageCount()) return;
    ++m_nPage;
    RenderPage();
    update();
}

void COfficeContainer::PrevPage() {
    if (!m_doc || m_nPage == 0) return;
    --m_nPage;
    RenderPage();
    update();
}

// May be called with nothing open, as OpenDocument does. The path is kept for the next dialog's
// start folder.
void COfficeContainer::CloseDocument() {
    m_converter.Cancel();
    m_timers.KillTimer(TIMER_CONVERTING);
    m_timers.KillTimer(TIMER_RENDER);
    // Must precede the repaint and any late render, both of which test m_doc to see whether there
    // are pages.
    m_doc.reset();
    m_pageImage = QImage();
    m_pageSize = QSizeF();
    m_nPage = 0;
    m_nDocKind = OFFICE_DOC_NONE;
    ShowPageBar(false);
    if (m_openBar) m_openBar->show();
    ShowOverlay(false);
    update();
}

void COfficeContainer::ShowPageBar(bool show) {
    if (m_tip) m_tip->ShowPageBar(show);
}

void COfficeContainer::ShowOverlay(bool show) {
    // Only over pages: over the open bar a chosen tool would take its clicks.
    if (show && m_doc) {
        RepositionOverlay();
        m_drawWnd.show();
        m_drawWnd.raise();
        m_drawWnd.SetToolSettings(&m_toolSettings, true);
    } else {
        // A request to show the overlay without a document also ends here, so callers need not
        // check for one.
        m_drawWnd.hide();
    }
}

// Returns 1 when the overlay was placed, 0 when the view has no area.
int COfficeContainer::RepositionOverlay() {
    if (rect().isEmpty()) return 0;
    m_drawWnd.setGeometry(rect());
    return 1;
}

void COfficeContainer::ApplyToolSettings() {
    // The shared style is taken over on each call, so a change to it reaches the overlay only
    // through here.
    m_toolSettings.style = m_sharedStyle;
    m_drawWnd.SetToolSettings(&m_toolSettings, false);
    m_drawWnd.update();
}

void COfficeContainer::ClearDrawing() {
    m_drawWnd.ClearAll();
    m_drawWnd.update();
}

void COfficeContainer::Tell(const QString& key, const QString& arg) {
    QString text = GetSkinString(key);
    // Tests for null, not empty: without an argument the text stays as it is, while an empty one
    // still replaces "%s".
    if (!arg.isNull()) text.replace(QLatin1String("%s"), arg);
    // The message is kept even when there is no program object to show it.
    m_lastMessage = text.replace(QLatin1String("%%"), QLatin1String("%"));
    if (Program()) Program()->ShowError(m_lastMessage);
}

void COfficeContainer::OnTimer(unsigned id) {
    if (id == TIMER_CONVERTING) {
        update();
    } else if (id == TIMER_RENDER) {
        // Stopped on its first tick, so one pause in resizing gives one render.
        m_timers.KillTimer(TIMER_RENDER);
        RenderPage();
        update();
    }
}

platform::LRESULT_T COfficeContainer::OnWindowMessage(std::uint32_t message, platform::WPARAM_T,
                                                      platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY) return 0;
    const auto* h = &platform::NotifyRecordOf(lParam);
    if (platform::ControlId(h->hwndFrom) == IDC_OPEN_BAR) OnOpenButton(h->code);
    return 0;
}

void COfficeContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), platform::ColorRefToQColor(m_clrBack));
    if (!m_pageImage.isNull() && m_doc) {
        // Until the debounced render after a resize, the last picture is stretched to the new place.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(PageRect(), m_pageImage);
        return;
    }
    const QString converting = ConvertingText();
    if (converting.isEmpty()) return;
    QFont font;
    std::shared_ptr<QFont> skinFont;
    if (m_loader && m_loader->GetFont(QStringLiteral("common_txt"), &skinFont) && skinFont) font = *skinFont;
    // Set on a copy, so the size change does not touch the font shared through the skin.
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(platform::ColorRefToQColor(kConvertingText));
    p.drawText(rect(), Qt::AlignCenter, p.fontMetrics().elidedText(converting, Qt::ElideRight, width()));
}

void COfficeContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (rect().isEmpty()) return;
    if (m_openBar) m_openBar->move((width() - m_openBar->width()) / 2, (height() - m_openBar->height()) / 2);
    // The overlay must match the view even while hidden, so that drawing positions and pages agree
    // when it appears.
    RepositionOverlay();
    // Rendering a page on every step of a resize would be slow, so it waits 200 ms and OnTimer
    // does it.
    if (m_doc) m_timers.SetTimer(TIMER_RENDER, 200);
}
