/*
 * Runs the camera popup: lists the cameras, opens the chosen ones in the main picture and the head
 * camera window, and sets effect, picture size and colours. EnumCameras tags the cameras with
 * their USB ids where these can be read, and SplitCameras sorts the names into two lists. The
 * combos show them below a "none" row, so row n stands for name n - 1. ClearCameraLists empties
 * the lists but remembers the choice, which the next showing of this popup or of the watched
 * centre window brings back. Effect and size are stored before they take effect.
 */
#include "VideoParaTip.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>

#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DialogBackground.h"
#include "HeadWnd.h"
#include "Program.h"
#include "ScreenRecorder.h"
#include "SkinString.h"
#include "Settings.h"
#include "Tarquo.h"
#include "Workspace.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

namespace {

// Sysfs values end in a line break, which trimmed takes off. A file that cannot be opened gives an
// empty string, on which CameraDeviceKey falls back to the bare path.
QString ReadSysfs(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).trimmed() : QString();
}

QString NoneText() { return GetSkinString(QStringLiteral("str_effcient_none")); }

}  // namespace

// For /dev/video0 with the ids 1234 and c498 the key is usb#vid_1234&pid_c498#/dev/video0. The
// path at the end keeps two cameras of the same model apart.
QString CameraDeviceKey(const QString& path) {
    if (!path.startsWith(QLatin1String("/dev/video"))) return path;
    // The node's device is a USB interface; its parent carries the ids.
    const QString usb = QStringLiteral("/sys/class/video4linux/%1/device/..").arg(QFileInfo(path).fileName());
    // The ".." has to reach the system as it is: device is a link, so its parent is found only
    // after following it, and tidying the path as text would cut both away.
    const QString vid = ReadSysfs(usb + QStringLiteral("/idVendor"));
    const QString pid = ReadSysfs(usb + QStringLiteral("/idProduct"));
    if (vid.isEmpty() || pid.isEmpty()) return path;
    return QStringLiteral("usb#vid_%1&pid_%2#%3").arg(vid, pid, path);
}

// Matching names are prepended, so the last one found leads: with A and C matching and B not, main
// becomes C, A and head becomes B. With no match both lists hold the same names, which is why
// RefreshCameraLists looks for a head camera other than the main one.
void SplitCameras(const std::vector<std::pair<QString, QString>>& cameras, QStringList* mainNames,
                  QStringList* headNames) {
    mainNames->clear();
    headNames->clear();
    for (const auto& [name, key] : cameras) {
        if (key.toLower().contains(QLatin1String("pid_c498"))) mainNames->prepend(name);
        else headNames->append(name);
    }
    if (mainNames->isEmpty()) *mainNames = *headNames;
}

CVideoParaTip::CVideoParaTip(ZBSkinLoader* loader)
    : CVirtualTip(QStringLiteral("CVideoParaTip"), loader), m_mainColorTip(loader), m_headColorTip(loader) {}

CVideoParaTip::~CVideoParaTip() = default;

// The filter moves with the pointer, since eventFilter answers only to m_centre. A centre found by
// the fallback in Centre is not watched.
void CVideoParaTip::SetCentre(CCenterWnd* centre) {
    if (m_centre) m_centre->removeEventFilter(this);
    m_centre = centre;
    if (m_centre) m_centre->installEventFilter(this);
}

CCenterWnd* CVideoParaTip::Centre() const {
    return m_centre ? m_centre : InstalledCenterWnd(Program());
}

CHeadWnd* CVideoParaTip::Head() const {
    CCenterWnd* centre = Centre();
    return centre ? centre->HeadWnd() : nullptr;
}

// Stored values are centred on 100: 130 becomes 30 and 70 becomes -30. They are only handed over
// here; OnEffectChange follows up with ApplyPictureSettings.
void CVideoParaTip::SetHeadPicture(int preset) {
    // A preset that cannot be read leaves the picture as it is.
    const SettingRead<EffectPreset> p = GetSettings().ReadEffectPreset(preset);
    if (!p) return;
    if (CHeadWnd* head = Head()) {
        head->SetBrightness(p->brightness - 100);
        head->SetContrast(p->contrast - 100);
        head->SetSaturation(p->saturation - 100);
    }
}

