#include "VolumeTipSystem.h"

#include <algorithm>

#include "Helpers.h"
#include "SqliteDb.h"

void CVolumeTipSystem::LoadValue() {
    if (m_bUseSetting) {
        m_nValue = std::clamp(GetConfigDb().GetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME")).toInt(), 0, 100);
        GetConfigDb().SetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME"), QString::number(m_nValue));
        return;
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
    ShowValue(v);
    if (m_bUseSetting) GetConfigDb().SetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME"), QString::number(m_nValue));
}
