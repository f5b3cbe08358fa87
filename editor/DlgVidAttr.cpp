/*
 * Edits a video's file name and four texts in five edits whose order follows the Field enum.
 * OnInitDialog creates the edits, places them, loads the stored texts and only then limits their
 * length. The loaded text stays in each field's value as the baseline that StoreAttribute compares
 * against. OnOK works on the caller's item: it renames first, then checks and stores the
 * attributes under the new path, and it closes only when every step has passed. A refusal shows a
 * message and puts the focus in the field concerned.
 */
#include "DlgVidAttr.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QTextDocument>

#include <memory>


#include "EditorLook.h"
#include "Helpers.h"
#include "ListCtrlLocalFile.h"
#include "OutputNaming.h"
#include "PJEdit.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "VideoListCtrl.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr int kClientWidth = 420;
constexpr int kClientHeight = 400;
constexpr int kMaxAttributeLength = 240;
constexpr int kCaptionLeft = 10;

bool ContainsAny(const QString& text, const QString& chars)
{
    return std::any_of(text.begin(), text.end(), [&](QChar c) { return chars.contains(c); });
}

// The edit's text limit: an insertion of any kind (typed, pasted, dropped) keeps only as many of
// its characters as fit. Texts loaded before the limit is set stay whole.
void LimitInsertions(CPJEdit* edit, int limit)
{
    // Shared by the two handlers below: contentsChange knows where the insertion went but comes
    // first, while textChanged comes when the text can be corrected. Their captures keep the pair
    // alive after this function returns.
    auto inserted = std::make_shared<std::pair<int, int>>(0, 0);  // position, length
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [inserted](int pos, int, int added) { *inserted = {pos, added}; });
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit, inserted] {
        const auto [pos, added] = *inserted;
        const int length = int(edit->toPlainText().size());
        // A change that added nothing passes even above the limit, so an overlong loaded text can
        // still be shortened.
        if (length <= limit || added <= 0)
            return;
        *inserted = {0, 0};
        // A change counts the document's closing separator: the insertion ends at the text's end
        // at most.
        const int end = std::min(pos + added, length);
        QTextCursor c = edit->textCursor();
        // Cuts the tail of the insertion. With a limit of 20, pasting 5 characters at position 3
        // of an 18-character text gives length 23 and end 8, so 5 to 8 is removed and two pasted
        // characters stay. The max protects older text: typing one character at 4 in a
        // 30-character text removes just that character, not the ten in excess.
        c.setPosition(std::max(pos, end - (length - limit)));
        c.setPosition(end, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        edit->setTextCursor(c);
    });
}

// An empty result means accepted, and empty text is accepted. Length is tested before characters,
// so a text that fails both is reported as too long.
QString CheckAttributeText(const QString& text, const QString& refused)
{
    if (text.isEmpty())
        return {};
    if (text.size() > kMaxAttributeLength)
        return GetSkinString(QStringLiteral("str_msg_namelong"));
    if (ContainsAny(text, refused))
        return GetSkinString(QStringLiteral("str_msg_namechar"));
    return {};
}

}  // namespace

QString CheckAuthorText(const QString& text)
{
    return CheckAttributeText(text, QStringLiteral("\"@\\/:*?<>|+-%#~;[]{}()^"));
}

// Takes "+", "-" and round brackets, which an author may not contain: "A-1 (b)" passes here and is
// refused there.
QString CheckSubjectText(const QString& text)
{
    return CheckAttributeText(text, QStringLiteral("\"@\\/:*?<>|%#~;[]{}^"));
}

// Keeps the item as a plain pointer and writes to it on OK, so it must outlive the dialog. With a
// null item the fields stay unloaded and OK does nothing.
CDlgVidAttr::CDlgVidAttr(ZBSkinLoader* loader, QWidget* parent, VIDEO_LIST_ITEM* item, CListCtrlLocalFile* leftList)
    : ZBDialogFrame(loader, QStringLiteral("child_login_dlg"), parent), m_item(item), m_leftList(leftList)
{
    setModal(true);
    resize(kClientWidth, kClientHeight);
}

CDlgVidAttr::~CDlgVidAttr() = default;