bool CVideoParaTip::OnCreateTip() {
    if (!CreateToolBar(QStringLiteral("toolbar_videopara"))) return false;
    m_mainCameraCombo = CreateCombo(QRect(60, 8, 80, 32), kMainCombo);
    m_headCameraCombo = CreateCombo(QRect(428, 8, 80, 32), kHeadCombo);
    m_effectCombo = CreateCombo(QRect(776, 8, 80, 32), kEffectCombo);
    // The row number is also the preset number given to SetHeadPicture, so the order of these
    // texts must stay.
    for (const char* key : {"str_effcient_none", "str_effcient_meifu", "str_effcient_rouguang", "str_effcient_fugu"})
        m_effectCombo->addItem(GetSkinString(QString::fromLatin1(key)));
    m_effectCombo->setCurrentIndex(GetSettings().Read(setting::EffectIndex).Value());
    m_effectInUse = m_effectCombo->currentIndex();
    // The activated signal comes from the user's choice alone, so the setCurrentIndex calls
    // elsewhere in this class do not open or close a camera by themselves.
    connect(m_mainCameraCombo, &QComboBox::activated, this, [this] { OnMainCameraChange(); });
    connect(m_headCameraCombo, &QComboBox::activated, this, [this](int i) {
        if (i == 0) OnHeadCameraOff();
        else OnHeadCameraOn();
    });
    connect(m_effectCombo, &QComboBox::activated, this, [this] { OnEffectChange(); });

    m_toolBar->AddRadioGroup(kSizeFirst, kSizeLast);
    const QString size = GetSettings().Read(setting::PictureSize).Value();
    // An empty size means 2, while text that is no number turns into 0.
    m_displayMode = size.isEmpty() ? 2 : size.toInt();
    // A value outside 0..2 pushes no button.
    if (m_displayMode >= 0 && m_displayMode <= kSizeLast - kSizeFirst) m_toolBar->SelectInGroup(kSizeFirst + m_displayMode);
    resizeEvent(nullptr);
    return true;
}

// The host asks this before it hides by itself, so the popup stays up while either colour window
// is open.
bool CVideoParaTip::CanHide() const { return !m_mainColorTip.isVisible() && !m_headColorTip.isVisible(); }

bool CVideoParaTip::EnumCameras() {
    char names[10][TARQUO_NAME_LEN] = {};
    char paths[10][TARQUO_PATH_LEN] = {};
    const int count = Tarquo_GetCameras(names, paths);
    std::vector<std::pair<QString, QString>> cameras;
    for (int i = 0; i < count; ++i)
        cameras.emplace_back(QString::fromUtf8(names[i]), CameraDeviceKey(QString::fromUtf8(paths[i])));
    SplitCameras(cameras, &m_mainCameraNames, &m_headCameraNames);
    return !m_mainCameraNames.isEmpty();
}

void CVideoParaTip::ClearCameraLists() {
    // Only the first clearing notes the choice. A second one would find the lists already empty
    // and overwrite the remembered names with nothing. The names must be read before the lists
    // they come from are cleared.
    if (!m_bListsEmptied) {
        m_mainChosen = GetMainCameraName();
        m_headChosen = GetHeadCameraName();
    }
    m_bListsEmptied = true;
    for (QComboBox* c : {m_mainCameraCombo, m_headCameraCombo}) {
        c->clear();
        c->addItem(NoneText());
    }
    m_mainCameraNames.clear();
    m_headCameraNames.clear();
}

bool CVideoParaTip::FillCameraLists() {
    // From here the lists count as filled, so showing the popup or the centre again leaves the
    // user's choice alone.
    m_bListsEmptied = false;
    m_mainCameraCombo->clear();
    m_headCameraCombo->clear();
    const bool haveMain = EnumCameras();
    m_mainCameraCombo->addItem(NoneText());
    m_mainCameraCombo->addItems(m_mainCameraNames);
    m_headCameraCombo->addItem(NoneText());
    m_headCameraCombo->addItems(m_headCameraNames);
    return haveMain;
}

