/*
 * Draws, compares, copies and trims timeline blocks. Clone builds a new object and overwrites its
 * constructor defaults through CopyBase or Restore, while Restore writes a saved state into an
 * existing object and takes the subclass fields only when the dynamic_cast succeeds. Audio and
 * video blocks keep their pieces in m_segments, from which RecalcDuration derives m_nDuration
 * after each trim. A mosaic also holds step tables, which cloning, restoring and comparing leave
 * out; BuildMosaic makes them from frame size, duration and seed.
 */
#include "Material.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <numeric>
#include <random>

#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {

const char* MaterialImageName(int type)
{
    switch (type) {
    case MATERIAL_VIDEO: return "material_video";
    case MATERIAL_AUDIO: return "material_audio";
    case MATERIAL_PICTURE: return "material_pic";
    case MATERIAL_TEXT: return "material_text";
    default: return "material_zhuanchang";
    }
}

QString FilePart(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

// ---- CMaterial

bool CMaterial::IsEqual(const CMaterial* o) const
{
    // The painted rectangle counts too, so two blocks with equal times differ once DrawOnTimeline
    // has put them at different positions. A null pointer is unequal.
    return o && m_nType == o->m_nType && m_nStart == o->m_nStart && m_nDuration == o->m_nDuration &&
           m_rcTimeline == o->m_rcTimeline && m_nWidth == o->m_nWidth && m_nHeight == o->m_nHeight;
}

void CMaterial::CopyBase(const CMaterial& from)
{
    m_nType = from.m_nType;
    m_nStart = from.m_nStart;
    m_nDuration = from.m_nDuration;
    m_rcTimeline = from.m_rcTimeline;
    m_nWidth = from.m_nWidth;
    m_nHeight = from.m_nHeight;
}

std::unique_ptr<CMaterial> CMaterial::Clone() const
{
    auto m = std::make_unique<CMaterial>(m_nType);
    m->CopyBase(*this);
    return m;
}

void CMaterial::Restore(const CMaterial& from)
{
    CopyBase(from);
}

void CMaterial::DrawOnTimeline(QPainter& dc, const RECT& block, bool selected, const ZBSkinLoader* loader)
{
    RECT rc = block;
    // The block is inset by one pixel at top and bottom, and m_rcTimeline receives this inset
    // rectangle: a block from 0 to 40 is stored as 1 to 39.
    rc.top += 1;
    rc.bottom -= 1;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing);
    QColor border(180, 180, 180);
    int penWidth = 1;
    if (selected) {
        COLORREF c = 0;
        if (loader && loader->GetColor(QStringLiteral("bottom_btn_border"), &c))
            border = platform::ColorRefToQColor(c);
        penWidth = 2;
    }
    dc.setPen(QPen(border, penWidth));
    dc.setBrush(QColor(100, 100, 100));
    dc.drawRoundedRect(rc.ToQRect(), 10, 10);
    m_rcTimeline = rc;

    int textLeft = rc.left;
    std::shared_ptr<_ZB_IMAGEEX> image;
    if (loader && loader->GetImage(QString::fromLatin1(MaterialImageName(m_nType)), &image) && image &&
        image->picture) {
        const RECT& src = image->source;
        // The image is centred in a 30 px column that starts 8 px in, so a 24 px wide image lands
        // at left + 11.
        const int x = rc.left + (30 - src.Width()) / 2 + 8;
        const int y = rc.top + (rc.Height() - src.Height()) / 2;
        image->picture->Draw(dc, x, y, src.Width(), src.Height(), src.left, src.top, src.Width(), src.Height(),
                             image->minMask, image->maxMask);
        textLeft = rc.left + 48;
    }
    std::shared_ptr<QFont> font;
    if (loader && loader->GetFont(QStringLiteral("font_songti12_normal"), &font) && font)
        dc.setFont(*font);
    dc.setPen(QColor(180, 180, 180));
    const QRect textRect(textLeft, rc.top, std::max(0, rc.right - textLeft), rc.Height());
    dc.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, GetName());
    dc.restore();
}

// ---- CAVMaterial

CAVMaterial::CAVMaterial(int type, const QString& path, int duration)
    : CMaterial(type, duration), m_strPath(path), m_nSourceDuration(duration)
{
    m_segments[0] = duration;
}

