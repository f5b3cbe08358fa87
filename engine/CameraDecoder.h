#pragma once
// The live picture of a camera ("Camera:<name>[:WxH]"): a V4L2 device opened through FFmpeg's
// "video4linux2" input with the requested size, or a simulated camera opened through "lavfi".
// Pictures carry no time stamps (0, duration 0); the consumer shows each as it comes. A
// simulated camera is read at its graph's frame rate, as a real one delivers.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "CodecDecoder.h"
#include "CvtVideoFmt.h"
#include "FfmpegPtr.h"

class CCameraDecoder : public CCodecDecoder {
public:
    CCameraDecoder() = default;
    ~CCameraDecoder() override;

    // Opens the camera the stream's kept text names ("video=<name>[:WxH]"). 0, 1, 5 or 23.
    static int OpenInputFmtCxt(CMediaStream* stream, InputFormatPtr& input);

    // A live picture has no position.
    int Seek(int) override { return TARQUO_OK; }
    int ReopenCodec() override;

protected:
    int OpenStream() override;
    int StartDecoderThread() override;
    void JoinThreads() override;
    void FreeContexts() override;
    bool IsInputOpen() const override { return m_input != nullptr; }

private:
    void Run();
    void HandlePicture(AVFrame* frame);
    int OpenCodec();
    // Waits until the packet is due at its stream's rate; false when the decoder stops first.
    bool WaitUntilDue(const AVPacket& pkt);
    // Logs the picture size when it differs from the last one logged.
    void NoteSize(int width, int height);

    InputFormatPtr m_input;
    AVCodecContextPtr m_videoDec;
    AVFramePtr m_frame;
    int m_videoIdx = -1;
    CCvtVideoFmt m_cvt;  // decoded pictures to the engine's planar 4:2:0
    int m_frameNo = 0;
    int m_loggedW = 0, m_loggedH = 0;
    bool m_paced = false;  // a lavfi graph, which makes its pictures as fast as they are read
    std::int64_t m_paceFirstPts = 0;
    std::chrono::steady_clock::time_point m_paceStart;
    std::thread m_thread;
};

// Factory row of cameras.
int ProbeCameraMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
IDecoder* CreateCameraDecoder();
