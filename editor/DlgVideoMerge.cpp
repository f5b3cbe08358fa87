/*
 * Joins the ticked videos of a list into one file, in row order, and supplies the table of fixed
 * sizes that the generate dialog also uses. The move, delete and add commands reach the list
 * through OnAnchor and change its rows directly; no second copy of the order is kept. OnOK
 * therefore walks the rows anew, gathers the usable ones, takes the first one's size as the
 * default and starts the modal export runner. The dialog stays open afterwards.
 */
#include "DlgVideoMerge.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>

#include "OutputNaming.h"
#include "SkinString.h"

namespace {

// The position in this table is the index in the resolution lists of both dialogs. Adding or
// removing a size moves the "same as first" item behind them, so RESOLUTION_FIRST and
// kResolutionSameAsFirst must change with it.
const int kSizes[][2] = {{480, 360}, {720, 540}, {800, 600}, {1280, 720}, {1920, 1080}};

}  // namespace

// Returns false and leaves both outputs untouched for an entry outside the table. Callers rely on
// this: they set their fallback size beforehand, and the generate dialog fills its list until the
// first false.
bool MergeResolutionSize(int entry, int* width, int* height)
{
    if (entry < 0 || entry >= int(std::size(kSizes)))
        return false;
    *width = kSizes[entry][0];
    *height = kSizes[entry][1];
    return true;
}

CDlgVideoMerge::CDlgVideoMerge(ZBSkinLoader* loader, QWidget* parent, const std::vector<QString>& paths)
    : CEditExportDialog(loader, parent, "child_video_merge_dlg", "str_title_video_merge"), m_paths(paths)
{
}

CDlgVideoMerge::~CDlgVideoMerge() = default;

bool CDlgVideoMerge::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    SwallowEnter(true);
    m_list.Create(this, loader);
    m_list.SetGridLines(false, false, false);
    m_folder = NewOutputFolderEdit();
    m_format = NewFormatList();
    m_resolution = new QComboBox(this);
    for (const auto& s : kSizes)
        m_resolution->addItem(QStringLiteral("%1*%2").arg(s[0]).arg(s[1]));
    m_resolution->addItem(GetSkinText("str_resoluon_first"));
    m_resolution->setCurrentIndex(kResolutionSameAsFirst);
    UseSkinTextFont({m_resolution});
    for (const QString& path : m_paths)
        m_list.AddVideo(path, true);

    Layout();
    ShowNewChildren();
    return true;
}

void CDlgVideoMerge::OnAnchor(int id)
{
    switch (id) {
    case ANCHOR_UP: return MoveUp();
    case ANCHOR_DOWN: return MoveDown();
    case ANCHOR_DELETE: return DeleteChecked();
    case ANCHOR_ADD_VIDEO:
        return AddVideos(QFileDialog::getOpenFileNames(this, QString(), QString(),
                                                       QStringLiteral("Videos (*.mp4 *.avi *.wmv *.flv)"), nullptr,
                                                       QFileDialog::DontUseNativeDialog));
    case ANCHOR_BROWSE: return BrowseFolderInto(m_folder);
    case NOTIFY_APPLY: return OnOK();
    case NOTIFY_CLOSE: return reject();
    default: return;
    }
}

void CDlgVideoMerge::resizeEvent(QResizeEvent* e)
{
    CEditExportDialog::resizeEvent(e);
    Layout();
}

void CDlgVideoMerge::Layout()
{
    // Resize events can come before OnInitDialog has made the controls; they are ignored until
    // m_folder exists.
    if (!m_folder || rect().isEmpty())
        return;
    m_list.setGeometry(10, 100, width() - 20, 240);
    m_folder->setGeometry(100, 375, 430, 20);
    m_format->setGeometry(100, 422, 150, 24);
    m_resolution->setGeometry(400, 425, 150, 24);
    // Has to follow setGeometry, which puts the width back to 150 on every resize.
    FitComboWidth(m_resolution);
}

