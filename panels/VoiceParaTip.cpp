#include "VoiceParaTip.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QThread>

#include <algorithm>

#include "MicLevel.h"
#include "ScreenRecorder.h"
#include "DialogBackground.h"
#include "Settings.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

int ChooseMicrophone(const QStringList& names, const QString& storedName, int storedIndex) {
    int chosen = -1, usb = -1;
    for (int i = 0; i < names.size(); ++i) {
        if (names[i].contains(QLatin1String("USB PnP Audio"))) usb = i;
        if (i == storedIndex && chosen == -1) chosen = i;
        if (names[i] == storedName && (chosen == -1 || i == storedIndex)) chosen = i;
    }
    if (names.isEmpty()) return -1;
    if (chosen == -1) chosen = usb != -1 ? usb : 0;
    return chosen;
}

CVoiceParaTip::CVoiceParaTip(ZBSkinLoader* loader)
    : CVirtualTip(QStringLiteral("CVoiceParaTip"), loader),
      m_micTestProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/record")),
      m_micVolumeTip(loader),
      m_systemVolumeTip(loader) {}

CVoiceParaTip::~CVoiceParaTip() { StopCheck(); }

bool CVoiceParaTip::OnCreateTip() {
    if (!CreateToolBar(QStringLiteral("toolbar_voicepara"))) return false;
    m_micCombo = CreateCombo(QRect(64, 4, 80, 32), kMicCombo);
    m_micCombo->view()->setMinimumWidth(200);
    // A drop-down with an edit field; what is typed there never becomes an entry.
    m_micCombo->setEditable(true);
    m_micCombo->setInsertPolicy(QComboBox::NoInsert);
    connect(m_micCombo, &QComboBox::activated, this, [this] { OnMicChange(); });
    m_levelMeter = new QProgressBar(this);
    platform::SetControlId(m_levelMeter, kLevelMeter);
    m_levelMeter->setGeometry(450, 4, 200, 20);
    m_levelMeter->setRange(MIC_LEVEL_MIN, MIC_LEVEL_MAX);
    m_levelMeter->setValue(MIC_LEVEL_MIN);
    m_levelMeter->setTextVisible(false);
    m_levelMeter->show();
    AddCutOut(m_levelMeter);

    m_toolBar->AddRadioGroup(kVoiceFirst, kVoiceLast);
    // The stored option stays as the user left it; only a missing one becomes the first.
    const SettingRead<QString> read = GetSettings().Read(setting::VoiceIndex);
    const QString stored = read.Value();
    const int v = stored.toInt();
    if (!read) {
        // Not known: nothing is chosen for the teacher, and nothing is stored over the choice.
    } else if (v >= 0 && v <= kVoiceLast - kVoiceFirst && stored == QString::number(v)) {
        m_toolBar->SelectInGroup(kVoiceFirst + v);
        GetScreenRecorder().ApplyVoiceEffect();
    } else {
        OnAnchor(kVoiceFirst);
    }
    resizeEvent(nullptr);
    return true;
}

bool CVoiceParaTip::CanHide() const {
    return !m_micVolumeTip.isVisible() && !m_systemVolumeTip.isVisible();
}

void CVoiceParaTip::FillMicList() {
    if (!m_micCombo) return;
    m_micCombo->clear();
    char names[kMaxMicrophones][TARQUO_NAME_LEN] = {};
    const int count = Tarquo_GetAudioDevs(names, kMaxMicrophones);
    QStringList list;
    for (int i = 0; i < count; ++i) list << QString::fromUtf8(names[i]);
    m_micCombo->addItems(list);
    // Fitted to the names now, before the popup is first drawn, rather than in the turn after.
    FitToTexts();
    const std::optional<int> chosen = StoredMicrophone();
    if (!chosen) {
        // The stored choice is not known: the list shows the first without storing it over.
        if (!list.isEmpty()) m_micCombo->setCurrentIndex(0);
        m_micInUse = m_micCombo->currentIndex();
        StartCheck();
        return;
    }
    m_micInUse = *chosen;
    if (*chosen < 0) return;
    m_micCombo->setCurrentIndex(*chosen);
    OnMicChange();
}

std::optional<int> CVoiceParaTip::StoredMicrophone() const {
    const SettingRead<QString> name = GetSettings().Read(setting::MicrophoneName);
    const SettingRead<QString> index = GetSettings().Read(setting::MicrophoneIndex);
    if (!name || !index) return std::nullopt;
    const QString i = index.Value().trimmed();
    QStringList list;
    for (int n = 0; n < m_micCombo->count(); ++n) list << m_micCombo->itemText(n);
    return ChooseMicrophone(list, name.Value(), i.isEmpty() ? -1 : i.toInt());
}

