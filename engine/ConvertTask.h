#pragma once
// The converter behind task type 2: renders a source list into a new file through a
// player of its own in frame-output mode, whose frames go to an encoder.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "ClipCtrl.h"
#include "MediaEncode.h"
#include "Tarquo.h"

class CClipItem;

class CConvertTask {
public:
    CConvertTask();
    ~CConvertTask();
    CConvertTask(const CConvertTask&) = delete;
    CConvertTask& operator=(const CConvertTask&) = delete;

    // The handle the callbacks name as their instance.
    void SetInstance(TarquoInstance h) { m_instance = h; }
    // Null only when creating the player failed.
    CClipCtrl* GetPlayer() const { return m_player.get(); }

    // Renders the whole list (file null) or one clip; returns once the player runs.
    int Run(CClipItem* file);
    // Stops the player, then finishes the file.
    int Stop();
    int Pause(bool pause);
    // After a stop or the end of a run: how long the file written lasts (ms), its sound ending
    // with its pictures. False while it runs and before any run.
    bool KeptMs(int* ms) const;

    // Taken at the next run. A null path empties it.
    void SetOutputFile(const char* path) { m_path = path ? path : ""; }
    void SetOutputType(int type) { m_outputType = type; }
    void SetVideoFileParam(const VideoFileParam& param) { m_param = param; }

    void SetSizeChgCallBack(SizeChgCallBack fn, void* user);
    void SetPlayEndCallBack(PlayEndCallBack fn, void* user);
    void SetMarkingCallBack(MarkingCallBack fn, void* user);
    void SetFileRefCallBack(FileRefCallBack fn, void* user);

private:
    int Start(CClipItem* file);
    // Stops the player and closes and frees the encoder.
    void Finish();

    static void OnSizeChg(TarquoInstance, void* user);
    static void OnPlayEnd(TarquoInstance, int result, void* user, void* extra);
    static void OnMarking(TarquoInstance, int pixelFormat, uint8_t* data, int len, int width, int height, int ptsMs,
                          void* user);
    static void OnFileRef(TarquoInstance, TarquoFile file, int durationMs, int frameCount, int done, void* user);
    static int EncodeFrame(const MediaFrameInfo* info, uint8_t* data, int len, int padSilence, void* user);
    static bool EncodePicture(const MediaFrameInfo* info, const AVFrame* frame, int* result, void* user);
    // After each write: notes how far the file reaches and holds the thread while paused.
    void AfterWrite(const MediaFrameInfo* info, int rc);

    TarquoInstance m_instance = nullptr;

    // The caller registers while engine threads call: each pair is read under the lock.
    std::mutex m_cbLock;
    SizeChgCallBack m_sizeCb = nullptr;
    void* m_sizeUser = nullptr;
    PlayEndCallBack m_endCb = nullptr;
    void* m_endUser = nullptr;
    MarkingCallBack m_markCb = nullptr;
    void* m_markUser = nullptr;
    FileRefCallBack m_refCb = nullptr;
    void* m_refUser = nullptr;

    std::string m_path;
    int m_outputType = TARQUO_OUTPUT_AVI;
    VideoFileParam m_param;

    // Made by a run, finished by the play end, freed by stop. Engine threads reach it only
    // while the player runs, and the player is stopped before it goes.
    std::unique_ptr<CMediaEncode> m_encoder;
    // The end of the latest frame written (ms of the list), against which the end is checked.
    std::atomic<int> m_writtenEndMs{0};
    // The finished file's length, -1 until the file of the run is finished.
    std::atomic<int> m_keptMs{-1};

    // Holds the decoding thread after each encoded frame while set.
    std::mutex m_pauseLock;
    std::condition_variable m_pauseCv;
    std::atomic<bool> m_paused{false};

    // Declared last: its threads end before the state above goes.
    std::unique_ptr<CClipCtrl> m_player;
};
