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

    // The next picture gets time ms: a running decoder goes on from there (an opening starts
    // at its own time).
    int Seek(int ms) override {
        m_currentMs = ms < 0 ? 0 : ms;
        return TARQUO_OK;
    }
    // Nothing is decoded.
    int ReopenCodec() override { return TARQUO_OK; }

protected:
    int Start() override;
    void Stop() override;

private:
    void Run();

    std::thread m_thread;
    std::atomic<int> m_currentMs{0};
};

// Factory row of blank sources.
int ProbeBlankMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
IDecoder* CreateBlankDecoder();
