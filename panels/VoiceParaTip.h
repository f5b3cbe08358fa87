#pragma once
// CVoiceParaTip: the voice popup of the bottom bar. It chooses the microphone and shows its live
// level while the popup is visible, the voice option of recordings, opens the microphone and
// system volume popups and starts the microphone test program.
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

#include "Tarquo.h"
#include "VirtualTip.h"
#include "VolumeTip.h"
#include "VolumeTipSystem.h"

class QComboBox;
class QProgressBar;

// Posted by the level callback; wParam = level 56..100.
constexpr std::uint32_t WM_MIC_LEVEL = 0x806F;

// The microphone to choose: the one whose name and index both match; else the first that
// matches the stored index or name; else the last "USB PnP Audio" one; else the first. -1 for
// no devices. storedIndex -1: none stored.
int ChooseMicrophone(const QStringList& names, const QString& storedName, int storedIndex);

class CVoiceParaTip : public CVirtualTip {
public:
    enum : int {
        kMicCombo = 10101,
        kLevelMeter = 10102,
        kVoiceFirst = 8, kVoiceLast = 10,
        kMicVolume = 12,
        kSystemVolume = 14,
        kMicTest = 16,
    };
    static constexpr int kMaxMicrophones = 10;

    explicit CVoiceParaTip(ZBSkinLoader* loader);
    ~CVoiceParaTip() override;

    bool CanHide() const override;
    // Rebuilds the microphone list, chooses one and restarts the level meter on it.
    void FillMicList();
    // The list's choice: stored, and the level meter listens to it.
    void OnMicChange();
    // The level test of the chosen microphone.
    void StartCheck();
    // The stored microphone's row (-1 none); nothing when the choice cannot be read.
    std::optional<int> StoredMicrophone() const;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    QComboBox* MicCombo() const { return m_micCombo; }
    QProgressBar* LevelMeter() const { return m_levelMeter; }
    bool Listening() const { return m_hCheck != nullptr; }
    CVolumeTip& MicVolumeTip() { return m_micVolumeTip; }
    CVolumeTipSystem& SystemVolumeTip() { return m_systemVolumeTip; }
    // Where the microphone test program is looked for.
    QString m_micTestProgram;

protected:
    bool OnCreateTip() override;
    void OnAnchor(int anchor) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    static void LevelCallBack(TarquoSoundCheck ctx, const std::uint8_t* pcm, int len, void* user);
    void StopCheck();

    QComboBox* m_micCombo = nullptr;
    QProgressBar* m_levelMeter = nullptr;
    CVolumeTip m_micVolumeTip;
    CVolumeTipSystem m_systemVolumeTip;
    TarquoSoundCheck m_hCheck = nullptr;
    // The list's row last read or stored: what it goes back to when a choice is refused.
    int m_micInUse = -1;
    // Levels are posted only while the popup is shown; read on the engine's sound thread.
    std::atomic<bool> m_bShown{false};
};
