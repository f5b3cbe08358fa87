/* Tarquo: the media engine's C interface.
 *
 * Every export returns an int result (TarquoError) and never throws. Work happens on
 * instances made by Tarquo_GetNewInstance; buffers the engine hands out belong to the
 * caller and are released with Tarquo_FreeBuf. Callbacks run on engine threads and must
 * not call instance exports (Tarquo_Stop waits for those threads under the table lock).
 */
#ifndef TARQUO_H
#define TARQUO_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARQUO_API __attribute__((visibility("default")))

/* Opaque handles. Instance handles are ids that are never reused within a process. */
typedef struct TarquoInstanceTag* TarquoInstance;
typedef struct TarquoFileTag* TarquoFile;
typedef struct TarquoSoundCheckTag* TarquoSoundCheck;

/* A play window: the handle of a video target registered with the platform layer. */
typedef uintptr_t TarquoWindow;

/* 0x00BBGGRR; TARQUO_NO_COLOR switches a highlight off. */
typedef uint32_t TarquoColorRef;
#define TARQUO_NO_COLOR 0x1000000u

/* The drawing surface handed to a DrawCallBack: BGRA32, top-down, may be painted in place. */
typedef struct TarquoCanvas {
    uint8_t* bits;
    int width;
    int height;
    int stride;
} TarquoCanvas;

typedef enum TarquoTaskType {
    TARQUO_TASK_PLAY = 0,
    TARQUO_TASK_SCRNCAP = 1,
    TARQUO_TASK_CONVERT = 2
} TarquoTaskType;

typedef enum TarquoError {
    TARQUO_OK = 0,
    TARQUO_FAIL = -1,
    TARQUO_ERR_NOMEM = 1,
    TARQUO_ERR_PARAM = 2,
    TARQUO_ERR_NOT_FOUND = 3,
    TARQUO_ERR_NOT_READY = 4,
    TARQUO_ERR_NO_OBJECT = 5,
    TARQUO_ERR_UNSUPPORTED = 7,
    TARQUO_ERR_THREAD = 8,
    TARQUO_ERR_NO_FRAME = 9,
    TARQUO_ERR_DISK_FULL = 10,
    TARQUO_ERR_OPEN_FILE = 11,
    TARQUO_ERR_WRITE = 12,
    TARQUO_ERR_WAVE_OPEN = 14,
    TARQUO_ERR_WAVE_START = 15,
    TARQUO_ERR_SCREEN = 16,
    TARQUO_ERR_NO_ENCODER = 18,
    TARQUO_ERR_MEDIA = 19,
    TARQUO_ERR_CODEC_OPEN = 20,
    TARQUO_ERR_ENCODE = 21,
    TARQUO_ERR_DECODE = 22,
    TARQUO_ERR_CAMERA_OPEN = 23,
    TARQUO_ERR_DENOISE = 24
} TarquoError;

/* Pixel-format numbers of MediaFrameInfo: an interface of their own, mapped to FFmpeg's
 * values inside the engine. Planar 4:2:0 holds V before U; packed RGB is bottom-up. */
enum {
    TARQUO_PIX_YUV420P = 0,
    TARQUO_PIX_RGB24 = 2,
    TARQUO_PIX_YUVJ420P = 12,
    TARQUO_PIX_BGRA = 30,
    TARQUO_PIX_RGB555 = 46,
    TARQUO_SOUND_MARK = 337
};

/* Video parameters of a recording or export, read during Tarquo_SetVideoFileParam only.
 * 60 bytes; each bool is followed by three pad bytes. */
typedef struct VideoFileParam {
#ifdef __cplusplus
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;  /* an empty rectangle means the whole desktop */
    int32_t height = 0;
    bool showCursor = false;
    TarquoColorRef cursorColor = 0x00FF00;
    TarquoColorRef leftClickColor = 0xFF0000;
    TarquoColorRef rightClickColor = 0x0000FF;
    int32_t micVolume = -1;  /* percent; negative: the engine's choice */
    int32_t frameRate = 0;
    int32_t outWidth = 0;
    int32_t outHeight = 0;
    int32_t bitRateHint = 0;  /* > 0 selects the second bit-rate ladder */
    bool recordAudio = true;
    int32_t micDevice = -1;  /* -1 default microphone, -2 none */
#else
    int32_t x, y, width, height;
    bool showCursor;
    TarquoColorRef cursorColor, leftClickColor, rightClickColor;
    int32_t micVolume, frameRate, outWidth, outHeight, bitRateHint;
    bool recordAudio;
    int32_t micDevice;
#endif
} VideoFileParam;

