#pragma once
// IProgram: what the subsystems ask of the program that puts them together: its skin and message
// boxes, the view and desktop modes, the recording commands, the camera picture, the picture
// frames and the main window's workspace. The program installs itself at start (SetProgram);
// Program() is null before that and in tests that run a subsystem on its own.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "RahmenData.h"

class CRecordFinishLock;
class ICameraPictureControl;
class IDesktopPalette;
class IWorkspace;
class ZBSkinLoader;
struct CRecordingCommands;

// Message box types of ShowMessage.
enum : unsigned { MB_TOPMOST_ICONERROR = 0x40010 };

class IProgram {
public:
    virtual ~IProgram() = default;

    virtual ZBSkinLoader* SkinLoader() const = 0;
    // Skinned message boxes owned by the main window; printf-style format (a skin text) cut
    // to 1023 characters. The pressed button's id.
    __attribute__((format(printf, 3, 4))) virtual int ShowMessage(unsigned type, const char* format, ...) = 0;
    virtual void ShowError(const QString& text) = 0;

    // View modes: 1 device view, 2 whiteboard, 3 Office, 4 desktop, 5 editor page, -1 none.
    virtual void SetViewMode(int mode, bool keepCamera) = 0;
    // Switches between the main frame and the desktop palette as the main window.
    virtual void ToggleDesktopMode() = 0;
    virtual bool InDesktopMode() const = 0;
    // Applies "SYSTEM_VOLUME"; false (logged) when the system volume cannot be set.
    virtual bool ApplySystemVolumeSetting() = 0;

    // Filled by the recorder; an empty entry means there is no recorder to ask.
    virtual CRecordingCommands& RecordingCommands() = 0;
    virtual CRecordFinishLock& RecordFinishLock() = 0;

    // The main window's workspace; null while there is no main frame.
    virtual IWorkspace* Workspace() const = 0;

    // The skin's picture frames and the one drawn around the views (null for none).
    virtual const std::vector<std::unique_ptr<RAHMEN_DATA>>& Frames() const = 0;
    virtual RAHMEN_DATA* CurrentFrame() const = 0;
    virtual void SetCurrentFrame(RAHMEN_DATA* frame) = 0;

    // Set by the recording sources: the camera picture the main frame's keys steer and their
    // part of a view-mode change (null and empty to withdraw them).
    virtual void SetCameraPicture(ICameraPictureControl* picture,
                                  std::function<void(int mode, bool keepCamera)> onViewMode) = 0;
    virtual ICameraPictureControl* CameraPicture() const = 0;
    // Set by the recording sources: makes the desktop palette on the first switch to desktop mode.
    virtual void SetDesktopPaletteMaker(std::function<std::unique_ptr<IDesktopPalette>()> make) = 0;
};

// The program of this process; null when none is installed.
IProgram* Program();
void SetProgram(IProgram* program);
