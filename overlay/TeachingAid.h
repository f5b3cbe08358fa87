#pragma once
// On-screen drawing instruments over a drawing window: ruler, the two set squares, protractor
// and compass. Each is drawn over the annotations, dragged, turned and lengthened with a knob
// and closed with a small button; the compass also sweeps arcs.
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <memory>

#include "DrawKind.h"
#include "ZBSkinRecords.h"

class CDrawWnd;
class QPainter;

class TeachingAid {
public:
    enum HitCode { HIT_NONE = 0, HIT_BODY = 1, HIT_KNOB = 2, HIT_CLOSE = 3, HIT_COMPASS_KNOB = 4 };
    static constexpr float kScale = 3.4f;  // pixels per millimetre

    // The aid's initial frame is centred in the window's client area.
    TeachingAid(int kind, CDrawWnd* owner);

    int Kind() const { return m_kind; }
    QRectF Frame() const { return QRectF(QPointF(left, top), QPointF(right, bottom)); }
    int Angle() const { return m_angle; }
    float MinLength() const { return m_minLength; }
    float MaxLength() const { return m_maxLength; }
    int SweepDirection() const { return m_sweepDirection; }
    QRect CloseRect() const { return m_closeRect; }
    QRect KnobRect() const { return m_knobRect; }
    QRect CompassKnobRect() const { return m_compassKnobRect; }

    QPointF GetPivot() const;
    RECT GetRotatedBounds() const;
    // Also sets the hand cursor on the window over the knob, the close button and the compass knob.
    int HitTest(int x, int y);
    // Changes the length when the result lies within the limits; false otherwise.
    bool SetLength(float len);
    void SetAngle(int a);

    // A drag of what the press grabbed (HitCode); the frame and angle are saved at the press.
    void BeginDrag();
    void Drag(int state, QPoint press, QPoint point);
    // The compass's arc rectangle and sweep when a sweep ended; false when there is none. Resets the sweep.
    bool EndSweep(RECT* arcRect, int* sweep);

    // Paints the aid and refreshes the rectangles its hit test uses.
    void Draw(QPainter& g);

    float left = 0, top = 0, right = 0, bottom = 0;

private:
    void DrawRuler(QPainter& g);
    void DrawSetSquare(QPainter& g);
    void DrawProtractor(QPainter& g);
    void DrawCompass(QPainter& g);
    // One millimetre scale along an edge; `vertical` runs down the left edge.
    void DrawTicks(QPainter& g, float from, float to, bool vertical, bool zeroLabel);
    bool DrawSkinImage(QPainter& g, const char* name, const QRectF& dst) const;
    QPointF SavedPivot() const;

    CDrawWnd* m_owner;
    int m_kind;
    float m_minLength = 0, m_maxLength = 0;
    QRect m_closeRect, m_knobRect, m_compassKnobRect;
    int m_angle = 0;
    float m_saved[4]{};
    int m_savedAngle = 0;
    int m_sweepDirection = 0;
};
