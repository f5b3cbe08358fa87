/*
 * Runs the side panel: a tool box on top, and below it tabs that switch between a picture, a video
 * and a frame pane. Clicks on its bars arrive as notify messages in OnWindowMessage, which sends
 * them by control id to the tool, tab, capture or import code. Tool and style choices end in the
 * centre window: the setters change its DrawStyle in place and then ask it to apply that. Create
 * has to succeed before the panel is used, as it makes the bars and lists, while popups are made
 * on first use. Dialogs, message boxes and camera shots go through replaceable function members.
 */
#include "RightWnd.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScreen>

#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DlgCapture.h"
#include "DlgPolygonParam.h"
#include "DrawStyle.h"
#include "ListCtrlFileTip.h"
#include "ListCtrlLocalFile.h"
#include "Program.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "WBColorBar.h"
#include "WBMenuBar.h"
#include "WBMenuBar2.h"
#include "Workspace.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// Where paintEvent starts from before it asks the skin for its own colour.
constexpr COLORREF kPanelBack = 0xE9A100;
constexpr COLORREF kFirstPenColour = 0xFCA200;
constexpr int kSwatchRadius = 6;

// Gives the draw kind of a button that selects its tool at once, without a popup. OnToolBox takes
// any result of 0 or more as a tool, so the kinds returned here must not be negative; -1 sends the
// click on to the other cases.
int PlainToolKind(int anchor) {
    switch (anchor) {
    case TOOL_ANCHOR_MOUSE: return DRAW_NONE;
    case TOOL_ANCHOR_SELECT: return DRAW_SELECT;
    case TOOL_ANCHOR_ERASE: return DRAW_ERASER;
    case TOOL_ANCHOR_HAND: return DRAW_PRESSURE_PEN;
    default: return -1;
    }
}

}  // namespace

// Splits the panel into fixed bands with the lists taking the rest. For 300 x 800 the tool box
// covers rows 0 to 259, the tabs 260 to 289 and a pane's bar 290 to 329; the picture list then
// gets 298 x 469 and iconSide is 263. A panel shorter than the bands gives lists of height 0,
// never a negative one. Without a positive size the rectangles stay empty, which resizeEvent
// checks for.
RightWndLayout CalcRightWndLayout(int w, int h) {
    RightWndLayout l;
    if (w <= 0 || h <= 0) return l;
    l.toolBox = QRect(0, 0, w, 260);
    l.tabs = QRect(0, 260, w, 30);
    l.frameList = QRect(1, 290, w - 2, std::max(0, h - 291));
    l.pictureBar = l.videoBar = QRect(1, 290, w - 2, 40);
    l.pictureList = l.videoList = QRect(1, 330, w - 2, std::max(0, h - 331));
    l.iconSide = std::max(0, w - 2 - 35);
    return l;
}

// Copies one picture into the folder and returns its path there. An empty result has two meanings,
// told apart by `failed`, which must not be null: false when the user refused to overwrite, true
// when the copy broke. Without an `askOverwrite` an existing file is replaced unasked. The
// question comes before the test for the same file, so picking a picture that is already in the
// folder asks as well.
QString ImportPictureFile(const QString& source, const QString& folder,
                          const std::function<bool(const QString& name)>& askOverwrite, bool* failed) {
    *failed = false;
    const QFileInfo in(source);
    // The result needs no check: if the folder cannot be made, opening the target below fails and
    // is reported as a failed copy.
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(in.fileName());
    const QFileInfo out(target);
    if (out.exists() && askOverwrite && !askOverwrite(in.fileName())) return {};
    // The file already in the folder is the one asked for: copying it onto itself would empty it.
    if (out.exists() && in.canonicalFilePath() == out.canonicalFilePath()) return target;
    QFile from(source);
    QSaveFile to(target);
    bool ok = from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly);
    // Copies in pieces of 1 MiB, so a file of 2.5 MiB takes three rounds. An empty read before the
    // end counts as an error; without that test the loop would never end on a file that stops
    // being readable. An empty source skips the loop and gives an empty copy.
    while (ok && !from.atEnd()) {
        const QByteArray chunk = from.read(1 << 20);
        ok = !chunk.isEmpty() && to.write(chunk) == chunk.size();
    }
    // Only a complete copy replaces the target.
    if (!ok || !to.commit()) {
        to.cancelWriting();
        *failed = true;
        return {};
    }
    return target;
}