#ifdef __cplusplus
static_assert(sizeof(VideoFileParam) == 60, "VideoFileParam keeps its 60-byte layout");
static_assert(offsetof(VideoFileParam, cursorColor) == 20 && offsetof(VideoFileParam, recordAudio) == 52 &&
                  offsetof(VideoFileParam, micDevice) == 56,
              "each bool is followed by three pad bytes");
#endif

/* One frame or sound block. For sound: pixFmt 337, then pts, duration, sample format,
 * channels, bits per sample, sample rate. */
typedef struct MediaFrameInfo {
    int32_t pixFmt;
    int32_t ptsMs;
    int32_t durationMs;
    int32_t frameNo;    /* sound: FFmpeg sample format */
    int32_t width;      /* sound: channels */
    int32_t height;     /* sound: bits per sample */
    int32_t reserved;   /* sound: sample rate in Hz */
} MediaFrameInfo;

typedef void (*SizeChgCallBack)(TarquoInstance inst, void* user);
typedef void (*PlayEndCallBack)(TarquoInstance inst, int result, void* user, void* extra);
typedef void (*MarkingCallBack)(TarquoInstance inst, int pixelFormat, uint8_t* data, int len, int width, int height,
                                int ptsMs, void* user);
typedef void (*FileRefCallBack)(TarquoInstance inst, TarquoFile file, int durationMs, int frameCount, int done,
                                void* user);
typedef void (*DataCallBack)(TarquoInstance inst, const uint8_t* data, int size, void* user);
typedef void (*DrawCallBack)(TarquoInstance inst, TarquoCanvas* canvas, int curTimeMs, void* user);
typedef void (*CheckSoundCallBack)(TarquoSoundCheck ctx, const uint8_t* pcm, int len, void* user);
/* A recording's microphone sound went missing (toMs -1: not back yet) or came back (toMs the
 * time it is there again): times in ms of the recording's file. Runs on an engine thread. */
typedef void (*SoundGapCallBack)(TarquoInstance inst, int fromMs, int toMs, void* user);

/* Library and instances */
TARQUO_API int Tarquo_InitLib(void);
TARQUO_API int Tarquo_FiniLib(void);
TARQUO_API int Tarquo_GetNewInstance(int taskType, TarquoInstance* out);
TARQUO_API int Tarquo_FreeInstance(TarquoInstance inst);
TARQUO_API int Tarquo_FreeAllInstance(void);
TARQUO_API void Tarquo_FreeBuf(void* buf);

/* Output settings of recorders (type 1) and converters (type 2). outputType: 0 AVI, 1 MP4,
 * 2 MP4 with a lower bit rate, 3 MP4 with a higher one. */
TARQUO_API int Tarquo_SetOutputFile(TarquoInstance inst, const char* path);
TARQUO_API int Tarquo_SetOutputType(TarquoInstance inst, int outputType);
TARQUO_API int Tarquo_SetVideoFileParam(TarquoInstance inst, const VideoFileParam* param);
/* Microphone effect of a recorder's next run: 0 none, 1 noise suppression, 2 and 3 voice changes. */
TARQUO_API int Tarquo_SetAudioEffect(TarquoInstance inst, int effect);
TARQUO_API int Tarquo_RegisterDataCallBack(TarquoInstance inst, DataCallBack fn, void* user);
/* A recorder whose microphone's stream fails (the sound server went away) goes on recording,
 * silence in place of the sound, and takes the sound again as soon as the server is back:
 * fn hears where the sound stopped and where it came back. A gap still open at the stop
 * reaches the file's end. A server that does not answer at the start is a gap from 0; sound
 * lost while paused and back by the resume is none, and one still away at the resume is
 * missing from the resume on. */
TARQUO_API int Tarquo_RegisterSoundGapCallBack(TarquoInstance inst, SoundGapCallBack fn, void* user);
/* A recording file left fragmented by a recorder that never stopped (the process died): its
 * torn last fragment is cut off and its index moved to the front, as a stop does. 0 also when
 * the file needs nothing; 11 when it cannot be read, 10 or 12 when it cannot be rewritten; 4,
 * with the file as it was, while another repair (of this process or another) owns it or took
 * it over. */
TARQUO_API int Tarquo_FinishRecordedFile(const char* path);
/* Asked between the packets of a repair; not 0 ends it. */
typedef int (*RepairStopCallBack)(void* user);
/* Tarquo_FinishRecordedFile that ends, with 4 and the file as it was, once stopped says so. */
TARQUO_API int Tarquo_FinishRecordedFileUntil(const char* path, RepairStopCallBack stopped, void* user);
/* Removes what repairs of this host that died left in the folder (their temporary files and
 * claims), also where the recording was renamed or deleted since. */
