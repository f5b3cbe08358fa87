#pragma once
// CHeadTailSource: the sources of a title/tail export (title picture, video, tail picture). The
// engine plays still pictures with silence, so no sound track is laid under them: one would make
// the sound outlast the pictures. The dialog fills it on the UI thread; the export runner's worker
// adds it to its engine instance while the dialog waits for the runner.
#include <QString>

#include <memory>

#include "Tarquo.h"

struct HEAD_TAIL_ITEM {
    enum Kind { VIDEO = 2, PICTURE = 3 };
    int kind = VIDEO;
    QString path;
    int duration = 0;  // ms
    int width = 0;
    int height = 0;
};

class CHeadTailSource {
public:
    void Clear();
    // Adds the items to the instance in order; the first error, naming its source.
    int AddAll(TarquoInstance instance, QString* failedSource);

    std::unique_ptr<HEAD_TAIL_ITEM> title, video, tail;

private:
    int AddSource(const QString& source, int endMs, int timelineMs);
    int AddPicture(const HEAD_TAIL_ITEM& item);

    TarquoInstance m_instance = nullptr;
    int m_total = 0;
};

// The video's size and length from a short-lived player; false when it has no size.
bool GetVideoInfo(const QString& path, int* width, int* height, int* durationMs);
