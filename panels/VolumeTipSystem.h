#pragma once
// CVolumeTipSystem: the slider of the system's master volume (the default sound output). The
// volume follows every step of the thumb; in setting mode the popup also keeps the value in
// "SYSTEM_VOLUME", which the program applies again at start-up and at every recording start.
#include "VolumeSliderTip.h"

class CVolumeTipSystem : public CVolumeSliderTip {
public:
    using CVolumeSliderTip::CVolumeSliderTip;

    // TRUE: the setting "SYSTEM_VOLUME"; FALSE: the live master volume.
    bool m_bUseSetting = false;

protected:
    void LoadValue() override;
    void OnSlide(int code, int v) override;

private:
    bool m_toldRefusal = false;  // a refused write was told since the popup was loaded
};
