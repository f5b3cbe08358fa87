#pragma once
// CVolumeSliderTip: a small popup with one vertical slider 0..100 and its value, 42 x 168 above
// the button that opened it; the volume popups differ in where the value comes from and goes.
#include "AutoHidePopup.h"

class ZBProgressBar;
class ZBSkinLoader;

constexpr unsigned VOLUME_SLIDER_ID = 10001;

class CVolumeSliderTip : public CAutoHidePopup {
public:
    explicit CVolumeSliderTip(ZBSkinLoader* loader);
    ~CVolumeSliderTip() override;

    // Makes the window on first use, loads the value and shows the popup with its bottom edge
    // at y, centred on x (screen coordinates), with the focus; false when the window cannot be
    // made.
    bool ShowAt(int x, int y, QWidget* owner);
    int Value() const { return m_nValue; }
    ZBProgressBar* Slider() const { return m_slider; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    // Reads the value to show when the popup opens.
    virtual void LoadValue() = 0;
    // The thumb was dragged (code ZBPN_THUMBTRACK) or let go (ZBPN_THUMBUP) at v.
    virtual void OnSlide(int code, int v) = 0;
    // Shows v on the slider and in the number.
    void ShowValue(int v);

    bool OnCreateWindow() override;
    bool DrawBackground(QPainter& dc) override;
    void resizeEvent(QResizeEvent* e) override;

    ZBSkinLoader* m_loader;
    int m_nValue = 0;

private:
    ZBProgressBar* m_slider = nullptr;
};