bool CDlgVidAttr::OnInitDialog()
{
    CreateDialogButtons(this, loader, kClientWidth, kClientHeight, &m_ok, &m_cancel);
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_attribute")));

    // Both tables are indexed by Field, so their order must follow the enum. The name has no hint.
    static const char* const kCaptions[FIELD_COUNT] = {"str_name", "str_author", "str_subject", "str_keyword",
                                                       "str_des"};
    static const char* const kHints[FIELD_COUNT] = {nullptr, "str_author", "str_subject", "str_keyword",
                                                    "str_desinput"};
    for (int f = 0; f < FIELD_COUNT; ++f) {
        ATTRI_FIELD_ITEM& field = m_fields[std::size_t(f)];
        field.caption = GetSkinString(QString::fromLatin1(kCaptions[f])) + QLatin1Char(':');
        field.edit = new CPJEdit(this, kHints[f] ? GetSkinString(QString::fromLatin1(kHints[f])) : QString());
        // Created with an empty rectangle because Layout sets the real one. The ids come from
        // kEditIds, whose order also follows Field.
        field.edit->Create(this, QRect(), kEditIds[f], f == DESCRIPTION);
        field.edit->m_nMaxLength = f == DESCRIPTION ? 50 : 20;
        field.edit->m_nDecimals = 1;
        field.edit->installEventFilter(this);
    }
    Layout();
    Load();
    // Must come after Load. Connected earlier, a stored author of 30 characters would be cut to 20
    // on loading, and OK would then store the short text as a change.
    for (ATTRI_FIELD_ITEM& field : m_fields)
        LimitInsertions(field.edit, field.edit->m_nMaxLength);
    return true;
}

void CDlgVidAttr::resizeEvent(QResizeEvent* e)
{
    ZBDialogFrame::resizeEvent(e);
    Layout();
}

void CDlgVidAttr::Layout()
{
    // The resize in the constructor can bring a resize event before the edits exist. The
    // description's edit is created last, so testing it covers the others.
    if (!m_fields[DESCRIPTION].edit || rect().isEmpty())
        return;
    const int c = captionHeight, right = width(), bottom = height();
    // Each row holds the field's top and bottom, then the edit's top and bottom. The single-line
    // fields are 28 high and 38 apart; the description takes the height left, down to 100 above
    // the bottom edge.
    const int rows[FIELD_COUNT][4] = {
        {c + 14, c + 42, c + 21, c + 35},         {c + 52, c + 80, c + 59, c + 73},
        {c + 90, c + 118, c + 97, c + 111},       {c + 128, c + 156, c + 135, c + 149},
        {c + 166, bottom - 100, c + 173, bottom - 107},
    };
    // The fields start after the widest caption, so that no language runs a caption under its
    // field; a single-line edit is as tall as its font's line (underscores and descenders whole),
    // centred in its field.
    const QFontMetrics captions(EditorTextFont());
    int fieldLeft = 60;
    for (const ATTRI_FIELD_ITEM& field : m_fields)
        fieldLeft = std::max(fieldLeft, kCaptionLeft + captions.horizontalAdvance(field.caption) + 6);
    for (int f = 0; f < FIELD_COUNT; ++f) {
        ATTRI_FIELD_ITEM& field = m_fields[std::size_t(f)];
        field.rect = RECT{fieldLeft, rows[f][0], right - 20, rows[f][1]};
        int top = rows[f][2], editBottom = rows[f][3];
        if (f != DESCRIPTION) {
            // For a font line of 18, the 14 pixels of the first row grow to 18 and the edit is
            // centred again: top c + 19, bottom c + 37.
            const int height = std::max(editBottom - top, QFontMetrics(field.edit->font()).height());
            top = (rows[f][0] + rows[f][1] - height) / 2;
            editBottom = top + height;
        }
        // A QRect made from two points includes the second one, hence the 1 taken off the bottom.
        field.edit->setGeometry(QRect(QPoint(fieldLeft + 4, top), QPoint(right - 23, editBottom - 1)));
    }
}

// Fills each field's value as well as its edit. The name is shown without its extension, which
// OnOK puts back.
void CDlgVidAttr::Load()
{
    if (!m_item)
        return;
    CSettings& settings = GetSettings();
    const QFileInfo info(m_item->path);
    m_fields[NAME].value = RemoveFileExtension(info.fileName());
    m_fields[AUTHOR].value = settings.ReadFileAttribute(m_item->path, FileAttribute::Author).Value();
    m_fields[SUBJECT].value = settings.ReadFileAttribute(m_item->path, FileAttribute::Subject).Value();
    m_fields[KEYWORD].value = settings.ReadFileAttribute(m_item->path, FileAttribute::Keyword).Value();
    m_fields[DESCRIPTION].value = settings.ReadFileAttribute(m_item->path, FileAttribute::Description).Value();
    for (ATTRI_FIELD_ITEM& field : m_fields)
        field.edit->setText(field.value);
}

void CDlgVidAttr::Refuse(const QString& message, Field focus)
{
    ShowError(message);
    m_fields[focus].edit->setFocus();
}

