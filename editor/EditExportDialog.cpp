/*
 * Carries what the edit dialogs have in common, from opening to closing. The constructor fixes the
 * size, and OnInitDialog makes the two buttons and the title; a derived dialog calls it first,
 * adds its own controls with the helpers here and then shows them. While the dialog runs,
 * OnWindowMessage turns window messages into the virtual calls OnOK and OnAnchor and leaves the
 * rest to the frame. Texts are looked up by key in the skin's strings.
 */
#include "EditExportDialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

#include "DialogKeyFilter.h"
#include "EditorLook.h"
#include "OutputNaming.h"
#include "FontCache.h"
#include "FontFaces.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

// Only the pointer titleKey is kept and it is read when the dialog opens, so it must live that
// long; a string literal does.
CEditExportDialog::CEditExportDialog(ZBSkinLoader* loader, QWidget* parent, const char* skinName,
                                     const char* titleKey)
    : ZBDialogFrame(loader, QString::fromLatin1(skinName), parent), m_titleKey(titleKey)
{
    setModal(true);
    resize(kTemplateWidth, kTemplateHeight);
}

CEditExportDialog::~CEditExportDialog() = default;

QString CEditExportDialog::GetSkinText(const char* key) { return GetSkinString(QString::fromLatin1(key)); }

QFont CEditExportDialog::LabelFont(int pixelHeight)
{
    const QFont* font = GetCachedFont(CFontDesc(GetSkinText("font_default"), -pixelHeight, 400));
    // Returns a copy, with Qt's default font when the cache has none to give.
    return font ? *font : QFont();
}

void CEditExportDialog::UseSkinTextFont(std::initializer_list<QWidget*> controls) const
{
    std::shared_ptr<QFont> font;
    if (!loader || !loader->GetFont(QStringLiteral("common_txt"), &font) || !font)
        return;
    for (QWidget* w : controls)
        if (w)
            w->setFont(*font);
}

bool CEditExportDialog::OnInitDialog()
{
    m_ok = std::make_unique<ZBButton>();
    m_cancel = std::make_unique<ZBButton>();
    if (loader) {
        m_ok->LoadSkin(loader, QStringLiteral("button_ok"));
        m_cancel->LoadSkin(loader, QStringLiteral("button_cancel"));
    }
    // Both buttons are placed from the bottom right corner. At 750 x 488, OK starts at x 554 and
    // Cancel at 648, 8 pixels apart, with 16 pixels left to the right and below.
    const int w = width(), h = height();
    m_ok->Create(GetSkinText("str_msg_ok"), QRect(w - 196, h - 44, 86, 28), this, 1);
    m_cancel->Create(GetSkinText("str_msg_cancel"), QRect(w - 102, h - 44, 86, 28), this, 2);
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinText(m_titleKey));
    return true;
}

QLineEdit* CEditExportDialog::NewOutputFolderEdit()
{
    auto* edit = new QLineEdit(this);
    edit->setFrame(false);
    UseSkinTextFont({edit});
    QString folder;
    MakeOutputPath(&folder, QString(), OUTFMT_AVI);
    edit->setText(folder);
    return edit;
}

void CEditExportDialog::BrowseFolderInto(QLineEdit* edit)
{
    const QString path =
        QFileDialog::getExistingDirectory(this, QString(), edit->text(), QFileDialog::DontUseNativeDialog);
    // A cancelled browser returns an empty path, and the edit keeps its folder.
    if (!path.isEmpty())
        edit->setText(path);
}

bool CEditExportDialog::IsAnchorPushed(int id) const
{
    const _ZB_ANCHOR* a = Anchor(id);
    // An id without an anchor counts as not pushed.
    return a && (a->state & ZB_ANCHOR_STATE_PUSHED);
}

void CEditExportDialog::SetAnchorPushed(int id, bool pushed)
{
    // The flag goes into either the set or the clear argument, with 0 in the other.
    SetAnchorState(id, pushed ? ZB_ANCHOR_STATE_PUSHED : 0, pushed ? 0 : ZB_ANCHOR_STATE_PUSHED);
}

