#include "VolumeTipSystem.h"

#include <QDebug>

#include <algorithm>

#include "SqliteDb.h"
#include "platform/SystemVolume.h"

void CVolumeTipSystem::LoadValue() {
    if (m_bUseSetting) {
        m_nValue = GetConfigDb().GetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME")).toInt();
        GetConfigDb().SetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME"), QString::number(std::clamp(m_nValue, 0, 100)));
        return;
    }
    // Without a sound output the slider keeps what it showed.
    int v = 0;
    std::string failed;
    if (platform::GetDefaultSinkVolume(&v, &failed)) m_nValue = v;
    else qWarning("system volume: %s failed", failed.c_str());
}

void CVolumeTipSystem::OnSlide(int, int v) {
    std::string failed;
    if (!platform::SetDefaultSinkVolume(v, &failed)) {
        qWarning("system volume: %s failed", failed.c_str());
        ShowValue(m_nValue);
        return;
    }
    ShowValue(v);
    if (m_bUseSetting) GetConfigDb().SetTotalConfigValue(QStringLiteral("SYSTEM_VOLUME"), QString::number(m_nValue));
}