void CVideoParaTip::RefreshCameraLists() {
    const bool haveMain = FillCameraLists();
    CCenterWnd* centre = Centre();
    CCameraPicture* picture = centre ? centre->MainPicture() : nullptr;
    // Choosing by program opens nothing for the head camera: that waits for the user.
    if (haveMain) {
        if (picture) picture->OpenCamera(m_mainCameraNames.first(), centre->DeviceView());
        m_mainCameraCombo->setCurrentIndex(1);
        // The head list offers the first camera that is not already the main picture.
        const auto other = std::find_if(m_headCameraNames.begin(), m_headCameraNames.end(),
                                        [this](const QString& n) { return n != m_mainCameraNames.first(); });
        // With head names A, B and main camera A, other points to index 1 and row 2 is chosen, one
        // further because of the "none" row.
        m_headCameraCombo->setCurrentIndex(other == m_headCameraNames.end() ? 0 : int(other - m_headCameraNames.begin()) + 1);
    } else {
        // The picture gets its host even without a camera, because OnMainCameraChange opens a
        // later choice in picture->Host().
        if (picture) picture->SetHost(centre->DeviceView());
        m_mainCameraCombo->setCurrentIndex(0);
        m_headCameraCombo->setCurrentIndex(0);
    }
}

void CVideoParaTip::RefillEmptiedCameraLists() {
    if (!m_bListsEmptied || !m_mainCameraCombo) return;
    FillCameraLists();
    // A camera chosen before and gone since leaves "none".
    m_mainCameraCombo->setCurrentIndex(int(m_mainCameraNames.indexOf(m_mainChosen)) + 1);
    // indexOf gives -1 for a missing name, which the + 1 turns into row 0. Only the rows are
    // restored; no camera is opened or closed.
    m_headCameraCombo->setCurrentIndex(int(m_headCameraNames.indexOf(m_headChosen)) + 1);
}

void CVideoParaTip::showEvent(QShowEvent* e) {
    RefillEmptiedCameraLists();
    CVirtualTip::showEvent(e);
}

bool CVideoParaTip::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_centre && e->type() == QEvent::Show) RefillEmptiedCameraLists();
    return CVirtualTip::eventFilter(watched, e);
}

QString CVideoParaTip::GetMainCameraName() const {
    const int i = m_mainCameraCombo ? m_mainCameraCombo->currentIndex() : -1;
    return i >= 1 && i <= m_mainCameraNames.size() ? m_mainCameraNames[i - 1] : QString();
}

QString CVideoParaTip::GetHeadCameraName() const {
    const int i = m_headCameraCombo ? m_headCameraCombo->currentIndex() : -1;
    return i >= 1 && i <= m_headCameraNames.size() ? m_headCameraNames[i - 1] : QString();
}

void CVideoParaTip::OnMainCameraChange() {
    CCenterWnd* centre = Centre();
    CCameraPicture* picture = centre ? centre->MainPicture() : nullptr;
    if (!picture) return;
    const int i = m_mainCameraCombo->currentIndex();
    if (i == 0) picture->CloseSource(true);
    else if (i > 0) picture->OpenCamera(m_mainCameraCombo->itemText(i), picture->Host());
}

// Reached from the list and from the kHeadOn button, so "none" may still be the chosen row. The
// head camera is then asked to show but its source is closed, and m_bHeadCameraOn stays as it was.
void CVideoParaTip::OnHeadCameraOn() {
    SwapAnchors(kHeadOff, kHeadOn);
    if (CCenterWnd* centre = Centre()) centre->ShowHeadCamera(true);
    CHeadWnd* head = Head();
    if (m_headCameraCombo->count() < 2 || !head) return;
    const int i = m_headCameraCombo->currentIndex();
    if (i > 0) {
        SetHeadPicture(m_effectCombo->currentIndex());
        head->OpenCamera(m_headCameraCombo->itemText(i));
        m_bHeadCameraOn = true;
    } else {
        head->CloseCamera();
    }
}

void CVideoParaTip::OnHeadCameraOff() {
    SwapAnchors(kHeadOn, kHeadOff);
    if (CHeadWnd* head = Head()) head->CloseCamera();
    if (CCenterWnd* centre = Centre()) centre->ShowHeadCamera(false);
    m_bHeadCameraOn = false;
}

