#pragma once
// The blocks of the timeline editor: a kept piece of a video or audio file, a still picture, a
// subtitle text or a transition. A material belongs to one holder at a time: the layer track
// that keys it by its start, or the history record that keeps it while it is off the timeline.
#include <QString>

#include <map>
#include <memory>
#include <vector>

#include "FontCache.h"
#include "ZBSkinRecords.h"

class QPainter;
class ZBSkinLoader;

enum MaterialType {
    MATERIAL_VIDEO = 0,
    MATERIAL_AUDIO = 1,
    MATERIAL_PICTURE = 2,
    MATERIAL_TEXT = 3,
    MATERIAL_MOSAIC = 4,
    MATERIAL_FADE = 5,
};

class CMaterial {
public:
    explicit CMaterial(int type, int duration = 0) : m_nType(type), m_nDuration(duration) {}
    virtual ~CMaterial() = default;

    virtual std::unique_ptr<CMaterial> Clone() const;
    virtual bool IsEqual(const CMaterial* other) const;
    virtual QString GetName() const { return QString(); }
    // Paints the block and remembers it as m_rcTimeline. loader: the skin (null: no images).
    void DrawOnTimeline(QPainter& dc, const RECT& block, bool selected, const ZBSkinLoader* loader);
    // Takes the state of `from`, a material of the same class (undo and redo).
    virtual void Restore(const CMaterial& from);

    int End() const { return m_nStart + m_nDuration; }
    bool IsAV() const { return m_nType == MATERIAL_VIDEO || m_nType == MATERIAL_AUDIO; }
    bool IsTransition() const { return m_nType == MATERIAL_MOSAIC || m_nType == MATERIAL_FADE; }

    int m_nType;
    int m_nStart = -1;  // -1 while not placed
    int m_nDuration = 0;
    RECT m_rcTimeline;
    int m_nWidth = 0;
    int m_nHeight = 0;

protected:
    void CopyBase(const CMaterial& from);
};

class CAVMaterial : public CMaterial {
public:
    CAVMaterial(int type, const QString& path, int duration);

    std::unique_ptr<CMaterial> Clone() const override;
    bool IsEqual(const CMaterial* other) const override;
    QString GetName() const override;
    void Restore(const CMaterial& from) override;

    void RecalcDuration();
    void TrimFront(int ms);
    void TrimBack(int ms);

    QString m_strPath;
    int m_nSourceDuration = 0;
    std::map<int, int> m_segments;  // source start -> length, ms
};

class CVideoMaterial : public CAVMaterial {
public:
    CVideoMaterial(const QString& path, int duration) : CAVMaterial(MATERIAL_VIDEO, path, duration) {}
};

class CAudioMaterial : public CAVMaterial {
public:
    CAudioMaterial(const QString& path, int duration) : CAVMaterial(MATERIAL_AUDIO, path, duration) {}
};

class CPicMaterial : public CMaterial {
public:
    static constexpr int kDefaultDuration = 5000;
    explicit CPicMaterial(const QString& path) : CMaterial(MATERIAL_PICTURE, kDefaultDuration), m_strPath(path) {}

    std::unique_ptr<CMaterial> Clone() const override;
    bool IsEqual(const CMaterial* other) const override;
    QString GetName() const override;
    void Restore(const CMaterial& from) override;

    QString m_strPath;
};

// What the subtitle dialog edits.
struct SUBTITLE_VALUES {
    QString text;  // lines separated by CR LF
    CFontDesc font;
    COLORREF color = 0;
    float relX = 0.5f;
    float relY = 1.0f;
    int textWidth = 0;
    int textHeight = 0;
};

class CTextMaterial : public CMaterial {
public:
    static constexpr int kDefaultDuration = 5000;
    explicit CTextMaterial(const SUBTITLE_VALUES& values);

    std::unique_ptr<CMaterial> Clone() const override;
    bool IsEqual(const CMaterial* other) const override;
    QString GetName() const override { return m_strText; }
    void Restore(const CMaterial& from) override;

    SUBTITLE_VALUES Values() const;
    void SetValues(const SUBTITLE_VALUES& values);

    QString m_strText;
    CFontDesc m_logFont;
    COLORREF m_crColor = 0;
    float m_fRelX = 0.5f;
    float m_fRelY = 1.0f;
    int m_nTextWidth = 0;
    int m_nTextHeight = 0;
};

// One mosaic block of one step table.
struct Square {
    int x = 0;
    int y = 0;  // top-down frame pixels
    bool visible = false;
};

// A transition: a mosaic that uncovers the picture block by block, or a fade in from black.
class CZhuanChangMaterial : public CMaterial {
public:
    static constexpr int kDefaultDuration = 2000;
    static constexpr int kBlockSize = 32;  // px of a mosaic block
    CZhuanChangMaterial(int type, const QString& clipPath)
        : CMaterial(type, kDefaultDuration), m_strName(clipPath) {}

    std::unique_ptr<CMaterial> Clone() const override;
    bool IsEqual(const CMaterial* other) const override;
    QString GetName() const override;
    void Restore(const CMaterial& from) override;

    // Step tables for a frame size; true when usable tables exist. The block order comes from
    // `seed` so that preview and export uncover the same blocks.
    bool BuildMosaic(int width, int height, unsigned seed = 1);
    void ResetMosaic();

    QString m_strName;
    std::vector<std::vector<Square>> m_steps;
    int m_nStepCount = -1;
    int m_nColumns = 0;
    int m_nRows = 0;
};
