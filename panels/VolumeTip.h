#pragma once
// CVolumeTip: the microphone recording volume. It opens on the volume last applied and tells its
// owner the new one only when the thumb is let go (WM_VOLUME_CHANGE); the owner applies it.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "VolumeSliderTip.h"

// wParam 10001, lParam = volume 0..100.
constexpr std::uint32_t WM_VOLUME_CHANGE = 10243;

// The microphone level of a "RECORD_VOLUME" setting (65 for none or a value <= 0).
int RecordVolumeSetting(const QString& value);

class CVolumeTip : public CVolumeSliderTip {
public:
    using CVolumeSliderTip::CVolumeSliderTip;

    // The volume the owner applied last; until then the one the program applied at start-up
    // from "RECORD_VOLUME".
    void SetAppliedVolume(int v) {
        m_applied = v;
        m_settled = std::clamp(v, 0, 100);
    }
    // Shows v on the slider.
    void ShowVolume(int v) { ShowValue(v); }
    // Nothing when it comes from a setting that could not be read.
    std::optional<int> AppliedVolume() const;
    // What the slider showed before the thumb was moved: the volume it opened on or the one
    // applied since.
    int SettledVolume() const { return m_settled; }

protected:
    void LoadValue() override;
    void OnSlide(int code, int v) override;

private:
    int m_applied = -1;
    int m_settled = 0;
};
