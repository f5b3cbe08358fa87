/*
 * Exports one video with an optional still picture at either end. OnInitDialog makes the duration
 * edits and reads the video's size and length, which ChoosePicture needs for its size check.
 * Clicks arrive in OnAnchor and change the End record of the title or the tail, and DrawBackground
 * paints from these records. OnOK turns them into the items of m_sources, picks an output path and
 * runs an export runner, which fetches the items through a callback. OnOK rebuilds the items on
 * each run, so the dialog can export again after a change.
 */
#include "DlgAddVideoHead.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>

#include "FileDialogs.h"
#include "OutputNaming.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The top of the title and tail blocks, each with a 150 x 120 preview; the skin's browse and
// remove anchors sit at their right, 10 pixels below.
constexpr int kBlockTop[2] = {100, 260};
// Index 0 is the title and 1 the tail, as in kBlockTop; the loops over both ends rely on this
// order.
constexpr int kEditIds[2] = {1001, 1002};

}  // namespace

CDlgAddVideoHead::CDlgAddVideoHead(ZBSkinLoader* loader, QWidget* parent, const QString& videoPath)
    : CEditExportDialog(loader, parent, "child_add_video_head_dlg", "str_title_add_video_head"),
      m_videoPath(videoPath)
{
}

CDlgAddVideoHead::~CDlgAddVideoHead() = default;

QRect CDlgAddVideoHead::SecondsLabelRect(bool title) { return QRect(340, kBlockTop[title ? 0 : 1] + 50, 380, 20); }

// OnInitDialog places the edit with this and DrawBackground writes the unit beside it, so the two
// stay together: y is 176 for the title and 336 for the tail.
QRect CDlgAddVideoHead::SecondsEditRect(bool title) { return QRect(340, kBlockTop[title ? 0 : 1] + 76, 50, 22); }

bool CDlgAddVideoHead::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    SwallowEnter(false);
    for (int i = 0; i < 2; ++i) {
        End& end = i == 0 ? m_title : m_tail;
        end.seconds = new QLineEdit(QStringLiteral("1"), this);
        platform::SetControlId(end.seconds, kEditIds[i]);
        // Whole seconds, as a number-only edit takes them.
        end.seconds->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")),
                                                                  end.seconds));
        end.seconds->setGeometry(SecondsEditRect(i == 0));
    }
    GetVideoInfo(m_videoPath, &m_width, &m_height, &m_duration);
    ShowNewChildren();
    return true;
}

void CDlgAddVideoHead::OnAnchor(int id)
{
    switch (id) {
    case ANCHOR_HEAD_BROWSE: return Browse(true);
    case ANCHOR_HEAD_RESET: return RemovePicture(true);
    case ANCHOR_TAIL_BROWSE: return Browse(false);
    case ANCHOR_TAIL_RESET: return RemovePicture(false);
    case NOTIFY_APPLY: return OnOK();
    case NOTIFY_CLOSE: return reject();
    default: return;
    }
}

void CDlgAddVideoHead::Browse(bool title)
{
    const QString path = ChooseOpenFile(this, FileDialogStartFolder(),
                                        {QStringLiteral("Images (*.jpg *.png *.bmp)")});
    if (!path.isEmpty())
        ChoosePicture(title, path);
}

bool CDlgAddVideoHead::ChoosePicture(bool title, const QString& path)
{
    // Loaded into a local first, so a file that does not load, or a No to the size question,
    // leaves the earlier choice for this end in place.
    const QImage picture(path);
    if (picture.isNull()) {
        ShowSkinError("str_msg_ldimg_fail");
        return false;
    }
    // The pixel sizes must match exactly: a 1280 x 720 picture for a 1920 x 1080 video brings up
    // the question although the proportions agree.
    if ((picture.width() != m_width || picture.height() != m_height) && !AskSizeDifferent())
        return false;
    End& end = title ? m_title : m_tail;
    end.path = path;
    end.picture = picture;
    update();
    return true;
}

void CDlgAddVideoHead::RemovePicture(bool title)
{
    End& end = title ? m_title : m_tail;
    // The null picture is what marks this end as unused for ReadEnd and OnOK. The seconds text is
    // kept for the next picture.
    end.path.clear();
    end.picture = QImage();
    update();
}

// Needs the edits that OnInitDialog makes. A validator does not hold back setText, so a fraction
// such as 0.5 can reach ReadEnd this way.
void CDlgAddVideoHead::SetSeconds(bool title, const QString& text) { (title ? m_title : m_tail).seconds->setText(text); }