CRightWnd::CRightWnd(ZBSkinLoader* loader, CCenterWnd* centre) : m_loader(loader), m_centre(centre) { DefaultHooks(); }

// Qt deletes child widgets only in the base destructor, when members such as m_popups are already
// gone, so the popups cannot be left to it. Entries never made or already destroyed are null, and
// deleting null does nothing.
CRightWnd::~CRightWnd() {
    // Popups first: they report to this panel while they close.
    for (auto& popup : m_popupWindows) delete popup.data();
}

// Sets the hooks that reach outside the panel. Each is tested before its call, so an emptied one
// counts as a cancelled dialog or a failed shot. mainCameraName and headCameraName get no default
// here; Capture takes an unset one as no camera chosen.
void CRightWnd::DefaultHooks() {
    chooseFiles = [this](bool videos) {
        if (videos)
            return QFileDialog::getOpenFileNames(window(), QString(), QString(),
                                                 QStringLiteral("Videos (*.mp4 *.avi *.wmv *.flv)"));
        const QString file =
            QFileDialog::getOpenFileName(window(), QString(), QString(), QStringLiteral("Images (*.jpg *.png *.bmp)"));
        // A cancelled dialog gives an empty string. It has to become an empty list, not a list of
        // one empty name, because ImportPictures tells a cancel by the empty list.
        return file.isEmpty() ? QStringList() : QStringList{file};
    };
    messageBox = [this](const QString& text, unsigned type) {
        return SkinMessageBox(window(), text, GetSkinString(QStringLiteral("str_title")), type, m_loader);
    };
    askSides = [this](int offered) { return AskPolygonSides(m_loader, window(), offered); };
    askCaptureSource = [this] {
        CDlgCapture dlg(m_loader, window());
        return dlg.exec() == IDOK ? dlg.m_nResult : -1;
    };
    captureMain = [this](const QString& source, QString& saved) {
        return m_centre && m_centre->MainPicture() && m_centre->MainPicture()->CaptureSnapshot(source, saved);
    };
    captureHead = [this](const QString& source, QString& saved) {
        // A head window never shown still takes the chosen camera, opened for the shot.
        if (CHeadWnd* head = m_centre ? m_centre->EnsureHeadWnd() : nullptr) return head->Capture(source, saved);
        if (Program()) Program()->ShowError(GetSkinString(QStringLiteral("str_msg_camera_closed")));
        return false;
    };
}

