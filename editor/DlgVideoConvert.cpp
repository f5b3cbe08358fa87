/*
 * Converts one chosen video to another format through a modal export runner. Caption anchors and
 * the apply and close notifications all arrive in OnAnchor, which fills the edits, starts OnOK or
 * rejects the dialog. OnOK reads the edits and lists afresh each time, so the path given to the
 * constructor is just the starting text. Its checks run in a fixed order and stop at the first
 * failure, and the dialog is not closed after a conversion, whatever its result.
 */
#include "DlgVideoConvert.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPainter>

#include "OutputNaming.h"
#include "SkinString.h"

CDlgVideoConvert::CDlgVideoConvert(ZBSkinLoader* loader, QWidget* parent, const QString& sourcePath)
    : CEditExportDialog(loader, parent, "child_video_convert_dlg", "str_title_video_convert"),
      m_sourcePath(sourcePath)
{
}

CDlgVideoConvert::~CDlgVideoConvert() = default;

bool CDlgVideoConvert::OnInitDialog()
{
    CEditExportDialog::OnInitDialog();
    SwallowEnter(true);
    m_source = new QLineEdit(m_sourcePath, this);
    m_source->setFrame(false);
    m_folder = NewOutputFolderEdit();
    m_format = NewFormatList();
    m_rate = new QComboBox(this);
    m_rate->addItems({QStringLiteral("25"), QStringLiteral("30"), GetSkinText("str_resoluon_src")});
    m_rate->setCurrentIndex(RATE_SOURCE);
    UseSkinTextFont({m_source, m_rate});
    Layout();
    ShowNewChildren();
    return true;
}

void CDlgVideoConvert::OnAnchor(int id)
{
    switch (id) {
    case ANCHOR_SELECT_VIDEO: {
        const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                          QStringLiteral("Videos (*.mp4 *.avi *.wmv *.flv)"), nullptr,
                                                          QFileDialog::DontUseNativeDialog);
        // The path is empty when the file dialog was cancelled; the source already entered is then
        // kept.
        if (!path.isEmpty())
            m_source->setText(path);
        return;
    }
    case ANCHOR_SELECT_FOLDER: return BrowseFolderInto(m_folder);
    case NOTIFY_APPLY: return OnOK();
    case NOTIFY_CLOSE: return reject();
    default: return;
    }
}

void CDlgVideoConvert::resizeEvent(QResizeEvent* e)
{
    CEditExportDialog::resizeEvent(e);
    Layout();
}

void CDlgVideoConvert::Layout()
{
    // A resize before OnInitDialog has made the controls finds m_source null and is ignored.
    // OnInitDialog calls Layout itself once all four exist.
    if (!m_source || rect().isEmpty())
        return;
    // The two path edits grow with the dialog: at a width of 800 they run from 120 to 620, leaving
    // 180 pixels to their right.
    m_source->setGeometry(120, 80, width() - 300, 20);
    m_folder->setGeometry(120, 130, width() - 300, 20);
    m_format->setGeometry(120, 180, 150, 20);
    m_rate->setGeometry(120, 230, 150, 20);
}

void CDlgVideoConvert::Refuse(const char* key, QWidget* focus)
{
    ShowSkinError(key);
    focus->setFocus();
}

void CDlgVideoConvert::OnOK()
{
    const QString source = m_source->text();
    // A path that does not exist is refused like an empty one, since the edit can be typed in
    // freely.
    if (source.isEmpty() || !QFileInfo::exists(source))
        return Refuse("str_msg_one_file_or_more", m_source);
    const QString folder = m_folder->text();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return Refuse("str_msg_output_dir", m_folder);
    const int format = m_format->currentIndex();
    if (format < 0)
        return Refuse("str_msg_sel_fmt", m_format);
    const int rate = m_rate->currentIndex();
    if (rate < 0)
        return Refuse("str_msg_sel_zhenlv", m_format);
    // Case-sensitive on purpose: "a.MP4" to mp4 is a real conversion.
    if (source.endsWith(OutputFormatExtension(format), Qt::CaseSensitive))
        return Refuse("str_msg_fmt_same", m_format);
    // The source-rate entry gives 0, meaning no fixed rate. Width and height are also passed as 0
    // below, as this dialog offers no size.
    const int frameRate = rate == RATE_25 ? 25 : rate == RATE_30 ? 30 : 0;
    MakeOutputPath(&m_outputPath, MakeBaseName(GetSkinText("str_fmt_convert"), source), format, folder);
    auto runner = NewExportRunner();
    runner->SetFileSources({source}, m_outputPath, OutputTypeOfFormat(format), frameRate, 0, 0, false);
    if (runner->DoModal() != 1)
        ShowSkinError("str_msg_cvt_fail");
}

bool CDlgVideoConvert::DrawBackground(QPainter& dc, const RECT* rc)
{
    CEditExportDialog::DrawBackground(dc, rc);
    dc.setPen(Qt::white);
    dc.setFont(LabelFont());
    // The labels must stay in the order of the rows in Layout: each is drawn at 80 + 50 * i, so
    // the third stands at 180 beside the format list.
    const char* const labels[] = {"str_xzysp", "str_xzwjj", "str_zhge", "str_zhenlv"};
    for (int i = 0; i < 4; ++i)
        dc.drawText(QRect(rc->left + 10, 80 + 50 * i, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
                    GetSkinText(labels[i]));
    return true;
}
