#pragma once
// What the file and camera decoders share: each opening opens the input and its codecs and
// starts the decoder thread(s); the threads can be ended and started again over the open input.
#include <atomic>

#include "IDecoder.h"

class CCodecDecoder : public IDecoder {
public:
    int EndThreads() override;
    int RestartThreads() override;

protected:
    int Start() override;
    void Stop() override;

    // Opens the input and the codecs.
    virtual int OpenStream() = 0;
    // Counts the threads in m_running and starts them.
    virtual int StartDecoderThread() = 0;
    virtual void JoinThreads() = 0;
    virtual void FreeContexts() = 0;
    virtual bool IsInputOpen() const = 0;

    // For the decoder threads: the end, unless EndThreads ended them.
    void TellEnd() {
        if (!m_quietEnd) NotifyEnded();
    }
    // True while a thread runs or nothing is open: the contexts are not free to touch.
    bool ContextsBusy() const { return !IsInputOpen() || m_running > 0; }

    std::atomic<int> m_running{0};  // decoder threads not yet finished

private:
    int Launch();

    std::atomic<bool> m_quietEnd{false};
};