std::unique_ptr<CMaterial> CAVMaterial::Clone() const
{
    // A clone of a CVideoMaterial or CAudioMaterial is a plain CAVMaterial; the kind survives in
    // m_nType. Restore replaces the full-length piece made by the constructor with the pieces
    // really kept.
    auto m = std::make_unique<CAVMaterial>(m_nType, m_strPath, m_nSourceDuration);
    m->Restore(*this);
    return m;
}

bool CAVMaterial::IsEqual(const CMaterial* other) const
{
    const auto* o = dynamic_cast<const CAVMaterial*>(other);
    return o && CMaterial::IsEqual(other) && m_strPath == o->m_strPath &&
           m_nSourceDuration == o->m_nSourceDuration && m_segments == o->m_segments;
}

QString CAVMaterial::GetName() const
{
    return FilePart(m_strPath);
}

void CAVMaterial::Restore(const CMaterial& from)
{
    CopyBase(from);
    if (const auto* o = dynamic_cast<const CAVMaterial*>(&from)) {
        m_strPath = o->m_strPath;
        m_nSourceDuration = o->m_nSourceDuration;
        m_segments = o->m_segments;
    }
}

void CAVMaterial::RecalcDuration()
{
    // Gaps between pieces do not count: {0: 3000, 5000: 4000} gives 7000 ms although it reaches
    // source time 9000.
    m_nDuration = std::accumulate(m_segments.begin(), m_segments.end(), 0,
                                  [](int sum, const auto& seg) { return sum + seg.second; });
}

// Cuts ms of kept material, skipping gaps. With {0: 3000, 5000: 4000} and ms 4000 the first piece
// goes, 1000 remain to cut, and the second becomes {6000: 3000}. Cutting more than is left empties
// the map and gives duration 0; zero or less cuts nothing. m_nStart is not moved.
void CAVMaterial::TrimFront(int ms)
{
    while (ms > 0 && !m_segments.empty()) {
        auto it = m_segments.begin();
        if (it->second <= ms) {
            ms -= it->second;
            m_segments.erase(it);
            continue;
        }
        // The start is the map key and cannot change in place, so the piece is erased and inserted
        // again; both values are read before the erase invalidates the iterator.
        const int start = it->first + ms;
        const int length = it->second - ms;
        m_segments.erase(it);
        m_segments[start] = length;
        break;
    }
    RecalcDuration();
}

// Works from the last piece: {0: 3000, 5000: 4000} with ms 4500 loses the second piece and keeps
// 2500 of the first. Only a length changes, so the key stays.
void CAVMaterial::TrimBack(int ms)
{
    while (ms > 0 && !m_segments.empty()) {
        auto it = std::prev(m_segments.end());
        if (it->second <= ms) {
            ms -= it->second;
            m_segments.erase(it);
            continue;
        }
        it->second -= ms;
        break;
    }
    RecalcDuration();
}

// ---- CPicMaterial

std::unique_ptr<CMaterial> CPicMaterial::Clone() const
{
    auto m = std::make_unique<CPicMaterial>(m_strPath);
    m->CopyBase(*this);
    return m;
}

bool CPicMaterial::IsEqual(const CMaterial* other) const
{
    const auto* o = dynamic_cast<const CPicMaterial*>(other);
    return o && CMaterial::IsEqual(other) && m_strPath == o->m_strPath;
}

QString CPicMaterial::GetName() const
{
    return FilePart(m_strPath);
}

void CPicMaterial::Restore(const CMaterial& from)
{
    CopyBase(from);
    if (const auto* o = dynamic_cast<const CPicMaterial*>(&from))
        m_strPath = o->m_strPath;
}

// ---- CTextMaterial

CTextMaterial::CTextMaterial(const SUBTITLE_VALUES& values) : CMaterial(MATERIAL_TEXT, kDefaultDuration)
{
    SetValues(values);
}

SUBTITLE_VALUES CTextMaterial::Values() const
{
    // The initializer is positional and must follow the field order of SUBTITLE_VALUES; swapping
    // relX with relY, or the two sizes, would still compile.
    return SUBTITLE_VALUES{m_strText, m_logFont, m_crColor, m_fRelX, m_fRelY, m_nTextWidth, m_nTextHeight};
}

void CTextMaterial::SetValues(const SUBTITLE_VALUES& v)
{
    m_strText = v.text;
    m_logFont = v.font;
    m_crColor = v.color;
    m_fRelX = v.relX;
    m_fRelY = v.relY;
    m_nTextWidth = v.textWidth;
    m_nTextHeight = v.textHeight;
}

std::unique_ptr<CMaterial> CTextMaterial::Clone() const
{
    auto m = std::make_unique<CTextMaterial>(Values());
    m->CopyBase(*this);
    return m;
}

