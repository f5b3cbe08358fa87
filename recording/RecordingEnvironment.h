#pragma once
// The recording environment: while a recording runs, the screen saver is suspended and the
// display is kept on; the restore undoes exactly what the prepare took.
#include <memory>
#include <string>

// What the environment can change on this desktop.
class IEnvironmentBackend {
public:
    virtual ~IEnvironmentBackend() = default;
    // Whether the screen saver would blank the screen at all.
    virtual bool ScreenSaverActive() = 0;
    virtual bool SuspendScreenSaver(bool suspend) = 0;
    virtual bool DpmsEnabled() = 0;
    virtual bool SetDpms(bool enabled) = 0;
    // An idle and sleep inhibitor: an open descriptor (closing it, or the process ending,
    // lifts it), or -1 where there is none to take.
    virtual int TakeInhibitor() = 0;
    virtual void ReleaseInhibitor(int fd) = 0;
};

class IRecordingEnvironment {
public:
    virtual ~IRecordingEnvironment() = default;
    virtual void Prepare() = 0;
    virtual void Restore() = 0;
};

class CRecordingEnvironment : public IRecordingEnvironment {
public:
    // What a prepare switched off that outlives the program (DPMS) is written to `markerPath`
    // until the restore; a marker left by a program that ended without restoring is undone here.
    explicit CRecordingEnvironment(std::unique_ptr<IEnvironmentBackend> backend,
                                   std::string markerPath = DefaultMarkerPath());
    // The second prepare and a restore without a prepare change nothing.
    void Prepare() override;
    void Restore() override;

    static std::string DefaultMarkerPath();

private:
    void WriteMarker() const;
    void RemoveMarker() const;

    std::unique_ptr<IEnvironmentBackend> m_backend;
    std::string m_markerPath;
    bool m_bPrepared = false;
    bool m_bSaverSuspended = false;
    bool m_bDpmsDisabled = false;
    int m_inhibitor = -1;
};

// The X server's screen saver and DPMS, and logind where a system bus exists.
std::unique_ptr<IEnvironmentBackend> MakeX11EnvironmentBackend();