TARQUO_API int Tarquo_RemoveRepairLeftovers(const char* folder);

/* Players (task type 0). A play window is a video target handle; a null file handle means
 * the whole list. Clip-list exports also reach a converter's inner player. */
typedef enum TarquoVideoEffect {
    TARQUO_VFX_NONE = 0,
    TARQUO_VFX_SMOOTH = 1,
    TARQUO_VFX_SEPIA = 2,
    TARQUO_VFX_GLOW = 3
} TarquoVideoEffect;
/* Bits of Tarquo_GetCaps. */
enum { TARQUO_CAP_SEEKABLE = 1, TARQUO_CAP_VIDEO = 2, TARQUO_CAP_LOCAL_FILE = 4, TARQUO_CAP_AUDIO = 8 };
/* Speed indexes 1 (slowest, 1/16) to 9 (fastest, 16x); 5 is the normal rate. */
enum { TARQUO_SPEED_NORMAL = 5 };

TARQUO_API int Tarquo_SetPlayWnd(TarquoInstance inst, TarquoWindow window);
TARQUO_API int Tarquo_SetDrawViewUseGdi(TarquoInstance inst, bool useGdi);
TARQUO_API int Tarquo_RegisterDrawCallBack(TarquoInstance inst, DrawCallBack fn, void* user);

TARQUO_API int Tarquo_AddVideoFile(TarquoInstance inst, const char* source, TarquoFile* out, bool syncIndex,
                                   bool background, bool withAudio);
TARQUO_API int Tarquo_RemoveVideoFile(TarquoInstance inst, TarquoFile file);
TARQUO_API int Tarquo_RemoveAllVideoFile(TarquoInstance inst);
TARQUO_API int Tarquo_GetFileCount(TarquoInstance inst, int* count);
TARQUO_API int Tarquo_GetVideoFileTime(TarquoInstance inst, TarquoFile file, int* ms);
TARQUO_API int Tarquo_SetVideoFileRange(TarquoInstance inst, TarquoFile file, int startMs, int endMs, int timelineMs);
TARQUO_API int Tarquo_GetVideoFileResolution(TarquoInstance inst, TarquoFile file, int* width, int* height);
TARQUO_API int Tarquo_GetVideoFileFirstFrame(TarquoInstance inst, TarquoFile file, MediaFrameInfo* info,
                                             uint8_t** picture, int* len);
TARQUO_API int Tarquo_EnableFileAudio(TarquoInstance inst, TarquoFile file, bool enable);
TARQUO_API int Tarquo_GetCaps(TarquoInstance inst, int* caps, TarquoFile file);
TARQUO_API int Tarquo_GetVideoFileByTime(TarquoInstance inst, int timeMs, TarquoFile* out);
TARQUO_API int Tarquo_GetVideoFileVideoFileNameByTime(TarquoInstance inst, int timeMs, char* buf, int bufSize);
TARQUO_API int Tarquo_SetVideoFileUsrParam(TarquoInstance inst, TarquoFile file, void* value);
TARQUO_API int Tarquo_GetVideoFileUsrParam(TarquoInstance inst, TarquoFile file, void** value);
TARQUO_API int Tarquo_SetVideoFileName(TarquoInstance inst, TarquoFile file, const void* name, int len);
TARQUO_API int Tarquo_GetVideoFileName(TarquoInstance inst, TarquoFile file, const char** name, int* len);
TARQUO_API int Tarquo_EnablePlayBackgroundVoice(TarquoInstance inst, bool enable);

/* Transport. Run and Stop keep the instance table locked for their whole work. A recorder's
 * Stop returns the first error its recording met (10 disk full, 11 file or folder gone, 12
 * other write errors ...); the file then keeps what was written before the error. A recorder
 * also tells its play-end callback of that error once, from an engine thread, when it happens:
 * it stops writing at once and waits for Stop. */
TARQUO_API int Tarquo_Run(TarquoInstance inst, TarquoFile file, bool toWindow, int startMs, bool startPaused,
                          bool showFirstFrames);