bool CTextMaterial::IsEqual(const CMaterial* other) const
{
    const auto* o = dynamic_cast<const CTextMaterial*>(other);
    return o && CMaterial::IsEqual(other) && m_strText == o->m_strText && m_logFont.IsEqual(o->m_logFont) &&
           m_logFont.face == o->m_logFont.face && m_crColor == o->m_crColor && m_fRelX == o->m_fRelX &&
           m_fRelY == o->m_fRelY && m_nTextWidth == o->m_nTextWidth && m_nTextHeight == o->m_nTextHeight;
}

void CTextMaterial::Restore(const CMaterial& from)
{
    CopyBase(from);
    if (const auto* o = dynamic_cast<const CTextMaterial*>(&from))
        SetValues(o->Values());
}

// ---- CZhuanChangMaterial

std::unique_ptr<CMaterial> CZhuanChangMaterial::Clone() const
{
    // The copy starts without step tables, so BuildMosaic has to run on it before they can be
    // used.
    auto m = std::make_unique<CZhuanChangMaterial>(m_nType, m_strName);
    m->CopyBase(*this);
    return m;
}

bool CZhuanChangMaterial::IsEqual(const CMaterial* other) const
{
    const auto* o = dynamic_cast<const CZhuanChangMaterial*>(other);
    return o && CMaterial::IsEqual(other) && m_strName == o->m_strName;
}

QString CZhuanChangMaterial::GetName() const
{
    if (m_nType == MATERIAL_MOSAIC)
        return GetSkinString(QStringLiteral("str_msk"));
    if (m_nType == MATERIAL_FADE)
        return GetSkinString(QStringLiteral("str_drdc"));
    return QString();
}

void CZhuanChangMaterial::Restore(const CMaterial& from)
{
    // The step tables stay: they are rebuilt only when the frame's block grid changes.
    CopyBase(from);
    if (const auto* o = dynamic_cast<const CZhuanChangMaterial*>(&from))
        m_strName = o->m_strName;
}

void CZhuanChangMaterial::ResetMosaic()
{
    m_steps.clear();
    m_nStepCount = -1;
}

bool CZhuanChangMaterial::BuildMosaic(int width, int height, unsigned seed)
{
    const int block = kBlockSize;
    const int columns = width > 0 ? (width + block - 1) / block : 0;
    const int rows = height > 0 ? (height + block - 1) / block : 0;
    // Tables are reused while the grid is the same, so a changed duration or seed takes effect
    // only after ResetMosaic. Sizes round up to whole blocks: widths 33 to 64 all give 2 columns.
    if (m_nStepCount > 0 && m_nColumns == columns && m_nRows == rows)
        return true;
    ResetMosaic();
    m_nColumns = columns;
    m_nRows = rows;
    // One step per started 100 ms plus one, at least two: 2000 ms gives 21.
    const int steps = std::max(2, (std::max(m_nDuration, 0) + 99) / 100 + 1);
    if (columns == 0 || rows == 0)
        return false;
    m_nStepCount = steps;
    const int cells = columns * rows;
    // Rounding up lets the steps together take all cells; one left over would keep its default
    // position 0,0. A 640x480 frame has 20 x 15 = 300 cells, so with 21 steps each takes 15 and
    // the last finds none.
    const int perStep = (cells + steps - 1) / steps;
    m_steps.assign(std::size_t(steps), std::vector<Square>(std::size_t(cells)));
    std::vector<int> left(static_cast<std::size_t>(cells));
    for (int i = 0; i < cells; ++i)
        left[std::size_t(i)] = cells - 1 - i;
    // This generator has a fixed sequence per seed. Changing the initial order of left or the way
    // pick is drawn would change which blocks go first.
    std::minstd_rand rng(seed);
    for (int j = 0; j < steps; ++j) {
        for (int n = 0; n < perStep && !left.empty(); ++n) {
            const std::size_t pick = rng() % left.size();
            const int cell = left[pick];
            left.erase(left.begin() + std::ptrdiff_t(pick));
            // A cell picked in step j is visible in tables 0 to j and hidden in later ones, so
            // table 0 shows every block. Cells count down the columns: with 15 rows, cell 16 lies
            // in column 1, row 1, at 32,32.
            for (int l = 0; l < steps; ++l)
                m_steps[std::size_t(l)][std::size_t(cell)] = Square{block * (cell / rows), block * (cell % rows), j >= l};
        }
    }
    return true;
}
