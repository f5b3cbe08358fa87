#pragma once
// CMorlaParaTip: the strip of picture controls under the device view. Its tool codes rotate,
// mirror, fit, size, move and zoom the main camera picture; its slider maps 0..100 onto the
// zoom with 50 at 1.0. The move buttons share their step counters with the main frame's keys.
#include <QString>
#include <QWidget>

#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class CCameraPicture;
class ZBProgressBar;
class ZBSkinLoader;
class ZBToolBar;

// Slider position of a zoom (0..100, truncated) and zoom of a position (not clamped).
int ZoomToSliderPos(float zoom);
float SliderPosToZoom(int pos);

class CMorlaParaTip : public platform::WindowMessageTarget<QWidget> {
public:
    enum : int {
        kToolBarId = 10001,
        kSliderId = 10002,
        kTurn = 7, kTurnLeft, kTurnRight, kScreen, kSourceSize, kMirror, kUp, kDown, kLeft, kRight, kMin, kMax,
        kZoomLabel = 19,
    };
    enum : unsigned { TIMER_MOVE = 3, TIMER_FREE_ROTATE = 4 };
    // Steps of 10 pixels; the counters stay within -200..200 and -120..120.
    static constexpr int kPanLimitX = 200, kPanLimitY = 120, kPanStep = 10;

    // The tool bar and the slider come from `loader`, the application's skin by default;
    // without a skin the strip stays empty.
    explicit CMorlaParaTip(QWidget* parent, ZBSkinLoader* loader = nullptr);
    // False when the skin is there but the tool bar or the slider cannot be made.
    bool Create(const QRect& rect, QWidget* parent, int id);

    void SetPicture(CCameraPicture* picture) { m_picture = picture; }
    // The main frame's pan step counters (the tip's own when never set).
    void SetPanCounters(int* x, int* y) { m_panX = x, m_panY = y; }
    int PanX() const { return *m_panX; }
    int PanY() const { return *m_panY; }

    void ShowZoom(float zoom);
    int SliderPos() const { return m_sliderPos; }
    QString ZoomText() const { return m_zoomText; }

    // A click on the tool with this code.
    void OnToolNotify(int code);
    // A click or thumb drag on the slider.
    void OnSliderNotify(int pos);
    // Press and release over a tool: the move tools and free rotation repeat while held.
    void OnToolPress(int code, bool rightButton);
    void OnToolRelease(bool rightButton);
    void OnTimer(unsigned id);
    bool IsTimerRunning(unsigned id) const { return m_timers.IsRunning(id); }

    ZBToolBar* ToolBar() const { return m_toolBar; }
    ZBProgressBar* Slider() const { return m_slider; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    // Presses and releases on the tool bar start and end the held tools.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool Showing() const;
    void Step(int code);
    void SetSliderPos(int pos);

    ZBSkinLoader* m_loader;
    ZBToolBar* m_toolBar = nullptr;
    ZBProgressBar* m_slider = nullptr;
    CCameraPicture* m_picture = nullptr;
    int m_ownPanX = 0, m_ownPanY = 0;
    int* m_panX = &m_ownPanX;
    int* m_panY = &m_ownPanY;
    int m_sliderPos = 50;
    QString m_zoomText = QStringLiteral("100%");
    bool m_bMoveRight = false, m_bMoveLeft = false, m_bMoveUp = false, m_bMoveDown = false;
    bool m_bRotateLeft = false, m_bRotateRight = false;
    platform::WindowTimerSet m_timers;
};
