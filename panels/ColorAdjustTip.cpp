/*
 * Keeps three values of 0 to 200, shows them as sliders and reports changes to the owner. Slider
 * moves and the tool bar's default buttons arrive through OnWindowMessage, go to StoreValue first
 * and reach SetValue once the settings have taken them. SetValue is the common path that updates
 * the member, the slider and the painted number and posts to the owner. The window is made when it
 * is first needed, so values set earlier wait in the members until OnCreateWindow copies them into
 * the sliders.
 */
#include "ColorAdjustTip.h"

#include <QPainter>

#include "DrawRectFrame.h"
#include "SkinString.h"
#include "DialogBackground.h"
#include "Settings.h"
#include "ZBProgressBar.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

CColorAdjustTip::CColorAdjustTip(ZBSkinLoader* loader) : m_loader(loader) {}

CColorAdjustTip::~CColorAdjustTip() = default;

// The three slider ids are consecutive, so 10003 gives index 2; the tool bar's 10004 and other ids
// give null, as does a slider not created yet.
ZBProgressBar* CColorAdjustTip::Slider(unsigned id) const {
    return id >= COLOR_ADJUST_BRIGHTNESS && id <= COLOR_ADJUST_CONTRAST ? m_sliders[id - COLOR_ADJUST_BRIGHTNESS]
                                                                          : nullptr;
}

bool CColorAdjustTip::OnCreateWindow() {
    // In the text's order: brightness, contrast, saturation, then the row labels.
    for (unsigned id : {COLOR_ADJUST_BRIGHTNESS, COLOR_ADJUST_CONTRAST, COLOR_ADJUST_SATURATION}) {
        auto* slider = new ZBProgressBar(m_loader, QStringLiteral("slider2"), this);
        if (!slider->Create(this, id, QRect()))
            return false;
        slider->SetRange(200, QStringLiteral("slider1_1"));
        const int v = id == COLOR_ADJUST_BRIGHTNESS ? m_brightness : id == COLOR_ADJUST_SATURATION ? m_saturation : m_contrast;
        slider->SetPos(v);
        slider->ShowThumb(QStringLiteral("thumb_1"), QStringLiteral("slider1_1"));
        slider->SetThumbPos(v, QStringLiteral("thumb_1"), QStringLiteral("slider1_1"));
        m_sliders[id - COLOR_ADJUST_BRIGHTNESS] = slider;
    }
    m_toolBar = new ZBToolBar(this);
    if (!m_toolBar->LoadSkin(m_loader, QStringLiteral("tool_clr")) || !m_toolBar->Create(this, COLOR_ADJUST_TOOLBAR, QRect()))
        return false;
    // The controls were created with empty rectangles, and resizeEvent places nothing while the
    // tool bar is missing, so they are laid out here. It ignores its argument, which makes null
    // fine.
    resizeEvent(nullptr);
    return true;
}

bool CColorAdjustTip::ShowAt(int x, int y, QWidget* owner) {
    if (!EnsureWindow(owner)) return false;
    m_toldRefusal = false;
    // Reads the row again, because it may have changed since SetPresetIndex; this also posts the
    // three values to the owner.
    if (m_preset != -1) ShowStoredPreset();
    // The popup is centred on x and ends at y: for x 500 and y 400 it covers 335 to 665 and 278 to
    // 400.
    setGeometry(x - 165, y - 122, 330, 122);
    show();
    raise();
    ArmHideTimer();
    activateWindow();
    setFocus();
    return true;
}

void CColorAdjustTip::SetPresetIndex(int preset) {
    m_preset = preset;
    if (preset == -1) return;
    // A preset that cannot be read leaves the sliders as they are.
    const SettingRead<EffectPreset> p = GetSettings().ReadEffectPreset(preset);
    if (!p) return;
    const int b = p->brightness, s = p->saturation, c = p->contrast;
    m_brightness = b;
    m_saturation = s;
    m_contrast = c;
    if (WindowExists()) {
        SetBrightness(b);
        SetSaturation(s);
        SetContrast(c);
    }
}

void CColorAdjustTip::SetValue(unsigned id, int value) {
    if (id == COLOR_ADJUST_BRIGHTNESS) m_brightness = value;
    if (id == COLOR_ADJUST_SATURATION) m_saturation = value;
    if (id == COLOR_ADJUST_CONTRAST) m_contrast = value;
    if (ZBProgressBar* slider = Slider(id)) {
        slider->SetPos(value);
        slider->SetThumbPos(value, QStringLiteral("thumb_1"), QStringLiteral("slider1_1"));
    }
    // The owner gets the distance from neutral: position 140 is sent as 40, position 70 as -30.
    if (Owner()) platform::PostWindowMessage(Owner(), WM_COLOR_ADJUST, id, value - 100);
    update();
}

