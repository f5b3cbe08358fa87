#pragma once
// Three sliders for brightness, saturation and contrast above the button that opened them; each
// move reaches the owner at once as WM_COLOR_ADJUST, and, with a preset, its settings row.
// Hides itself once neither the cursor nor the focus is inside.
#include <cstdint>

#include "AutoHidePopup.h"

class ZBProgressBar;
class ZBSkinLoader;
class ZBToolBar;

// wParam: 10001 brightness, 10002 saturation, 10003 contrast; lParam -100..100.
constexpr std::uint32_t WM_COLOR_ADJUST = 10242;
constexpr unsigned COLOR_ADJUST_BRIGHTNESS = 10001;
constexpr unsigned COLOR_ADJUST_SATURATION = 10002;
constexpr unsigned COLOR_ADJUST_CONTRAST = 10003;
constexpr unsigned COLOR_ADJUST_TOOLBAR = 10004;

class CColorAdjustTip : public CAutoHidePopup {
public:
    explicit CColorAdjustTip(ZBSkinLoader* loader);
    ~CColorAdjustTip() override;

    // x: the button's horizontal centre, y: its top edge, on the screen.
    bool ShowAt(int x, int y, QWidget* owner);
    // -1 for none, else the preset row whose values the sliders edit.
    void SetPresetIndex(int preset);
    int Preset() const { return m_preset; }

    void SetBrightness(int value);
    void SetSaturation(int value);
    void SetContrast(int value);
    // Slider positions 0..200, 100 unchanged.
    int Brightness() const { return m_brightness; }
    int Saturation() const { return m_saturation; }
    int Contrast() const { return m_contrast; }
    // The default of a row (anchor 7, 8 or 9) for a preset.
    static int DefaultValue(int preset, int anchor);
    void RestoreDefault(int anchor);

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    bool OnCreateWindow() override;
    bool DrawBackground(QPainter& dc) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetValue(unsigned id, int value);
    // Stores one value of the preset; false (the stored preset shown, the teacher told) when
    // it could not be.
    bool StoreValue(unsigned id, int value);
    void ShowStoredPreset();
    bool m_toldRefusal = false;
    ZBProgressBar* Slider(unsigned id) const;

    ZBSkinLoader* m_loader;
    int m_brightness = 100, m_saturation = 100, m_contrast = 100;
    int m_preset = -1;
    ZBProgressBar* m_sliders[3] = {nullptr, nullptr, nullptr};  // brightness, saturation, contrast
    ZBToolBar* m_toolBar = nullptr;
};