void CVoiceParaTip::OnMicChange() {
    const int s = m_micCombo->currentIndex();
    if (s < 0) return;
    SettingWrite w = GetSettings().Write(setting::MicrophoneName, m_micCombo->itemText(s));
    if (w) w = GetSettings().Write(setting::MicrophoneIndex, QString::number(s));
    if (!w) {
        // Not stored: the list shows the microphone a recording will use. A busy store cannot be
        // read back either; then the one shown before the choice is that microphone.
        const std::optional<int> stored = StoredMicrophone();
        const int back = stored ? *stored : m_micInUse;
        if (back >= 0 && back < m_micCombo->count()) m_micCombo->setCurrentIndex(back);
        ShowSkinError(window(), m_loader, w.Error().Text());
    } else {
        m_micInUse = s;
    }
    StartCheck();
}

void CVoiceParaTip::StartCheck() {
    const int s = m_micCombo->currentIndex();
    if (s < 0) return;
    StopCheck();
    QThread::yieldCurrentThread();
    // Only a started test leaves a handle to stop later.
    TarquoSoundCheck check = nullptr;
    if (Tarquo_StartCheckSound(&CVoiceParaTip::LevelCallBack, this, &check, s) == 0) m_hCheck = check;
}

void CVoiceParaTip::StopCheck() {
    if (!m_hCheck) return;
    Tarquo_StopCheckSound(m_hCheck);
    m_hCheck = nullptr;
}

void CVoiceParaTip::LevelCallBack(TarquoSoundCheck, const std::uint8_t* pcm, int len, void* user) {
    auto* self = static_cast<CVoiceParaTip*>(user);
    if (!self || !pcm || !self->m_bShown.load()) return;
    int level = 0;
    if (MicLevelOf(pcm, len, &level)) platform::PostWindowMessage(self, WM_MIC_LEVEL, platform::WPARAM_T(level), 0);
}

void CVoiceParaTip::showEvent(QShowEvent* e) {
    CVirtualTip::showEvent(e);
    m_bShown = true;
    FillMicList();
}

void CVoiceParaTip::hideEvent(QHideEvent* e) {
    m_bShown = false;
    StopCheck();
    CVirtualTip::hideEvent(e);
}

void CVoiceParaTip::OnAnchor(int anchor) {
    if (anchor >= kVoiceFirst && anchor <= kVoiceLast) {
        // Taken at once, also during a recording.
        const SettingWrite w = GetSettings().Write(setting::VoiceIndex, QString::number(anchor - kVoiceFirst));
        if (!w) {
            // Not stored: the buttons show the effect a recording will use.
            const SettingRead<QString> stored = GetSettings().Read(setting::VoiceIndex);
            const int v = stored.Value().toInt();
            if (stored && v >= 0 && v <= kVoiceLast - kVoiceFirst && stored.Value() == QString::number(v))
                m_toolBar->SelectInGroup(kVoiceFirst + v);
            ShowSkinError(window(), m_loader, w.Error().Text());
            return;
        }
        m_toolBar->SelectInGroup(anchor);
        GetScreenRecorder().ApplyVoiceEffect();
    } else if (anchor == kMicVolume) {
        const QPoint at = AnchorPopupPoint(anchor);
        m_micVolumeTip.ShowAt(at.x(), at.y(), this);
    } else if (anchor == kSystemVolume) {
        const QPoint at = AnchorPopupPoint(anchor);
        m_systemVolumeTip.m_bUseSetting = true;
        m_systemVolumeTip.ShowAt(at.x(), at.y(), this);
    } else if (anchor == kMicTest) {
        if (QFileInfo(m_micTestProgram).isFile()) QProcess::startDetached(m_micTestProgram, {});
    }
}

platform::LRESULT_T CVoiceParaTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                   platform::LPARAM_T lParam) {
    if (HandleBarNotify(message, lParam)) return 0;
    if (message == WM_MIC_LEVEL) {
        if (m_levelMeter) m_levelMeter->setValue(int(wParam));
    } else if (message == WM_VOLUME_CHANGE) {
        const int v = std::clamp(int(lParam), 0, 100);
        const SettingWrite w = GetSettings().Write(setting::RecordVolume, v);
        if (!w) {
            // Not stored: the slider and the microphone go back to the volume in force. A busy
            // store cannot be read back either; then the slider shows what it showed before the
            // drag, and the microphone, never set by the drag, keeps its level.
            if (const std::optional<int> stored = m_micVolumeTip.AppliedVolume()) {
                m_micVolumeTip.ShowVolume(*stored);
                Tarquo_SetSoundVolume(*stored);
            } else {
                m_micVolumeTip.ShowVolume(m_micVolumeTip.SettledVolume());
            }
            ShowSkinError(window(), m_loader, w.Error().Text());
            return 0;
        }
        m_micVolumeTip.SetAppliedVolume(v);
        Tarquo_SetSoundVolume(v);
    }
    return 0;
}
