#pragma once
// The live picture of a camera ("Camera:<name>[:WxH]"): a V4L2 device opened through FFmpeg's
// "video4linux2" input with the requested size, or a simulated camera opened through "lavfi".
// Pictures carry no time stamps (0, duration 0); the consumer shows each as it comes.
#include <atomic>
#include <thread>
#include <vector>

#include "FfmpegPtr.h"
#include "IDecoder.h"

class CCameraDecoder : public IDecoder {
public:
    CCameraDecoder() = default;
    ~CCameraDecoder() override;

    // Opens the camera the stream's kept text names ("video=<name>[:WxH]"). 0, 1, 5 or 23.
    static int OpenInputFmtCxt(CMediaStream* stream, InputFormatPtr& input);

protected:
    int Start() override;
    void Stop() override;
    void RequestStop() override { m_stop = true; }

private:
    int OpenStream();
    int StartDecoderThread();
    int BegainCvtPicture(int width, int height, AVPixelFormat fmt);
    void Run();
    void HandlePicture(AVFrame* frame);
    void FreeContexts();

    InputFormatPtr m_input;
    AVCodecContextPtr m_videoDec;
    AVFramePtr m_frame;
    int m_videoIdx = -1;
    SwsContextPtr m_sws;
    int m_srcW = 0, m_srcH = 0;
    AVPixelFormat m_srcFmt = AV_PIX_FMT_NONE;
    AVFramePtr m_outPic;
    std::vector<std::uint8_t> m_outBuf;
    int m_outW = 0;
    int m_outH = 0;
    int m_frameNo = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{true};
};

// Factory row of cameras.
int ProbeCameraMedia(CMediaStream* stream, MediaFileInfo* info, bool* needIndex);
IDecoder* CreateCameraDecoder();