TARQUO_API int Tarquo_Stop(TarquoInstance inst);
TARQUO_API int Tarquo_Pause(TarquoInstance inst, bool pause);
/* The same function as Tarquo_Pause under a second name. */
TARQUO_API int Tarquo_Camera_Pause(TarquoInstance inst, bool pause);
TARQUO_API int Tarquo_Refresh(TarquoInstance inst);
TARQUO_API int Tarquo_SetSpeed(TarquoInstance inst, int speed);
TARQUO_API int Tarquo_SeekTime(TarquoInstance inst, int ms);
TARQUO_API int Tarquo_GetTimes(TarquoInstance inst, int* totalMs);
TARQUO_API int Tarquo_GetCurTime(TarquoInstance inst, int* curMs);

/* Volume 0..100 scales the played sound (0 is silence). */
TARQUO_API int Tarquo_SetVolume(TarquoInstance inst, int volume);
TARQUO_API int Tarquo_GetVolume(TarquoInstance inst, int* volume);
TARQUO_API int Tarquo_SetSilence(TarquoInstance inst, bool mute);
TARQUO_API int Tarquo_GetVideoFileSize(TarquoInstance inst, int* width, int* height, int timeMs);
TARQUO_API int Tarquo_SetRotateAngle(TarquoInstance inst, int degrees, TarquoColorRef fill);
TARQUO_API int Tarquo_SetVideoEffect(TarquoInstance inst, int effect);
TARQUO_API int Tarquo_SetDisplayRegion(TarquoInstance inst, int x, int y, int width, int height);
TARQUO_API int Tarquo_SetBrightness(TarquoInstance inst, int value);
TARQUO_API int Tarquo_SetContrast(TarquoInstance inst, int value);
TARQUO_API int Tarquo_SetSaturation(TarquoInstance inst, int value);
TARQUO_API int Tarquo_SetMirror(TarquoInstance inst, bool mirror);
TARQUO_API int Tarquo_EnableMarking(TarquoInstance inst, bool enable);

TARQUO_API int Tarquo_RegisterSizeChgCallBack(TarquoInstance inst, SizeChgCallBack fn, void* user);
TARQUO_API int Tarquo_RegisterPlayEndCallBack(TarquoInstance inst, PlayEndCallBack fn, void* user, void* extra);
TARQUO_API int Tarquo_RegisterMarkingCallBack(TarquoInstance inst, MarkingCallBack fn, void* user);
TARQUO_API int Tarquo_RegisterFileRefCallBack(TarquoInstance inst, FileRefCallBack fn, void* user);

/* timeMs < 0: a copy of the picture shown now; else the picture at that timeline time. */
TARQUO_API int Tarquo_CapPicture(TarquoInstance inst, MediaFrameInfo* info, uint8_t** picture, int* len, int timeMs);

/* Devices. Names and paths are NUL-terminated UTF-8, cut to their slots. Tarquo_GetCameras
 * fills at most 10 slots of each array; Tarquo_GetAudioDevs at most `capacity` slots, the
 * name of microphone i (the device id of the recorder and the microphone test) in slot i.
 * Both return the number of slots filled. */
#define TARQUO_NAME_LEN 256
#define TARQUO_PATH_LEN 1024
TARQUO_API int Tarquo_GetCameras(char names[][TARQUO_NAME_LEN], char paths[][TARQUO_PATH_LEN]);
TARQUO_API int Tarquo_GetAudioDevs(char names[][TARQUO_NAME_LEN], int capacity);
/* A microphone test on device devId (-1 the default microphone): fn gets each raw buffer
 * of the device's preferred format on an engine thread. A failed start gives no handle. */
TARQUO_API int Tarquo_StartCheckSound(CheckSoundCallBack fn, void* user, TarquoSoundCheck* out, int devId);
/* Stops and frees the test; a null, unknown or already stopped handle is ignored. */
TARQUO_API int Tarquo_StopCheckSound(TarquoSoundCheck check);
/* Sets every microphone's level (nothing for a negative percent); returns how many were set. */
TARQUO_API int Tarquo_SetSoundVolume(int percent);
/* The default microphone's level in percent; *percent must not be negative on entry (2). */
TARQUO_API int Tarquo_GetSoundVolume(int* percent);

/* Still pictures: kind 0 a JPEG file image, 1 a 24-bit BMP. The frame is planar 4:2:0
 * (pixel format 0) or RGB24 (2); width and height below 1 keep the frame's size. The
 * buffer is released with Tarquo_FreeBuf. */
enum { TARQUO_PIC_JPEG = 0, TARQUO_PIC_BMP = 1 };
TARQUO_API int Tarquo_CvtToPicture(const MediaFrameInfo* info, const uint8_t* src, int len, int kind, uint8_t** out,
                                   int* outLen, int width, int height);

#ifdef __cplusplus
}
#endif

#endif /* TARQUO_H */
