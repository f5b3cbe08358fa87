#include "DlgAddVideoHead.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "FileDialogs.h"
#include "OutputNaming.h"
#include "SkinMessageBox.h"
#include "SkinString.h"

namespace {

constexpr int kClientWidth = 560;
constexpr int kClientHeight = 470;
// The top of the title and tail blocks, each with a 150 x 120 preview.
constexpr int kBlockTop[2] = {110, 270};

}  // namespace

CDlgAddVideoHead::CDlgAddVideoHead(ZBSkinLoader* loader, QWidget* parent, const QString& videoPath)
    : CEditExportDialog(loader, parent, "str_title_add_video_head", kClientWidth, kClientHeight),
      m_videoPath(videoPath)
{
}

CDlgAddVideoHead::~CDlgAddVideoHead() = default;

bool CDlgAddVideoHead::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    for (int i = 0; i < 2; ++i) {
        End& end = i == 0 ? m_title : m_tail;
        const int top = kBlockTop[i];
        end.seconds = new QLineEdit(QStringLiteral("1"), this);
        end.seconds->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), end.seconds));
        end.seconds->setGeometry(340, top + 50, 50, 22);
        auto* browse = new QPushButton(QStringLiteral("..."), this);
        browse->setGeometry(340, top + 10, 80, 26);
        connect(browse, &QPushButton::clicked, this, [this, i] { Browse(i == 0); });
        auto* reset = new QPushButton(QStringLiteral("X"), this);
        reset->setGeometry(426, top + 10, 30, 26);
        connect(reset, &QPushButton::clicked, this, [this, i] { RemovePicture(i == 0); });
    }
    GetVideoInfo(m_videoPath, &m_width, &m_height, &m_duration);
    ShowNewChildren();
    return true;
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
    const QImage picture(path);
    if (picture.isNull()) {
        ShowSkinMessage("str_msg_ldimg_fail");
        return false;
    }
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
    end.path.clear();
    end.picture = QImage();
    update();
}

void CDlgAddVideoHead::SetSeconds(bool title, const QString& text) { (title ? m_title : m_tail).seconds->setText(text); }

bool CDlgAddVideoHead::AskSizeDifferent()
{
    return SkinMessageBox(this, GetSkinText("str_msg_add_beg_end_size_not_same"), GetSkinText("str_title"),
                          MB_YESNO | MB_ICONQUESTION, loader) == IDYES;
}

bool CDlgAddVideoHead::ReadEnd(End& end, const char* tooLongKey, std::unique_ptr<HEAD_TAIL_ITEM>* item)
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
            HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::PICTURE, end.path, int(seconds * 1000), m_width, m_height});
    return true;
}

void CDlgAddVideoHead::OnOK()
{
    if (m_title.picture.isNull() && m_tail.picture.isNull())
        return ShowSkinMessage("str_msg_add_beg_end");
    m_sources.Clear();
    if (!ReadEnd(m_title, "str_msg_add_beg_error", &m_sources.title) ||
        !ReadEnd(m_tail, "str_msg_add_end_error", &m_sources.tail))
        return;
    m_sources.video = std::make_unique<HEAD_TAIL_ITEM>(
        HEAD_TAIL_ITEM{HEAD_TAIL_ITEM::VIDEO, m_videoPath, m_duration, m_width, m_height});
    const int format = SourceFormatOfPath(m_videoPath);
    MakeOutputPath(&m_outputPath, MakeBaseName(GetSkinText("str_fmt_piantou"), m_videoPath), format);
    auto runner = NewExportRunner();
    runner->SetFileSources({m_videoPath}, m_outputPath, OutputTypeOfFormat(format), 0, m_width, m_height, true);
    runner->SetSourceAdder(
        [this](TarquoInstance inst, QString* failed) { return m_sources.AddAll(inst, failed); });
    if (runner->DoModal() != 1)
        ShowSkinMessage("str_msg_add_fail");
}

bool CDlgAddVideoHead::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    dc.setFont(LabelFont());
    dc.drawText(QRect(20, 50, 300, 20), Qt::AlignLeft | Qt::AlignVCenter,
                GetSkinText("str_fmt_edit_vid").replace(QLatin1String("%s"), QFileInfo(m_videoPath).fileName()));
    dc.drawText(QRect(320, 50, 220, 20), Qt::AlignLeft | Qt::AlignVCenter,
                GetSkinText("str_fmt_resolution")
                    .replace(QLatin1String("%d*%d"), QStringLiteral("%1*%2").arg(m_width).arg(m_height)));
    dc.drawText(QRect(20, 74, kClientWidth - 40, 20), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_note_addf"));
    for (int i = 0; i < 2; ++i) {
        const End& end = i == 0 ? m_title : m_tail;
        const int top = kBlockTop[i];
        dc.drawLine(rc->left + 10, top, rc->right - 10, top);
        dc.drawText(QRect(20, top + 10, 140, 20), Qt::AlignLeft | Qt::AlignVCenter,
                    GetSkinText(i == 0 ? "str_piantou" : "str_pianwei"));
        const QRect preview(170, top + 10, 150, 120);
        if (end.picture.isNull())
            dc.fillRect(preview, Qt::white);
        else
            dc.drawImage(preview, end.picture);
        dc.drawText(QRect(340, top + 30, 180, 18), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_showtime"));
        dc.drawText(QRect(396, top + 50, 80, 22), Qt::AlignLeft | Qt::AlignVCenter, GetSkinText("str_second"));
    }
    return true;
}