void CVideoParaTip::OnEffectChange() {
    const int s = m_effectCombo->currentIndex();
    if (const SettingWrite w = GetSettings().Write(setting::EffectIndex, s); !w) {
        // Not stored: the list shows the effect in use. A busy store cannot be read back either;
        // then the effect shown before the choice is the one in use.
        const SettingRead<int> stored = GetSettings().Read(setting::EffectIndex);
        m_effectCombo->setCurrentIndex(stored ? stored.Value() : m_effectInUse);
        ShowSkinError(window(), m_loader, w.Error().Text());
        return;
    }
    m_effectInUse = s;
    SetHeadPicture(s);
    if (CHeadWnd* head = Head()) head->ApplyPictureSettings();
}

// m_displayMode is set last, and only after a successful write. After a refused or failed change
// it still holds the old size, so choosing the same new size again is not taken for a repeat and
// is tried afresh.
void CVideoParaTip::SetPictureSize(int v) {
    if (v == m_displayMode) return;
    if (GetScreenRecorder().SessionActive()) {
        ShowSkinError(window(), m_loader, QStringLiteral("str_msg_recordint_videomsg"));
        return;
    }
    if (const SettingWrite w = GetSettings().Write(setting::PictureSize, QString::number(v)); !w) {
        // Not stored: the buttons keep the size in use.
        if (m_displayMode >= 0 && m_displayMode <= kSizeLast - kSizeFirst)
            m_toolBar->SelectInGroup(kSizeFirst + m_displayMode);
        ShowSkinError(window(), m_loader, w.Error().Text());
        return;
    }
    m_toolBar->SelectInGroup(kSizeFirst + v);
    if (IWorkspace* workspace = Program() ? Program()->Workspace() : nullptr) workspace->LayoutPane();
    m_displayMode = v;
}

void CVideoParaTip::ShowColorTip(int toolbarId, int anchor) {
    if (toolbarId != int(PARA_TIP_TOOLBAR)) return;
    const QPoint at = AnchorPopupPoint(anchor);
    // One colour window is left open at a time, which OnWindowMessage relies on: it gives the
    // values to the main picture whenever m_mainColorTip is visible.
    if (anchor == kMainLight) {
        m_mainColorTip.ShowAt(at.x(), at.y(), this);
        if (m_headColorTip.isVisible()) m_headColorTip.hide();
    } else if (anchor == kHeadLight) {
        if (m_mainColorTip.isVisible()) m_mainColorTip.hide();
        m_headColorTip.SetPresetIndex(m_effectCombo->currentIndex());
        m_headColorTip.ShowAt(at.x(), at.y(), this);
    }
}

void CVideoParaTip::OnAnchor(int anchor) {
    switch (anchor) {
    case kMainLight:
    case kHeadLight: ShowColorTip(int(PARA_TIP_TOOLBAR), anchor); break;
    case kHeadOn: OnHeadCameraOn(); break;
    case kHeadOff: OnHeadCameraOff(); break;
    case kFullView:
        SwapAnchors(kWindowView, kFullView);
        if (CHeadWnd* head = Head()) head->Reposition(true);
        break;
    case kWindowView:
        // The window goes back to the place it had before the full view.
        SwapAnchors(kFullView, kWindowView);
        if (CHeadWnd* head = Head()) head->Reposition(false);
        break;
    case kRotate:
        if (CHeadWnd* head = Head()) head->Rotate90();
        break;
    default:
        if (anchor >= kSizeFirst && anchor <= kSizeLast) SetPictureSize(anchor - kSizeFirst);
        break;
    }
}

// For a colour message wParam names the setting and lParam carries its value. With neither colour
// window open the value is dropped.
platform::LRESULT_T CVideoParaTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                   platform::LPARAM_T lParam) {
    if (HandleBarNotify(message, lParam) || message != WM_COLOR_ADJUST) return 0;
    const int v = int(lParam);
    // The main camera picture and the head camera window take the same three settings.
    const auto adjust = [&](auto* picture) {
        if (!picture) return;
        if (wParam == COLOR_ADJUST_BRIGHTNESS) picture->SetBrightness(v);
        if (wParam == COLOR_ADJUST_SATURATION) picture->SetSaturation(v);
        if (wParam == COLOR_ADJUST_CONTRAST) picture->SetContrast(v);
    };
    if (m_mainColorTip.isVisible()) {
        CCenterWnd* centre = Centre();
        adjust(centre ? centre->MainPicture() : nullptr);
    } else if (m_headColorTip.isVisible()) {
        adjust(Head());
    }
    return 0;
}