// Builds the child controls in order and returns false at the first that fails. What was made by
// then belongs to the panel and goes when the caller deletes it.
bool CRightWnd::Create(const QRect& rect, QWidget* parent, unsigned id, const QString& saveFolder) {
    setParent(parent);
    setObjectName(QStringLiteral("CRightWnd"));
    platform::SetControlId(this, id);
    // Qt no longer clears the background for this widget, so paintEvent must go on filling the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);
    m_saveFolder = saveFolder;
    // Kept apart from m_saveFolder, since EnsureSaveFolder fills that later from the settings.
    // Only this flag still tells ImportPictures whether the caller fixed the folder.
    m_folderGiven = !saveFolder.isEmpty();

    auto makeBar = [this](QPointer<ZBToolBar>& bar, const char* skin, unsigned barId) {
        bar = new ZBToolBar(this);
        return bar->LoadSkin(m_loader, QString::fromLatin1(skin)) && bar->Create(this, barId);
    };
    if (!makeBar(m_toolBox, "wbbar", IDC_TOOLBOX)) return false;
    if (_ZB_ANCHOR* colour = m_toolBox->Anchor(TOOL_ANCHOR_COLOR)) {
        colour->markColor = kFirstPenColour;
        colour->markRadius = kSwatchRadius;
    }
    m_toolBox->update();
    if (!makeBar(m_tabs, "sctab", IDC_TABS) || !makeBar(m_pictureBar, "scpic", IDC_PICTURE_BAR)) return false;

    // The query is set before the folder, so the list has its type filter and sort order when it
    // is first given something to show.
    auto makeList = [&](QPointer<CListCtrlLocalFile>& list, unsigned listId, int type, const QString& folder) {
        list = new CListCtrlLocalFile(this);
        if (!list->Create(this, listId, m_loader)) return false;
        list->SetViewMode(PJLISTCTRL_VIEW_ICON);
        LOCAL_FILE_QUERY query;
        query.typeFilter = type;
        query.AddSortKey(QStringLiteral("CREATETIME"), 0);
        list->SetQuery(query);
        list->SetFolder(folder);
        return true;
    };
    // The empty folder is deliberate: EnsureSaveFolder gives a folder only to lists that have none
    // yet.
    if (!makeList(m_pictureList, IDC_PICTURE_LIST, LOCAL_FILE_PICTURE, QString())) return false;
    if (!makeBar(m_videoBar, "scvid", IDC_VIDEO_BAR)) return false;
    if (!makeList(m_videoList, IDC_VIDEO_LIST, LOCAL_FILE_VIDEO, QString())) return false;
    // A save folder that cannot be read lists nothing and makes nothing; it is read again when
    // the panel is next used.
    if (const SettingsError e = EnsureSaveFolder(); e.Failed()) {
        std::fprintf(stderr, "right panel: save folder not read (%s)\n", qPrintable(e.Reason()));
        // Tries again every three seconds until the folder can be read. The timer removes itself
        // with deleteLater because it is still inside its own timeout signal then; as a child of
        // the panel it cannot outlive it.
        auto* retry = new QTimer(this);
        connect(retry, &QTimer::timeout, this, [this, retry] {
            if (!EnsureSaveFolder().Failed()) retry->deleteLater();
        });
        retry->start(3000);
    }
    // The viewport, not the list, receives the mouse events of a scroll area, so the filter that
    // hides the preview has to sit there.
    for (CListCtrlLocalFile* list : {m_pictureList.data(), m_videoList.data()}) list->viewport()->installEventFilter(this);

    m_toolBox->AddRadioGroup(TOOL_ANCHOR_MOUSE, TOOL_ANCHOR_HAND);
    m_toolBox->SelectInGroup(TOOL_ANCHOR_MOUSE);
    m_tabs->AddRadioGroup(TAB_PICTURES, TAB_FRAMES);
    m_frameList = new CListCtrlRahmen(m_loader);
    if (!m_frameList->Create(this)) return false;
    // Only marks the tab. The hides below bring the panes in line with it, as OnTab is not run
    // here.
    m_tabs->SelectInGroup(TAB_PICTURES);
    m_videoList->hide();
    m_videoBar->hide();
    m_frameList->hide();
    // The setGeometry above ran before there were any children, so they are laid out here by hand.
    // With an empty rectangle this does nothing and the first real resize does the work.
    QResizeEvent resize(size(), size());
    QCoreApplication::sendEvent(this, &resize);
    show();
    return true;
}

// Callers must have checked m_centre first; there is no style without it.
DrawStyle& CRightWnd::Style() { return m_centre->Style(); }

void CRightWnd::RefreshStyle() {
    if (m_centre) m_centre->ApplyDrawStyle();
}

// 0 means nothing is remembered. OnToolBox takes up only values above 0, so the -1 that a pen mode
// choice passes to SelectTool does not count as a tool either.
int CRightWnd::RememberedTool(int anchor) const {
    const auto it = m_rememberedTool.find(anchor);
    return it == m_rememberedTool.end() ? 0 : it->second;
}