void CColorAdjustTip::SetBrightness(int value) { SetValue(COLOR_ADJUST_BRIGHTNESS, value); }
void CColorAdjustTip::SetSaturation(int value) { SetValue(COLOR_ADJUST_SATURATION, value); }
void CColorAdjustTip::SetContrast(int value) { SetValue(COLOR_ADJUST_CONTRAST, value); }

// Anchors 7 to 9 pick the column and presets 1 to 3 the row: preset 2 with anchor 8 gives 70.
// Outside these ranges the result is 100, which changes nothing.
int CColorAdjustTip::DefaultValue(int preset, int anchor) {
    static const int table[3][3] = {{120, 140, 140}, {100, 70, 130}, {100, 20, 120}};  // b, s, c per preset
    if (anchor < 7 || anchor > 9) return 100;
    if (preset < 1 || preset > 3) return 100;
    return table[preset - 1][anchor - 7];
}

void CColorAdjustTip::RestoreDefault(int anchor) {
    const unsigned id = anchor == 7 ? COLOR_ADJUST_BRIGHTNESS : anchor == 8 ? COLOR_ADJUST_SATURATION : COLOR_ADJUST_CONTRAST;
    const int v = DefaultValue(m_preset, anchor);
    // After a refusal StoreValue has already gone back to the stored values, so applying v then
    // would show a value the settings do not hold.
    if (StoreValue(id, v)) SetValue(id, v);
}

bool CColorAdjustTip::StoreValue(unsigned id, int v) {
    const EffectValue which = id == COLOR_ADJUST_BRIGHTNESS   ? EffectValue::Brightness
                              : id == COLOR_ADJUST_SATURATION ? EffectValue::Saturation
                                                              : EffectValue::Contrast;
    const SettingWrite w = GetSettings().WriteEffectValue(m_preset, which, v);
    if (w) return true;
    // Not stored: the sliders show the stored preset, and the teacher is told once per opening.
    ShowStoredPreset();
    if (!m_toldRefusal) {
        // Set before the box opens, so that further refused moves do not open another.
        m_toldRefusal = true;
        ShowSkinError(window(), m_loader, w.Error().Text());
    }
    return false;
}

void CColorAdjustTip::ShowStoredPreset() {
    const SettingRead<EffectPreset> p = GetSettings().ReadEffectPreset(m_preset);
    if (!p) return;
    SetBrightness(p->brightness);
    SetSaturation(p->saturation);
    SetContrast(p->contrast);
}

platform::LRESULT_T CColorAdjustTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                     platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY) return 0;
    const auto* h = &platform::NotifyRecordOf(lParam);
    const unsigned from = platform::ControlId(h->hwndFrom);
    if (from == COLOR_ADJUST_TOOLBAR && h->code >= 7 && h->code <= 9) {
        RestoreDefault(h->code);
    } else if (Slider(from) && h->code == ZBPN_THUMBTRACK) {
        const int v = platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam).value;
        // The preset row keeps the slider's position; a preset of -1 matches no row.
        if (StoreValue(from, v)) SetValue(from, v);
    }
    (void)wParam;
    return 0;
}

void CColorAdjustTip::resizeEvent(QResizeEvent*) {
    // The sliders are created before the tool bar, so a tool bar means that all three pointers are
    // set.
    if (!m_toolBar || rect().isEmpty()) return;
    const int w = width() - 130;
    m_sliders[0]->setGeometry(80, 20, w, 14);
    m_sliders[1]->setGeometry(80, 54, w, 14);
    m_sliders[2]->setGeometry(80, 88, w, 14);
    m_toolBar->setGeometry(10, 10, 70, 122);
}

bool CColorAdjustTip::DrawBackground(QPainter& dc) {
    dc.fillRect(rect(), QColor(0x22, 0x22, 0x22));
    DrawRectFrame(&dc, 0xE9A100, 1, 0, 0, width(), height());
    QFont bold = font();
    const QString face = GetSkinString(QStringLiteral("font_default"));
    if (!face.isEmpty()) bold.setFamily(face);
    bold.setPixelSize(14);
    bold.setBold(true);
    dc.setFont(bold);
    dc.setPen(Qt::white);
    const int values[3] = {m_brightness, m_saturation, m_contrast};
    // Bands 54 high and 34 apart centre the numbers at 27, 61 and 95, level with the sliders,
    // which start at 20, 54 and 88 and are 14 high.
    for (int i = 0; i < 3; ++i)
        dc.drawText(QRect(width() - 52, i * 34, 50, 54), Qt::AlignCenter, QString::number(values[i] - 100));
    return true;
}
