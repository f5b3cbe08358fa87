#include "VolumeTipSystem.h"

#include <algorithm>

#include "Helpers.h"
#include "DialogBackground.h"
#include "Settings.h"

void CVolumeTipSystem::LoadValue() {
    m_toldRefusal = false;
    if (m_bUseSetting) {
        const SettingRead<int> stored = GetSettings().Read(setting::SystemVolume);
        if (stored) {
            // An empty setting shows 0 and is stored so.
            m_nValue = std::clamp(stored.IsUnset() ? 0 : stored.Value(), 0, 100);
            GetSettings().Write(setting::SystemVolume, m_nValue);
            return;
        }
        // Not known: the teacher's volume is neither shown as 0 nor overwritten; the slider
        // shows what the system plays at.
    }
    // Without a sound output the slider keeps what it showed.
    const int v = GetSystemVolume();
    if (v >= 0) m_nValue = v;
}

void CVolumeTipSystem::OnSlide(int, int v) {
    if (!SetSystemVolume(v)) {
        ShowValue(m_nValue);
        return;
    }
    const int before = m_nValue;
    ShowValue(v);
    if (!m_bUseSetting) return;
    const SettingWrite w = GetSettings().Write(setting::SystemVolume, m_nValue);
    if (w) return;
    // Not stored: the slider and the system go back to the stored volume, and the teacher is
    // told once per drag.
    const SettingRead<int> stored = GetSettings().Read(setting::SystemVolume);
    const int shown = stored ? std::clamp(stored.IsUnset() ? 0 : stored.Value(), 0, 100) : before;
    SetSystemVolume(shown);
    ShowValue(shown);
    if (!m_toldRefusal) {
        m_toldRefusal = true;
        ShowSkinError(window(), m_loader, w.Error().Text());
    }
}
