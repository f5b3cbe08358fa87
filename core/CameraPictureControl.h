#pragma once
// What the main frame's keys steer: the application's camera picture, provided by the
// recording sources. Pan and zoom act only while the picture shows something.
class ICameraPictureControl {
public:
    virtual ~ICameraPictureControl() = default;
    virtual void Pan(int dx, int dy) = 0;
    virtual float GetZoom() const = 0;
    virtual void SetZoom(float zoom) = 0;  // clamped by the picture
    virtual void Rotate(int deltaDegrees) = 0;
    // Set around the keyboard's zoom and rotation calls, so the picture can tell them apart.
    virtual void SetKeyboardZoom(bool on) = 0;
    virtual void SetKeyboardRotation(bool on) = 0;
};
