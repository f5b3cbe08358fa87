#include "VolumeTip.h"

#include <algorithm>

#include "DialogBackground.h"
#include "Settings.h"
#include "ZBParseBase.h"
#include "ZBProgressBar.h"

// Read as the C runtime's integer parse: the leading digits count, the rest is ignored.
int RecordVolumeSetting(const QString& value) {
    const int v = DecimalValue(value);
    return v > 0 ? v : 65;
}

std::optional<int> CVolumeTip::AppliedVolume() const {
    if (m_applied >= 0) return std::clamp(m_applied, 0, 100);
    const SettingRead<int> stored = GetSettings().Read(setting::RecordVolume);
    if (!stored) return std::nullopt;
    return std::clamp(RecordVolumeSetting(stored.IsUnset() ? QString() : QString::number(stored.Value())), 0, 100);
}

void CVolumeTip::LoadValue() {
    // A volume that could not be read is neither shown as another nor written back.
    const std::optional<int> v = AppliedVolume();
    if (v) {
        m_nValue = *v;
        GetSettings().Write(setting::RecordVolume, m_nValue);
    }
    m_settled = m_nValue;
}

void CVolumeTip::OnSlide(int code, int v) {
    ShowValue(v);
    if (code == ZBPN_THUMBUP && Owner())
        platform::PostWindowMessage(Owner(), WM_VOLUME_CHANGE, VOLUME_SLIDER_ID, m_nValue);
}
