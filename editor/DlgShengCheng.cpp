/*
 * Collects a folder, format, output size and frame rate, then exports the timeline to one file
 * through a modal runner. OnInitDialog builds the controls in the same pixel rows DrawBackground
 * uses for its captions, so the two must be changed together. OnOK checks the choices one by one,
 * stops at the first bad one, turns list indices into values and passes them to the runner. List
 * order is therefore part of the logic: a combo's index is compared with the header's enums.
 */
#include "DlgShengCheng.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>

#include "DlgVideoMerge.h"
#include "OutputNaming.h"

void GenerateOutputSize(int entry, int firstWidth, int firstHeight, int* width, int* height)
{
    *width = *height = 0;
    if (entry == CDlgShengCheng::RESOLUTION_FIRST) {
        *width = RoundSideTo16(firstWidth);
        *height = RoundSideTo16(firstHeight);
    } else {
        // MergeResolutionSize leaves both outputs alone for an entry it does not know, so the
        // zeros set above remain: entry -1 gives 0 x 0.
        MergeResolutionSize(entry, width, height);
    }
}

CDlgShengCheng::CDlgShengCheng(ZBSkinLoader* loader, QWidget* parent, int firstWidth, int firstHeight)
    : CEditExportDialog(loader, parent, "dlg_shengcheng", "str_title_sc"),
      m_firstWidth(firstWidth),
      m_firstHeight(firstHeight)
{
}

CDlgShengCheng::~CDlgShengCheng() = default;

bool CDlgShengCheng::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    SwallowEnter(true);
    m_folder = NewOutputFolderEdit();
    m_folder->setGeometry(120, 78, 450, 20);
    m_format = NewFormatList();
    m_format->setGeometry(120, 128, 150, 20);
    m_resolution = new QComboBox(this);
    UseSkinTextFont({m_resolution});
    int w = 0, h = 0;
    // The loop ends at the first index without a size, so the fixed sizes take indices 0 to 4 and
    // the item added next lands on 5, which RESOLUTION_FIRST must equal.
    for (int i = 0; MergeResolutionSize(i, &w, &h); ++i) m_resolution->addItem(QStringLiteral("%1*%2").arg(w).arg(h));
    m_resolution->addItem(GetSkinText("str_resoluon_first"));
    m_resolution->setCurrentIndex(RESOLUTION_FIRST);
    m_resolution->setGeometry(120, 178, 150, 20);
    FitComboWidth(m_resolution);
    m_rate = new QComboBox(this);
    UseSkinTextFont({m_rate});
    m_rate->addItems({QStringLiteral("25"), QStringLiteral("30"), GetSkinText("str_resoluon_first")});
    m_rate->setCurrentIndex(RATE_TIMELINE);
    m_rate->setGeometry(120, 228, 150, 20);
    FitComboWidth(m_rate);
    ShowNewChildren();
    return true;
}

void CDlgShengCheng::OnAnchor(int id)
{
    if (id == ANCHOR_SELECT_FOLDER)
        BrowseFolderInto(m_folder);
}

void CDlgShengCheng::Refuse(const char* key, QWidget* focus)
{
    ShowSkinError(key);
    focus->setFocus();
}

void CDlgShengCheng::OnOK()
{
    const QString folder = m_folder->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return Refuse("str_msg_output_dir", m_folder);
    const int format = m_format->currentIndex();
    if (format < 0) return Refuse("str_msg_sel_fmt", m_format);
    const int rate = m_rate->currentIndex();
    if (rate < 0) return Refuse("str_msg_sel_zhenlv", m_format);
    const int resolution = m_resolution->currentIndex();
    if (resolution < 0) {
        // The one check answered by the plain box.
        ShowSkinMessage("str_msg_sel_resolution");
        m_format->setFocus();
        return;
    }
    // The third entry gives 0, which tells the runner that no fixed rate was picked.
    const int frameRate = rate == RATE_25 ? 25 : rate == RATE_30 ? 30 : 0;
    int width, height;
    GenerateOutputSize(resolution, m_firstWidth, m_firstHeight, &width, &height);
    MakeOutputPath(&m_outputPath, GetSkinText("str_title_sc"), format, folder);
    auto runner = NewExportRunner();
    runner->SetTimelineSource(m_outputPath, OutputTypeOfFormat(format), frameRate, width, height);
    if (m_adder) runner->SetSourceAdder(m_adder);
    // Only a result of 1 closes the dialog; after any other the error is shown and the choices
    // stay for another try.
    if (runner->DoModal() == 1) {
        done(1);
        return;
    }
    ShowSkinError("str_msg_sc_fail");
}

bool CDlgShengCheng::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    dc.setFont(LabelFont());
    // Captions start at 80, 130, 180 and 230, two pixels below the tops of their controls.
    int y = 80;
    for (const char* label : {"str_xzwjj", "str_zhge", "str_resolution", "str_zhenlv"}) {
        dc.drawText(QRect(rc->left + 10, y, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText(label));
        y += 50;
    }
    return true;
}