// Needs a non-null item, which OnOK has checked. A text equal to the loaded value counts as
// success without a write. The item takes the new text only after the write succeeded, so it does
// not show something that was not stored.
bool CDlgVidAttr::StoreAttribute(Field f, FileAttribute which, QString* itemValue)
{
    const QString text = m_fields[f].edit->text().trimmed();
    if (text == m_fields[f].value)
        return true;
    if (const SettingWrite w = GetSettings().WriteFileAttribute(m_item->path, which, text); !w) {
        Refuse(w.Error().Text(), f);
        return false;
    }
    *itemValue = text;
    return true;
}

// Steps take effect as they pass and are not undone: if the subject is refused, the new name and
// the author are already stored.
void CDlgVidAttr::OnOK()
{
    if (!m_item)
        return;
    const QString name = m_fields[NAME].edit->text().trimmed();
    if (const QString message = CheckFileName(name); !message.isEmpty())
        return Refuse(message, NAME);
    const QString oldPath = m_item->path;
    const QString ext = PathFindExtension(QFileInfo(oldPath).fileName());
    // Folder and extension come from the old path, so the user changes just the base name and the
    // file type stays.
    const QString newPath = GetFolderOfPath(oldPath) + QLatin1Char('/') + name + ext;
    if (newPath != oldPath) {
        // Never over another file; the attribute row moves with the file or neither moves.
        if (const QString error = RenameMediaWithAttributes(oldPath, newPath); !error.isEmpty())
            return Refuse(error, NAME);
        if (m_leftList)
            m_leftList->RenameItemPath(oldPath, newPath);
        // Must precede the attribute writes below, because StoreAttribute writes under
        // m_item->path.
        m_item->path = newPath;
        m_item->name = QFileInfo(newPath).fileName();
        // The rename stands however the dialog ends (a refused text below, then Cancel), so the
        // main page's pane follows it now.
        if (CVideoAttriWnd* pane = AttributePaneOf(m_leftList))
            pane->FollowRename(oldPath, newPath);
    }
    const QString author = m_fields[AUTHOR].edit->text().trimmed();
    if (const QString message = CheckAuthorText(author); !message.isEmpty())
        return Refuse(message, AUTHOR);
    if (!StoreAttribute(AUTHOR, FileAttribute::Author, &m_item->author))
        return;
    const QString subject = m_fields[SUBJECT].edit->text().trimmed();
    if (const QString message = CheckSubjectText(subject); !message.isEmpty())
        return Refuse(message, SUBJECT);
    // The chain stops at the first failed write, so one message is shown and the focus stays on
    // that field.
    if (!StoreAttribute(SUBJECT, FileAttribute::Subject, &m_item->subject) ||
        !StoreAttribute(KEYWORD, FileAttribute::Keyword, &m_item->keyword) ||
        !StoreAttribute(DESCRIPTION, FileAttribute::Description, &m_item->description))
        return;
    // The main page's pane shows the file's attributes as they are now.
    if (CVideoAttriWnd* pane = AttributePaneOf(m_leftList))
        pane->FollowRename(m_item->path, m_item->path);
    done(1);
}

void CDlgVidAttr::ShowError(const QString& text)
{
    SkinMessageBox(this, text, GetSkinString(QStringLiteral("str_title")), MB_OK | MB_ICONHAND | MB_TOPMOST, loader);
}

bool CDlgVidAttr::eventFilter(QObject* watched, QEvent* e)
{
    // Tab walks author, subject, keyword, description; the description keeps the focus.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        // The start value serves the name edit, the one not tested below. Shift+Tab arrives as
        // Key_Backtab and goes to the base class.
        Field next = AUTHOR;
        if (watched == m_fields[AUTHOR].edit)
            next = SUBJECT;
        else if (watched == m_fields[SUBJECT].edit)
            next = KEYWORD;
        else if (watched == m_fields[KEYWORD].edit || watched == m_fields[DESCRIPTION].edit)
            next = DESCRIPTION;
        m_fields[next].edit->setFocus(Qt::TabFocusReason);
        m_fields[next].edit->SelectAll();
        // Consumes the key, so no tab character is typed into an edit.
        return true;
    }
    return ZBDialogFrame::eventFilter(watched, e);
}

platform::LRESULT_T CDlgVidAttr::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                platform::LPARAM_T lParam)
{
    if (HandleOkCancel(message, wParam, [this] { OnOK(); }))
        return 0;
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

bool CDlgVidAttr::DrawBackground(QPainter& dc, const RECT* rc)
{
    DrawEditDialogBackground(dc, rc, *this);
    const QFont font = EditorTextFont();
    for (const ATTRI_FIELD_ITEM& field : m_fields) {
        // Drawn from a copy with its value emptied, since the edit itself shows the text. The
        // original value must survive painting, because StoreAttribute still compares with it.
        ATTRI_FIELD_ITEM caption = field;
        caption.value.clear();
        caption.Draw(&dc, kCaptionLeft, font);
    }
    return true;
}
