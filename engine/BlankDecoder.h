#pragma once
// Generated still sources ("BlankSource:duration:width:height[:bitmap[:n]]"): the probe renders
// one picture (grey, or the caller's bitmap fitted into the frame) into the description, and
// the decoder delivers it every 40 ms up to the duration.
#include <atomic>
#include <thread>

#include "IDecoder.h"

class CBlankDecoder : public IDecoder {
public:
    CBlankDecoder() = default;
    ~CBlankDecoder() override;

protected:
    int Start() override;
    void Stop() override;
    void RequestStop() override { m_stop = true; }

private:
    void Run();

    std::thread m_thread;
    std::atomic<bool> m_stop{true};
    int m_currentMs = 0;
};

// Factory row of blank sources.
int ProbeBlankMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
IDecoder* CreateBlankDecoder();