// Updates the panel's side of a tool choice: popup, button icon, remembered tool and pushed
// button. It does not tell the centre window, so callers follow it with SetToolKind or SetPenMode.
// An anchor of -1 only closes the popup, and a null or empty `normal` keeps the present icon.
void CRightWnd::SelectTool(bool rememberClose, int anchor, const RECT* normal, const RECT* hot, int toolKind) {
    m_popups.Close(rememberClose);
    if (anchor == -1 || !m_toolBox) return;
    if (normal && !normal->IsEmpty()) m_toolBox->SetAnchorImages(anchor, normal, hot);
    if ((anchor >= TOOL_ANCHOR_LINE && anchor <= TOOL_ANCHOR_AIDS) || anchor == TOOL_ANCHOR_HAND)
        m_rememberedTool[anchor] = toolKind;
    if (IsPushedToolAnchor(anchor)) m_toolBox->SelectInGroup(anchor);
}

void CRightWnd::ClosePopup() { m_popups.Close(true); }

// Null for a kind out of range, and also for a popup not made yet or already destroyed.
QWidget* CRightWnd::Popup(int kind) const {
    return kind >= 0 && kind <= TOOL_POPUP_ALPHA ? m_popupWindows[kind].data() : nullptr;
}

// Does not check `kind`, unlike Popup, so it must be a valid index.
QWidget* CRightWnd::EnsurePopup(int kind) {
    QPointer<QWidget>& popup = m_popupWindows[kind];
    // Made again after its auto-close destroyed it.
    if (!popup) popup = MakeToolPopup(kind, m_loader, this, m_centre ? &Style() : nullptr);
    return popup;
}

// m_inShowPopup turns away a nested call that arrives while a popup is being made or shown. The
// popup is registered with SetOpen before it appears.
void CRightWnd::ShowToolPopup(int anchor) {
    if (m_inShowPopup || !m_toolBox) return;
    m_inShowPopup = true;
    const int kind = ToolPopupForAnchor(anchor);
    if (kind >= 0 && m_popups.MayShow(anchor)) {
        if (QWidget* popup = EnsurePopup(kind)) {
            if (kind == TOOL_POPUP_ALPHA && m_centre) static_cast<CWBMenuBar2*>(popup)->ShowAlpha(Style().alpha);
            RECT r{};
            m_toolBox->GetAnchorRect(anchor, &r);
            m_popups.SetOpen(popup, anchor);
            // Below the button, at its lower left corner, converted to screen coordinates.
            ToolPopupCloser(popup)->ShowAt(m_toolBox->mapToGlobal(QPoint(r.left, r.bottom)));
        }
    }
    m_inShowPopup = false;
}

void CRightWnd::SetPenWidth(int width) {
    if (!m_centre) return;
    ClosePopup();
    Style().width = width;
    RefreshStyle();
}

// Besides the style, this recolours the swatch on the tool box's colour button so that both stay
// the same.
void CRightWnd::SetPenColor(COLORREF colour) {
    if (!m_centre) return;
    ClosePopup();
    Style().penColor = colour;
    if (_ZB_ANCHOR* a = m_toolBox ? m_toolBox->Anchor(TOOL_ANCHOR_COLOR) : nullptr) {
        a->markColor = colour;
        m_toolBox->update();
    }
    RefreshStyle();
}

// Leaves the popup open, unlike width and colour. Values are limited to 0 to 255: 300 becomes 255
// and -5 becomes 0.
void CRightWnd::SetAlpha(int alpha) {
    if (!m_centre) return;
    Style().alpha = std::clamp(alpha, 0, 255);
    RefreshStyle();
}

void CRightWnd::SetFontStyle(int anchor, bool on) {
    if (!m_centre) return;
    DrawFont& f = Style().font;
    switch (anchor) {
    // 700 and 400 are the usual font weights for bold and normal.
    case CWBMenuBar::ANCHOR_BOLD: f.weight = on ? 700 : 400; break;
    case CWBMenuBar::ANCHOR_ITALIC: f.italic = on; break;
    case CWBMenuBar::ANCHOR_UNDERLINE: f.underline = on; break;
    default: return;
    }
    RefreshStyle();
}

