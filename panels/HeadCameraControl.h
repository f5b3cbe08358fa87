#pragma once
// What the video popup steers of the head camera: its window (shown or hidden over the centre
// window), the camera in it and its picture values. The head-camera window provides it.
#include <QString>

class IHeadCameraControl {
public:
    virtual ~IHeadCameraControl() = default;
    virtual void ShowHeadCamera(bool show) = 0;
    virtual bool OpenCamera(const QString& deviceName) = 0;
    virtual bool CloseCamera() = 0;
    // Full view over the centre window, or back to the window's remembered place.
    virtual void Reposition(bool fullView) = 0;
    virtual void Rotate90() = 0;
    // Picture values -100..100; ApplyPictureSettings hands the three to an open camera.
    virtual void SetBrightness(int value) = 0;
    virtual void SetContrast(int value) = 0;
    virtual void SetSaturation(int value) = 0;
    virtual void ApplyPictureSettings() = 0;
};
