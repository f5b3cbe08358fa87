#pragma once
// What the application object needs of the desktop palette, provided by the recording sources:
// the floating window that stands in for the main window in desktop mode.
class QWidget;

class IDesktopPalette {
public:
    virtual ~IDesktopPalette() = default;
    // The palette's window (existing once CreatePalette succeeded).
    virtual QWidget* Window() = 0;
    virtual bool HasWindow() const = 0;
    // Loads the skin and creates the window; false when either fails.
    virtual bool CreatePalette() = 0;
    virtual void ShowPalette(bool show) = 0;
};