// Width, teaching aids and font toggles are dealt with at once. Everything else is looked up as a
// tool choice, which is either a pen mode (negative tool kind), a polygon or an ordinary tool.
void CRightWnd::OnToolPopupChoice(int popupKind, int anchor, bool pushed) {
    if (!m_centre) return;
    switch (popupKind) {
    case TOOL_POPUP_WIDTH:
        if (const int w = WidthForAnchor(anchor)) SetPenWidth(w);
        return;
    case TOOL_POPUP_AIDS:
        if (const int aid = AidForAnchor(anchor)) {
            ClosePopup();
            m_centre->ToggleTeachingAid(aid);
        }
        return;
    case TOOL_POPUP_TEXT:
        // Anchors from ANCHOR_BOLD on are toggles that use `pushed`; lower ones go on to the tool
        // lookup below.
        if (anchor >= CWBMenuBar::ANCHOR_BOLD) {
            SetFontStyle(anchor, pushed);
            return;
        }
        break;
    default: break;
    }
    const ToolChoice c = LookupToolChoice(popupKind, anchor);
    if (!c.found) return;
    if (c.toolKind < 0) {
        // The pen keeps a tool of the line family, whose button stays; any other gives way to the
        // freehand pen, whose button shows it.
        const auto pushed = [this](int a) {
            const _ZB_ANCHOR* anchor = m_toolBox ? m_toolBox->Anchor(a) : nullptr;
            return anchor && (anchor->state & ZB_ANCHOR_STATE_PUSHED);
        };
        // Must be read before SelectTool, which can push another button of the group and so change
        // the answer.
        const bool keepsLineTool = pushed(TOOL_ANCHOR_LINE) || pushed(TOOL_ANCHOR_HAND);
        SelectTool(true, c.mainAnchor, &c.normal, &c.hot, -1);
        m_centre->SetPenMode(c.penMode);
        if (m_toolBox && !keepsLineTool) m_toolBox->SelectInGroup(TOOL_ANCHOR_PEN);
        return;
    }
    if (c.polygon) {
        // The shape button keeps its icon; the tool is the polygon whatever the dialog says.
        SelectTool(true, c.mainAnchor, nullptr, nullptr, c.toolKind);
        // SelectTool has closed the popup before this question opens. The answer is clamped and
        // stored before SetToolKind makes the polygon the current tool; without a hook the
        // smallest number of sides is used.
        Style().polygonSides = ClampPolygonSides(askSides ? askSides(kMinPolygonSides) : kMinPolygonSides);
    } else {
        SelectTool(true, c.mainAnchor, &c.normal, &c.hot, c.toolKind);
    }
    m_centre->SetToolKind(c.toolKind);
}

void CRightWnd::OnToolPopupFontFace(const QString& face) {
    if (m_centre && ApplyFontFace(Style(), face)) m_centre->ApplyDrawStyle();
}

// Passes on the vertical dots per inch of the panel's screen, cut to a whole number, or 96 if
// there is no screen.
void CRightWnd::OnToolPopupFontSize(const QString& sizeText) {
    if (!m_centre) return;
    const QScreen* screen = this->screen();
    ApplyFontSize(Style(), sizeText, screen ? int(screen->logicalDotsPerInchY()) : 96);
    RefreshStyle();
}

// Plain tools are selected at once and the clear button acts at once; the remaining buttons open
// their popup.
void CRightWnd::OnToolBox(int anchor) {
    if (!m_centre) return;
    if (const int kind = PlainToolKind(anchor); kind >= 0) {
        SelectTool(true, anchor, nullptr, nullptr, kind);
        m_centre->SetToolKind(kind);
        return;
    }
    if (anchor == TOOL_ANCHOR_CLEAR) {
        ClosePopup();
        m_centre->ClearVisibleView();
        return;
    }
    if (anchor < TOOL_ANCHOR_PEN || anchor > TOOL_ANCHOR_ALPHA) return;
    // A click on these buttons first brings back the tool last chosen from their popup, so it can
    // be used without choosing again. The popup opens either way.
    if (anchor >= TOOL_ANCHOR_LINE && anchor <= TOOL_ANCHOR_SHAPE && RememberedTool(anchor) > 0) {
        m_centre->SetToolKind(RememberedTool(anchor));
        m_toolBox->SelectInGroup(anchor);
    }
    ShowToolPopup(anchor);
}