void CDlgVideoMerge::MoveUp()
{
    std::vector<int> rows;
    m_list.GetCheckedItems(rows);
    // A checked run at the top stays where it is.
    int fixed = 0;
    // Needs the rows in ascending order, so that a checked block moves as one: for 2 and 3, row 2
    // goes to 1 and then row 3 to 2. With 0, 1 and 3 checked, the first two match fixed and stay,
    // and 3 moves to 2.
    for (int row : rows) {
        if (row == fixed) {
            ++fixed;
            continue;
        }
        m_list.MoveItem(row, row - 1);
    }
    m_list.update();
}

void CDlgVideoMerge::MoveDown()
{
    std::vector<int> rows;
    m_list.GetCheckedItems(rows);
    // The mirror of MoveUp, walked from the bottom. Of five rows with 2 and 4 checked, 4 is
    // already last and stays, fixed becomes 3, and 2 moves to 3.
    int fixed = m_list.GetItemCount() - 1;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (*it == fixed) {
            --fixed;
            continue;
        }
        m_list.MoveItem(*it, *it + 1);
    }
    m_list.update();
}

void CDlgVideoMerge::DeleteChecked()
{
    std::vector<int> rows;
    m_list.GetCheckedItems(rows);
    // Removes from the bottom up so that the row numbers still to come stay valid. With 1 and 3
    // checked, removing 1 first would turn row 3 into row 2.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_list.RemoveRow(*it);
    m_list.update();
}

void CDlgVideoMerge::AddVideos(const QStringList& paths)
{
    for (const QString& path : paths)
        m_list.AddVideo(path, false);
}

void CDlgVideoMerge::OnOK()
{
    std::vector<QString> paths;
    int firstWidth = 0, firstHeight = 0;
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        const COMBINE_VIDEO_ITEM* item = m_list.Item(row);
        // A ticked row without a positive duration is passed over silently.
        if (!item || !item->checked || item->duration <= 0)
            continue;
        // The first row that is accepted gives the default size, which need not be row 0.
        if (paths.empty()) {
            firstWidth = item->width;
            firstHeight = item->height;
        }
        paths.push_back(item->path);
    }
    // Counts accepted rows, not ticks: two ticked videos of which one has no duration are refused.
    if (paths.size() < 2)
        return ShowSkinMessage("str_msg_chk_two_video");
    const QString folder = m_folder->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowSkinMessage("str_msg_output_dir");
        m_folder->setFocus();
        return;
    }
    const int format = m_format->currentIndex();
    const int resolution = m_resolution->currentIndex();
    if (format < 0 || resolution < 0) {
        // When both lists lack a choice, the format is reported first.
        ShowSkinMessage(format < 0 ? "str_msg_sel_fmt" : "str_msg_sel_resolution");
        m_format->setFocus();
        return;
    }
    int width = firstWidth, height = firstHeight;
    // A fixed entry replaces the first video's size, for example entry 2 gives 800 x 600. The last
    // entry is outside the table, so the preset size stays.
    MergeResolutionSize(resolution, &width, &height);
    MakeOutputPath(&m_outputPath, MakeBaseName(GetSkinText("str_fmt_cmb"), paths.front()), format, folder);
    // There is no rate list here, so the frame rate goes to the runner as 0, the value the convert
    // dialog uses for the source's rate.
    auto runner = NewExportRunner();
    // The container follows the name: ".avi" is written as AVI.
    runner->SetFileSources(paths, m_outputPath, MergeOutputTypeOfFormat(format), 0, width, height, false);
    if (runner->DoModal() != 1)
        ShowSkinError("str_msg_cvt_fail");
}

bool CDlgVideoMerge::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    // Divides the list, which ends at 340, from the folder row at 375. These positions are fixed,
    // so they must follow any change in Layout.
    dc.drawLine(rc->left + 10, 350, rc->right - 10, 350);
    dc.setFont(LabelFont(14));
    dc.drawText(QRect(rc->left + 10, 377, 80, 14), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_title_output_dir"));
    dc.drawText(QRect(rc->left + 10, 428, 80, 14), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_title_output_fmt"));
    dc.drawText(QRect(rc->left + 300, 428, 80, 14), Qt::AlignLeft | Qt::AlignVCenter,
                GetSkinText("str_title_resolution"));
    return true;
}