// Call it once the list has its font, entries and height, since all three are measured. It never
// narrows: at height 24 the arrow takes 40, so a widest entry of 150 turns a width of 120 into
// 190, while a width of 200 stays.
void CEditExportDialog::FitComboWidth(QComboBox* list)
{
    const QFontMetrics metrics(list->font());
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(list->itemText(i)));
    // Room for the frame and the drop-down arrow.
    const int arrow = list->height() + 16;
    list->resize(std::max(list->width(), widest + arrow), list->height());
}

QComboBox* CEditExportDialog::NewFormatList()
{
    auto* list = new QComboBox(this);
    UseSkinTextFont({list});
    list->addItems({QStringLiteral("avi"), QStringLiteral("mp4"), QStringLiteral("flv"), QStringLiteral("wmv")});
    // The format value serves directly as the list index, so the order of the entries above must
    // agree with it.
    list->setCurrentIndex(OUTFMT_AVI);
    return list;
}

// The list holds on to face, which must outlive it. With no installed families *face stays as it
// is.
QComboBox* CEditExportDialog::NewFontFaceList(QString* face, std::function<void()> onChange)
{
    auto* list = new QComboBox(this);
    const QStringList families = FontFamilyList();
    list->addItems(families);
    if (!families.isEmpty()) {
        // A family that is not found gives a negative index, which max turns into the first entry.
        // This happens before the connection, so onChange does not run for the starting choice.
        list->setCurrentIndex(std::max(0, FontFamilyIndex(families, *face)));
        *face = list->currentText();
    }
    connect(list, &QComboBox::currentTextChanged, this, [face, onChange = std::move(onChange)](const QString& f) {
        // A name that differs only in case is no change. *face is written before onChange runs, so
        // the callback can already read the new family.
        if (!f.isEmpty() && f.compare(*face, Qt::CaseInsensitive) != 0) {
            *face = f;
            onChange();
        }
    });
    return list;
}

void CEditExportDialog::SwallowEnter(bool escapeToo) { new CDialogKeyFilter(this, escapeToo); }

void CEditExportDialog::ShowNewChildren()
{
    // Qt sets this attribute once show or hide has been called on a widget, so its absence marks a
    // child nobody has decided on. Direct children are enough, as deeper ones appear with their
    // parent.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            w->show();
}

bool CEditExportDialog::DrawBackground(QPainter& dc, const RECT* rc)
{
    DrawEditDialogBackground(dc, rc, *this);
    return true;
}

platform::LRESULT_T CEditExportDialog::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                       platform::LPARAM_T lParam)
{
    // OK and Cancel are handled first; the lambda reaches the derived dialog's OnOK through the
    // virtual call.
    if (HandleOkCancel(message, wParam, [this] { OnOK(); }))
        return 0;
    if (message == platform::WM_NOTIFY && lParam) {
        const auto* h = &platform::NotifyRecordOf(lParam);
        // Takes only notifications this dialog sent itself, with codes from the first user anchor
        // up; lower codes and other senders go on to the frame.
        if (h->hwndFrom == this && h->code >= ZB_ANCHOR_FIRST_USER) {
            OnAnchor(h->code);
            return 0;
        }
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

std::unique_ptr<CDlgExportProgress> CEditExportDialog::NewExportRunner()
{
    // The caller owns the runner, and each call makes a new one.
    return std::make_unique<CDlgExportProgress>(loader, this);
}

void CEditExportDialog::ShowMessage(const QString& text)
{
    SkinMessageBox(this, text, GetSkinText("str_title"), MB_OK | MB_TOPMOST, loader);
}

void CEditExportDialog::ShowErrorBox(const QString& text)
{
    SkinMessageBox(this, text, GetSkinText("str_title"), MB_OK | MB_ICONHAND | MB_TOPMOST, loader);
}

