/*
 * Builds the timeline editor page and connects its preview, material list and layer panel, which
 * reach each other here through callbacks set in Create. Files picked in the lists play in the
 * preview, measured durations go to the layers, and timeline edits come back through
 * MarkTimelineChanged, which makes the preview and the renderer drop what they hold. The layer
 * window is also published as the shared editor timeline, from Create until the destructor.
 * InstallAdvancedEditor registers the factory through which the video-edit page obtains this page.
 */
#include "AdvanceEditWnd.h"

#include <QApplication>
#include <QPainter>

#include "DlgShengCheng.h"
#include "FileDialogs.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "TimelineRender.h"
#include "VideoEditWnd.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

CAdvanceEditWnd::CAdvanceEditWnd(ZBSkinLoader* loader)
    : ZBPanel(loader), m_loader(loader), m_play(loader), m_list(loader), m_layers(loader),
      m_volume(loader)
{
    // paintEvent fills the whole page, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CAdvanceEditWnd::~CAdvanceEditWnd()
{
    // The members are destroyed after this body, so the shared pointer to the layer window must be
    // cleared here, while that window still exists.
    CTimelineRender::SetEditorTimeline(nullptr);
}

bool CAdvanceEditWnd::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setParent(parent);
    platform::SetControlId(this, id);
    // A panel that cannot be made ends creation before any handler is set; the factory below then
    // deletes the page.
    if (!m_play.Create(this) || !m_list.Create(this) || !m_layers.Create(this)) return false;
    CTimelineRender::SetEditorTimeline(&Layers());
    m_play.SetLayerPanel(&m_layers);

    CListCtrlMaterial& materials = m_list.MaterialList();
    materials.SetPreviewHandler([this](const QString& path) { m_play.PlayFile(path); });
    materials.SetMeasuredHandler([this](const QString& path, int ms) { Layers().OnMaterialDuration(path, ms); });
    Layers().SetMaterialList(&materials);
    m_list.EffectList().SetPreviewPlayer([this](const QString& path) { m_play.PlayFile(path); });
    Layers().SetEffectList(&m_list.EffectList());
    // The live master volume, not the recording's setting.
    m_layers.onVolume = [this](QPoint at) { m_volume.ShowAt(at.x(), at.y(), this); };
    Layers().SetChangeHandler([this] { MarkTimelineChanged(); });
    // Returning false tells the layers that the preview was not moved: it is showing something
    // other than the timeline, and a timeline position means nothing there.
    Layers().SetSeekHandler([this](int ms) {
        if (!m_play.ShowsTimeline()) return false;
        m_play.Seek(ms);
        return true;
    });
    m_list.showError = [this](const QString& text) { ShowError(text); };
    m_list.askImportFiles = [this] {
        return ChooseOpenFiles(
            this, FileDialogStartFolder(),
            {QStringLiteral("video Files (*.mp4 *.flv *.avi *.wmv *.asf *.rm *.vob *.rmvb *.mpg *.mov *.mkv *.3gp *.m4v "
                            "*.mpe *.dat *.mpeg)"),
             QStringLiteral("audio Files (*.mp3 *.m4a *.aac *.wma *.wav *.mid *.ogg *.ape)"),
             QStringLiteral("image Files (*.bmp *.jpeg *.png *.tiff *.gif *.tga *.pcx *.jpg *.psd *.ai *.cdr *.eps)")});
    };
    m_list.onGenerate = [this] { Generate(); };
    m_list.onBack = [this] {
        m_play.StopPreview();
        if (onBack) onBack();
    };
    m_list.onMainPage = [this] {
        m_play.StopPreview();
        if (onMainPage) onMainPage();
    };
    // Comes after the handlers are set, so that a duration measured for one of these files can
    // already reach the layers.
    m_list.AddDefaultMaterials(QApplication::applicationDirPath());
    setGeometry(rc);
    show();
    return true;
}

void CAdvanceEditWnd::resizeEvent(QResizeEvent* e)
{
    ZBPanel::resizeEvent(e);
    const int w = width(), h = height();
    // At 1200 x 800 the preview is 931 x 536, the list starts at x 935 and the layers at y 546,
    // which leaves 4-pixel gaps. The max calls keep a small window from giving negative sizes.
    m_play.setGeometry(0, 6, std::max(0, w - 269), std::max(0, h - 264));
    m_list.setGeometry(std::max(0, w - 265), 6, 265, std::max(0, h - 264));
    m_layers.setGeometry(0, std::max(0, h - 254), w, 254);
}

void CAdvanceEditWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = 0x282828;
    if (m_loader) m_loader->GetColor(QStringLiteral("main_back"), &back);
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
}

void CAdvanceEditWnd::MarkTimelineChanged()
{
    // A preview of a single file does not depend on the timeline and is left alone; the render is
    // marked changed in both cases.
    if (m_play.ShowsTimeline()) m_play.Picture().CloseSource(true);
    GetPreviewTimelineRender().MarkChanged();
}

void CAdvanceEditWnd::OpenFiles(const QStringList& paths)
{
    m_list.AddFilesToMaterialList(paths);
}

void CAdvanceEditWnd::Generate()
{
    int width = 0, height = 0;
    if (!Layers().GetFirstVideoSize(&width, &height)) {
        ShowError(GetSkinString(QStringLiteral("str_msg_video_pic_add")));
        return;
    }
    RunGenerateDialog(width, height);
}

void CAdvanceEditWnd::RunGenerateDialog(int width, int height)
{
    // DoModal runs while the dialog and the layers its source adder reads are both alive.
    CDlgShengCheng dlg(m_loader, this, width, height);
    dlg.SetSourceAdder(MakeTimelineSourceAdder(Layers()));
    dlg.DoModal();
}

void CAdvanceEditWnd::ShowError(const QString& text)
{
    SkinMessageBox(window(), text, GetSkinString(QStringLiteral("str_title")), MB_OK | MB_ICONHAND | MB_TOPMOST,
                   m_loader);
}

void InstallAdvancedEditor()
{
    // Create makes the page a child of host, so the page does not outlive the host pointer its
    // callbacks capture. A failed Create yields an empty AdvancedEditPage.
    CVideoEditWnd::SetAdvancedEditFactory([](CVideoEditWnd* host, ZBSkinLoader* loader) {
        auto* page = new CAdvanceEditWnd(loader);
        if (!page->Create(host->rect(), host, CVideoEditWnd::IDC_ADVANCED_EDIT)) {
            delete page;
            return AdvancedEditPage{};
        }
        page->onBack = [host] { host->ShowLibrary(); };
        page->onMainPage = [host] { host->GoToMainPage(); };
        return AdvancedEditPage{page, [page](const std::vector<QString>& paths) {
                                    page->OpenFiles(QStringList(paths.begin(), paths.end()));
                                }};
    });
}
