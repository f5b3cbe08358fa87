#pragma once
// CHeadTailSource: the sources of a title/tail export: title picture, video, tail picture and a
// silent track. Still pictures have no sound of their own, so the silent track is laid under the
// title from time 0; the file's sound then starts with its picture. The dialog fills it on the UI
// thread; the export runner's worker adds it to its engine instance while the dialog waits for the
// runner.
#include <QString>

#include <memory>

#include "Tarquo.h"

struct HEAD_TAIL_ITEM {
    enum Kind { VIDEO = 2, PICTURE = 3, AUDIO = 4 };
    enum Flag { FLAG_HEAD = 0, FLAG_TAIL = 2, FLAG_AUDIO = 3 };
    int kind = VIDEO;
    QString path;
    int duration = 0;  // ms
    int width = 0;
    int height = 0;
    int flag = FLAG_HEAD;
};

class CHeadTailSource {
public:
    // AddSource's result when no instance is being filled.
    static constexpr int kNoInstance = 6;

    void Clear();
    // Adds the items to the instance in order; the first error, naming its source.
    int AddAll(TarquoInstance instance, QString* failedSource);
    // One source on the instance being filled: its range, and the user value when there is one.
    // A step after the add that fails removes the clip again. The first error, 0 on success.
    int AddSource(const QString& source, bool background, int endMs, int timelineMs, void* userValue);

    std::unique_ptr<HEAD_TAIL_ITEM> title, video, tail, audio;

private:
    int AddPicture(const HEAD_TAIL_ITEM& item);

    TarquoInstance m_instance = nullptr;
    int m_total = 0;
};

// The silent track beside the program that a title/tail export lays under its title.
QString SilentTrackPath();

// The video's size and length from a short-lived player; false when it has no size.
bool GetVideoInfo(const QString& path, int* width, int* height, int* durationMs);