// Exactly one pane is shown, together with its bar. The frame list is filled anew each time its
// tab is chosen.
void CRightWnd::OnTab(int tab) {
    if (tab < TAB_PICTURES || tab > TAB_FRAMES) return;
    m_tabs->SelectInGroup(tab);
    EnsureSaveFolder();  // a pane that could not list the save folder lists it once it can
    m_pictureList->setVisible(tab == TAB_PICTURES);
    m_pictureBar->setVisible(tab == TAB_PICTURES);
    m_videoList->setVisible(tab == TAB_VIDEOS);
    m_videoBar->setVisible(tab == TAB_VIDEOS);
    if (tab == TAB_FRAMES) m_frameList->FillFrames();
    m_frameList->setVisible(tab == TAB_FRAMES);
}

// A choice of 1 takes the main camera, any other from 0 up the head camera, and a negative one is
// a cancel. The picture is added to the list only if the shot succeeded.
void CRightWnd::Capture() {
    const int choice = askCaptureSource ? askCaptureSource() : -1;
    if (choice < 0 || !m_centre) return;
    QString saved;
    bool ok = false;
    if (choice == 1) {
        // The camera chosen in the video popup, opened for the shot when it is closed; else the
        // device as the device view opened it.
        const QString name = mainCameraName ? mainCameraName() : QString();
        // A camera named "Cam" gives "Camera:Cam:1600x1200". With no name the main picture's
        // present source is used, or an empty one if there is no main picture.
        const QString source = !name.isEmpty() ? QStringLiteral("Camera:") + name + QStringLiteral(":1600x1200")
                               : m_centre->MainPicture() ? m_centre->MainPicture()->Source()
                                                         : QString();
        ok = captureMain && captureMain(source, saved);
    } else {
        // The head camera chosen in the video popup, whatever the head window showed last.
        const QString name = headCameraName ? headCameraName() : QString();
        ok = captureHead && captureHead(name.isEmpty() ? QString() : HeadCameraSource(name), saved);
    }
    if (ok && m_pictureList) m_pictureList->AddFileByPath(saved);
}

// May be called any number of times: it fills in only what is still missing, so a call after a
// success leaves the lists alone. Create, its retry timer, OnTab and ImportPictures rely on that.
// On a read error nothing is changed and the error is returned.
SettingsError CRightWnd::EnsureSaveFolder() {
    if (m_saveFolder.isEmpty()) {
        const SettingRead<QString> folder = ReadSaveFolder(QString());
        if (!folder) return folder.Error();
        m_saveFolder = folder.Value();
    }
    if (m_pictureList && m_pictureList->GetFolder().isEmpty())
        m_pictureList->SetFolder(m_saveFolder + QStringLiteral("/Image"));
    if (m_videoList && m_videoList->GetFolder().isEmpty()) {
        QDir().mkpath(VideoFolder());
        m_videoList->SetFolder(VideoFolder());
    }
    return {};
}

// Takes the first chosen file only. A refused overwrite ends quietly, while a failed copy is
// reported.
void CRightWnd::ImportPictures() {
    // The save folder is read at each import: one changed in the system menu meanwhile takes
    // the next picture.
    const SettingRead<QString> images =
        m_folderGiven ? SettingRead<QString>::Stored(ImageFolder()) : ReadSaveFolder(QStringLiteral("/Image/"));
    if (!images) {
        if (messageBox) messageBox(images.Error().Text(), MB_ICONHAND);
        return;
    }
    EnsureSaveFolder();
    const QStringList files = chooseFiles ? chooseFiles(false) : QStringList();
    if (files.isEmpty()) return;
    bool failed = false;
    const QString imported = ImportPictureFile(
        files.first(), images.Value(),
        [this](const QString& name) {
            const QString text = QString::asprintf(qPrintable(GetSkinString(QStringLiteral("str_msg_file_exist"))),
                                                   qPrintable(name));
            // Without a message box the answer is no, so an existing picture is kept.
            return messageBox && messageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
        },
        &failed);
    if (failed && messageBox) messageBox(GetSkinString(QStringLiteral("str_msg_copyfailed")), MB_ICONHAND);
    if (!imported.isEmpty() && m_pictureList) m_pictureList->AddFileByPath(imported);
}

