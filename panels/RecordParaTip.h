#pragma once
// CRecordParaTip: the record popup of the bottom bar. Three switches (system sound, microphone,
// mouse cursor) and the container of new recordings, each written to the settings at once; the
// recorder reads them when a recording starts. The container cannot change during a recording.
#include "VirtualTip.h"

class QComboBox;

class CRecordParaTip : public CVirtualTip {
public:
    enum : int {
        kFormatCombo = 10101,
        kSpeakerOff = 7, kSpeakerOn, kPhoneOff, kPhoneOn, kMouseOff, kMouseOn, kFormatLabel,
    };

    explicit CRecordParaTip(ZBSkinLoader* loader);

    // The container list's choice.
    void OnFormatChange();
    QComboBox* FormatCombo() const { return m_formatCombo; }

protected:
    bool OnCreateTip() override;
    void OnAnchor(int anchor) override;

private:
    // The switch's on look (anchor offAnchor + 1) or its off look.
    void ShowSwitch(int offAnchor, bool on);
    // The combo shows the stored container (as it was when that cannot be read).
    void ShowStoredFormat();
    int m_storedFormat = 0;  // the row of the container last known stored

    QComboBox* m_formatCombo = nullptr;
};
