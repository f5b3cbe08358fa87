#include "RecordParaTip.h"

#include <QComboBox>

#include "DialogBackground.h"
#include "ScreenRecorder.h"
#include "Settings.h"
#include "ZBToolBar.h"

namespace {

struct Switch {
    int offAnchor;
    const Setting<bool>* setting;
};
// In the order the stored values are read.
const Switch kSwitches[] = {
    {CRecordParaTip::kPhoneOff, &setting::RecordPhone},
    {CRecordParaTip::kSpeakerOff, &setting::RecordSpeaker},
    {CRecordParaTip::kMouseOff, &setting::RecordMouse},
};

const QStringList& Formats() {
    static const QStringList formats = {QStringLiteral(".mp4"), QStringLiteral(".avi"), QStringLiteral(".wmv"),
                                        QStringLiteral(".flv")};
    return formats;
}

}  // namespace

CRecordParaTip::CRecordParaTip(ZBSkinLoader* loader) : CVirtualTip(QStringLiteral("CRecordParaTip"), loader) {}

bool CRecordParaTip::OnCreateTip() {
    if (!CreateToolBar(QStringLiteral("toolbar_recordpara"))) return false;
    for (const Switch& s : kSwitches) {
        // Only an explicit "0" is off; one that cannot be read shows its default.
        const SettingRead<bool> on = GetSettings().Read(*s.setting);
        ShowSwitch(s.offAnchor, on ? on.Value() : s.setting->fallback());
    }
    m_formatCombo = CreateCombo(QRect(384, 4, 80, 32), kFormatCombo);
    // A drop-down with an edit field; only a choice from the list is taken.
    m_formatCombo->setEditable(true);
    m_formatCombo->setInsertPolicy(QComboBox::NoInsert);
    m_formatCombo->addItems(Formats());
    ShowStoredFormat();
    connect(m_formatCombo, &QComboBox::activated, this, [this] { OnFormatChange(); });
    resizeEvent(nullptr);
    return true;
}

void CRecordParaTip::OnAnchor(int anchor) {
    if (anchor < kSpeakerOff || anchor > kMouseOn) return;
    const bool turnOn = (anchor - kSpeakerOff) % 2 == 0;  // the off look was clicked
    const int off = anchor - (turnOn ? 0 : 1);
    ShowSwitch(off, turnOn);
    for (const Switch& s : kSwitches) {
        if (s.offAnchor != off) continue;
        const SettingWrite w = GetSettings().Write(*s.setting, turnOn);
        if (w) return;
        // Not stored: the switch shows what the next recording will use.
        const SettingRead<bool> stored = GetSettings().Read(*s.setting);
        ShowSwitch(off, stored ? stored.Value() : !turnOn);
        ShowSkinError(window(), m_loader, w.Error().Text());
    }
}

void CRecordParaTip::ShowStoredFormat() {
    // Matched exactly; anything else shows ".mp4" and stays stored as it is.
    // One that cannot be read shows the last one known stored.
    const SettingRead<QString> stored = GetSettings().Read(setting::RecordFormat);
    if (stored) m_storedFormat = std::max<int>(0, Formats().indexOf(stored.Value()));
    m_formatCombo->setCurrentIndex(m_storedFormat);
}

void CRecordParaTip::ShowSwitch(int offAnchor, bool on) {
    if (on) SwapAnchors(offAnchor + 1, offAnchor);
    else SwapAnchors(offAnchor, offAnchor + 1);
}

void CRecordParaTip::OnFormatChange() {
    if (GetScreenRecorder().SessionActive()) {
        ShowSkinError(window(), m_loader, QStringLiteral("str_msg_recordint_Rmsg"));
        return;
    }
    const QString text = m_formatCombo->itemText(m_formatCombo->currentIndex());
    if (text.isEmpty()) return;
    if (const SettingWrite w = GetSettings().Write(setting::RecordFormat, text); !w) {
        ShowStoredFormat();
        ShowSkinError(window(), m_loader, w.Error().Text());
        return;
    }
    m_storedFormat = m_formatCombo->currentIndex();
}