// Paths that are not existing files, such as folders, are skipped silently.
void CRightWnd::ImportVideos() {
    const QStringList files = chooseFiles ? chooseFiles(true) : QStringList();
    // Listed where they are, not copied.
    for (const QString& path : files)
        if (QFileInfo(path).isFile() && m_videoList) m_videoList->AddFileByPath(path);
}

// Returns 1 for a notification handled here and 0 otherwise. Popup notifications are offered to
// ReflectToolPopupNotify first; for the panel's own bars `code` carries the anchor or tab that was
// clicked.
platform::LRESULT_T CRightWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY || !lParam) return 0;
    if (ReflectToolPopupNotify(message, lParam)) return 1;
    const auto* h = &platform::NotifyRecordOf(lParam);
    switch (h->idFrom) {
    case IDC_TOOLBOX: OnToolBox(h->code); return 1;
    case IDC_TABS: OnTab(h->code); return 1;
    case IDC_PICTURE_BAR:
        if (h->code == BAR_CAPTURE) Capture();
        else if (h->code == BAR_ADD) ImportPictures();
        return 1;
    case IDC_VIDEO_BAR:
        if (h->code == VIDEO_BAR_ADD) ImportVideos();
        return 1;
    default: return 0;
    }
}

// Hides the file preview when the mouse leaves a list. The event is still passed on, so the list
// sees it too.
bool CRightWnd::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Leave)
        for (CListCtrlLocalFile* list : {m_pictureList.data(), m_videoList.data()})
            if (list && watched == list->viewport() && list->FileTip()) list->FileTip()->HidePreview();
    return WindowMessageTarget::eventFilter(watched, e);
}

void CRightWnd::paintEvent(QPaintEvent*) {
    COLORREF back = kPanelBack;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_btn_border"), &back);
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(back));
}

// Hidden panes are laid out as well, so OnTab only has to switch visibility.
void CRightWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const RightWndLayout l = CalcRightWndLayout(width(), height());
    if (l.toolBox.isEmpty()) return;
    if (m_toolBox) m_toolBox->setGeometry(l.toolBox);
    if (m_tabs) m_tabs->setGeometry(l.tabs);
    if (m_pictureBar) m_pictureBar->setGeometry(l.pictureBar);
    if (m_videoBar) m_videoBar->setGeometry(l.videoBar);
    for (CListCtrlLocalFile* list : {m_pictureList.data(), m_videoList.data()}) {
        if (!list) continue;
        // Both lists share one rectangle, as CalcRightWndLayout sets videoList equal to
        // pictureList.
        list->setGeometry(l.pictureList);
        if (l.iconSide > 0) list->SetTileMetrics(l.iconSide, l.iconSide, 10, 10);
    }
    if (m_frameList) {
        m_frameList->setGeometry(l.frameList);
        if (l.iconSide > 0) m_frameList->SetTileMetrics(l.iconSide, l.iconSide, 10, 10);
    }
}

// Needs a workspace with a pane. The centre window is looked up once and kept by the panel, so it
// has to be installed first; with a null one the panel ignores tool clicks.
bool InstallRightWnd(IProgram& app) {
    IWorkspace* workspace = app.Workspace();
    QWidget* pane = workspace ? workspace->Pane() : nullptr;
    if (!pane) return false;
    auto* right = new CRightWnd(app.SkinLoader(), InstalledCenterWnd(&app));
    if (!right->Create(QRect(), pane, IDC_RIGHT_WND)) {
        delete right;
        return false;
    }
    workspace->SetSlot(IDC_RIGHT_WND, right);
    // Create was given an empty rectangle. A resize event at the pane's unchanged size prompts a
    // new layout now that the slot is filled.
    QResizeEvent resize(pane->size(), pane->size());
    QCoreApplication::sendEvent(pane, &resize);
    return true;
}
