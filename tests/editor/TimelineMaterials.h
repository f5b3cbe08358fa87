#pragma once
// Timelines as the editor hands them to its compositor, for the editor's tests and the
// benchmarks: video clips, transitions and measured subtitles on the editor's four layers.
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ExportWatermark.h"
#include "TimelineModel.h"

namespace editortest {

// The file's sourceStart .. sourceStart + length at `start` on the timeline, shown w x h.
inline std::unique_ptr<CMaterial> Video(const std::string& path, int start, int sourceStart, int length, int w = 320,
                                        int h = 240)
{
    auto v = std::make_unique<CVideoMaterial>(QString::fromStdString(path), sourceStart + length + 1000);
    v->m_segments = {{sourceStart, length}};
    v->RecalcDuration();
    v->m_nStart = start;
    v->m_nWidth = w;
    v->m_nHeight = h;
    return v;
}

// A subtitle in bold Liberation Sans of fontPx pixels, its text box measured in that font.
inline SUBTITLE_VALUES Subtitle(const QString& text, COLORREF color, float relX = 0.5f, float relY = 1.0f,
                                int fontPx = 40)
{
    SUBTITLE_VALUES v;
    v.text = text;
    v.font = CFontDesc(QStringLiteral("Liberation Sans"), -fontPx, 700);
    v.color = color;
    v.relX = relX;
    v.relY = relY;
    const QFontMetrics fm(WatermarkTextFont(v.font, 1.0));
    const QRect box = fm.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, text);
    v.textWidth = box.width();
    v.textHeight = box.height();
    return v;
}

inline std::unique_ptr<CMaterial> Text(const QString& text, int start, int duration, COLORREF color,
                                       float relX = 0.5f, float relY = 1.0f)
{
    auto m = std::make_unique<CTextMaterial>(Subtitle(text, color, relX, relY));
    m->m_nStart = start;
    m->m_nDuration = duration;
    return m;
}

inline std::unique_ptr<CMaterial> Transition(int type, int start, int duration)
{
    auto z = std::make_unique<CZhuanChangMaterial>(type, QStringLiteral("/fx/clip.mp4"));
    z->m_nStart = start;
    z->m_nDuration = duration;
    return z;
}

// The materials on the editor's four layers (video, transition, subtitle, audio), each on its kind's.
inline CTimelineSnapshot Timeline(std::vector<std::unique_ptr<CMaterial>> materials)
{
    CTimelineSnapshot s;
    for (int type : {LAYER_VIDEO, LAYER_TRANSITION, LAYER_SUBTITLE, LAYER_AUDIO})
        s.layers.push_back(CTimelineSnapshot::Layer{type, {}});
    for (auto& m : materials) {
        const int layer = m->m_nType == MATERIAL_TEXT ? 2 : m->IsTransition() ? 1 : m->m_nType == MATERIAL_AUDIO ? 3 : 0;
        s.layers[std::size_t(layer)].materials.push_back(std::move(m));
    }
    return s;
}

}  // namespace editortest