bool CDlgAddVideoHead::AskSizeDifferent()
{
    return SkinMessageBox(this, GetSkinText("str_msg_add_beg_end_size_not_same"), GetSkinText("str_title"),
                          MB_YESNO | MB_ICONQUESTION, loader) == IDYES;
}

bool CDlgAddVideoHead::ReadEnd(End& end, const char* tooLongKey, int flag, std::unique_ptr<HEAD_TAIL_ITEM>* item)
{
    item->reset();
    if (end.picture.isNull())
        return true;
    const double seconds = end.seconds->text().toDouble();
    if (seconds > kMaxSeconds) {
        ShowSkinMessage(tooLongKey);
        return false;
    }
    if (seconds > 0.1)
        *item = std::make_unique<HEAD_TAIL_ITEM>(
            HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::PICTURE, end.path, int(seconds * 1000), m_width, m_height, flag});
    return true;
}

void CDlgAddVideoHead::OnOK()
{
    if (m_title.picture.isNull() && m_tail.picture.isNull())
        return ShowSkinMessage("str_msg_add_beg_end");
    m_sources.Clear();
    if (!ReadEnd(m_title, "str_msg_add_beg_error", HEAD_TAIL_ITEM::FLAG_HEAD, &m_sources.title) ||
        !ReadEnd(m_tail, "str_msg_add_end_error", HEAD_TAIL_ITEM::FLAG_TAIL, &m_sources.tail))
        return;
    m_sources.video = std::make_unique<HEAD_TAIL_ITEM>(
        HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::VIDEO, m_videoPath, m_duration, m_width, m_height, HEAD_TAIL_ITEM::FLAG_HEAD});
    // The silent track lasts as long as the title, 5000 for five seconds and 0 without a title, so
    // this must come after ReadEnd has filled m_sources.title.
    m_sources.audio = std::make_unique<HEAD_TAIL_ITEM>(
        HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::AUDIO, SilentTrackPath(), m_sources.title ? m_sources.title->duration : 0,
                       m_width, m_height, HEAD_TAIL_ITEM::FLAG_AUDIO});
    const int format = SourceFormatOfPath(m_videoPath);
    SettingsError settings;
    if (!MakeOutputPath(&m_outputPath, MakeBaseName(GetSkinText("str_fmt_piantou"), m_videoPath), format, QString(), &settings))
        return ShowErrorBox(settings.Text());
    auto runner = NewExportRunner();
    runner->SetFileSources({m_videoPath}, m_outputPath, OutputTypeOfFormat(format), 0, m_width, m_height, true);
    // The callback reads m_sources when the runner asks for its sources, so the items have to be
    // complete before DoModal.
    runner->SetSourceAdder(
        [this](TarquoInstance inst, QString* failed) { return m_sources.AddAll(inst, failed); });
    if (runner->DoModal() != 1)
        ShowSkinError("str_msg_add_fail");
}

bool CDlgAddVideoHead::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    dc.setFont(LabelFont());
    // The skin text holds a printf placeholder, which QString::arg would not fill, so it is
    // replaced as plain text.
    dc.drawText(QRect(20, 50, 350, 20), Qt::AlignLeft | Qt::AlignVCenter,
                GetSkinText("str_fmt_edit_vid").replace(QLatin1String("%s"), QFileInfo(m_videoPath).fileName()));
    dc.drawText(QRect(380, 50, 350, 20), Qt::AlignLeft | Qt::AlignVCenter,
                GetSkinText("str_fmt_resolution")
                    .replace(QLatin1String("%d*%d"), QStringLiteral("%1*%2").arg(m_width).arg(m_height)));
    dc.drawText(QRect(20, 74, width() - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_note_addf"));
    for (int i = 0; i < 2; ++i) {
        const End& end = i == 0 ? m_title : m_tail;
        const int top = kBlockTop[i];
        dc.drawLine(rc->left + 10, top, rc->right - 10, top);
        dc.drawText(QRect(20, top + 10, 140, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    GetSkinText(i == 0 ? "str_piantou" : "str_pianwei"));
        // drawImage stretches the picture to this box whatever its proportions.
        const QRect preview(170, top + 10, 150, 120);
        if (end.picture.isNull())
            dc.fillRect(preview, Qt::white);
        else
            dc.drawImage(preview, end.picture);
        dc.drawText(SecondsLabelRect(i == 0), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_showtime"));
        const QRect edit = SecondsEditRect(i == 0);
        // QRect::right() is left + width - 1, here 389, so the unit starts at 396 and leaves 6
        // free pixels after the edit.
        dc.drawText(QRect(edit.right() + 7, edit.top(), 80, edit.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    GetSkinText("str_second"));
    }
    return true;
}
