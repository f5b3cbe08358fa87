#include "VolumeTip.h"

#include <algorithm>

#include "SqliteDb.h"
#include "ZBParseBase.h"
#include "ZBProgressBar.h"

// Read as the C runtime's integer parse: the leading digits count, the rest is ignored.
int RecordVolumeSetting(const QString& value) {
    const int v = DecimalValue(value);
    return v > 0 ? v : 65;
}

int CVolumeTip::AppliedVolume() const {
    const int v = m_applied >= 0 ? m_applied : RecordVolumeSetting(GetConfigDb().GetTotalConfigValue(QStringLiteral("RECORD_VOLUME")));
    return std::clamp(v, 0, 100);
}

void CVolumeTip::LoadValue() {
    m_nValue = AppliedVolume();
    GetConfigDb().SetTotalConfigValue(QStringLiteral("RECORD_VOLUME"), QString::number(m_nValue));
}

void CVolumeTip::OnSlide(int code, int v) {
    ShowValue(v);
    if (code == ZBPN_THUMBUP && Owner())
        platform::PostWindowMessage(Owner(), WM_VOLUME_CHANGE, VOLUME_SLIDER_ID, m_nValue);
}
