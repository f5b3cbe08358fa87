#include "RecordParaTip.h"

#include <QComboBox>

#include "DialogBackground.h"
#include "ScreenRecorder.h"
#include "SqliteDb.h"
#include "ZBToolBar.h"

namespace {

struct Switch {
    int offAnchor;
    const char* key;
};
// In the order the stored values are read.
const Switch kSwitches[] = {
    {CRecordParaTip::kPhoneOff, "RECORD_PHONE"},
    {CRecordParaTip::kSpeakerOff, "RECORD_SPEAKER"},
    {CRecordParaTip::kMouseOff, "RECORD_MOUSE"},
};

}  // namespace

CRecordParaTip::CRecordParaTip(ZBSkinLoader* loader) : CVirtualTip(QStringLiteral("CRecordParaTip"), loader) {}

bool CRecordParaTip::OnCreateTip() {
    if (!CreateToolBar(QStringLiteral("toolbar_recordpara"))) return false;
    for (const Switch& s : kSwitches) {
        // Only an explicit "0" is off.
        ShowSwitch(s.offAnchor, GetConfigDb().GetTotalConfigValue(QString::fromLatin1(s.key)) != QLatin1String("0"));
    }
    m_formatCombo = CreateCombo(QRect(384, 4, 80, 32), kFormatCombo);
    // A drop-down with an edit field; only a choice from the list is taken.
    m_formatCombo->setEditable(true);
    m_formatCombo->setInsertPolicy(QComboBox::NoInsert);
    const QStringList formats = {QStringLiteral(".mp4"), QStringLiteral(".avi"), QStringLiteral(".wmv"), QStringLiteral(".flv")};
    m_formatCombo->addItems(formats);
    // Matched exactly; anything else shows ".mp4" and stays stored as it is.
    m_formatCombo->setCurrentIndex(std::max<int>(0, formats.indexOf(GetConfigDb().GetTotalConfigValue(QStringLiteral("RECORD_FMT")))));
    connect(m_formatCombo, &QComboBox::activated, this, [this] { OnFormatChange(); });
    resizeEvent(nullptr);
    return true;
}

void CRecordParaTip::OnAnchor(int anchor) {
    if (anchor < kSpeakerOff || anchor > kMouseOn) return;
    const bool turnOn = (anchor - kSpeakerOff) % 2 == 0;  // the off look was clicked
    const int off = anchor - (turnOn ? 0 : 1);
    ShowSwitch(off, turnOn);
    for (const Switch& s : kSwitches)
        if (s.offAnchor == off)
            GetConfigDb().SetTotalConfigValue(QString::fromLatin1(s.key), turnOn ? QStringLiteral("1") : QStringLiteral("0"));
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
    if (!text.isEmpty()) GetConfigDb().SetTotalConfigValue(QStringLiteral("RECORD_FMT"), text);
}
