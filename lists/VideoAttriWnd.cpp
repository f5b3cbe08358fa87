/*
 * Shows one media file's details in a pane and writes edits back to the disk and the settings.
 * LoadFile sets m_path and fills the fields from it; the edits report through OnWindowMessage,
 * which hands an ended edit to OnEditCommit. From there a name goes through CommitName to
 * RenameMediaWithAttributes, while the other texts are stored in the settings under m_path. A
 * refused commit puts the focus back into its field. The Follow methods bring the pane into step
 * with changes made elsewhere. Create must have succeeded before LoadFile, which uses the edits
 * without a null test.
 */
#include "VideoAttriWnd.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>
#include <climits>

#include "FileListShell.h"
#include "FilesInUse.h"
#include "FontCache.h"
#include "Helpers.h"
#include "ListCtrlBase.h"
#include "ListCtrlFileTip.h"
#include "ListCtrlLocalFile.h"
#include "MediaCacheFolder.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

QString Skin(const char* key) { return GetSkinString(QString::fromLatin1(key), QString::fromLatin1(key)); }

FileAttribute AttributeOf(unsigned id)
{
    switch (id) {
    case CVideoAttriWnd::IDC_SUBJECT:
        return FileAttribute::Subject;
    case CVideoAttriWnd::IDC_KEYWORD:
        return FileAttribute::Keyword;
    case CVideoAttriWnd::IDC_DESC:
        return FileAttribute::Description;
    // Takes IDC_AUTHOR and also every id not listed above, so the name's id must be handled before
    // this is called, as OnEditCommit does.
    default:
        return FileAttribute::Author;
    }
}

}  // namespace

QString CheckFileNameKey(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("str_msg_nameempty");
    // Counts UTF-16 units, not bytes; the byte limit of the disk is tested later, in
    // RenameMediaWithAttributes.
    if (name.size() > 240) return QStringLiteral("str_msg_namelong");
    // A leading dot hides the file: the library would never list it again.
    if (name.startsWith(QLatin1Char('.'))) return QStringLiteral("str_msg_namechar");
    static const QString forbidden = QStringLiteral("\"\\/:*?<>|%~[]{}()^;");
    for (QChar c : name)
        if (forbidden.contains(c)) return QStringLiteral("str_msg_namechar");
    return {};
}

QString CheckFileName(const QString& name)
{
    const QString key = CheckFileNameKey(name);
    return key.isEmpty() ? key : GetSkinString(key, key);
}

QString FormatFileSizeShort(qint64 bytes)
{
    if (bytes < 1024) return QString::number(bytes) + QLatin1Char('B');
    // The unit is chosen before rounding: 1536 bytes give 1.5 and the letter K, while one byte
    // less than a megabyte rounds up to 1024.0 and still stays in K.
    if (bytes < 1048576) return TrimNumber(QString::asprintf("%.1f", bytes / 1024.0)) + QLatin1Char('K');
    if (bytes < 1073741824) return TrimNumber(QString::asprintf("%.1f", bytes / 1048576.0)) + QLatin1Char('M');
    return TrimNumber(QString::asprintf("%.2f", bytes / 1073741824.0)) + QLatin1Char('G');
}

QString GetFileDateText(const QString& path)
{
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists()) return {};
    return fi.lastModified().toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

QString GetFolderOfPath(const QString& path)
{
    // The slash itself is dropped, so "/v/a.mp4" gives "/v". A file directly under the root gives
    // an empty text, and MakeRenamedPath, which adds the slash again, still builds a right path
    // from it.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    return slash < 0 ? QString() : path.left(slash);
}

QString MakeRenamedPath(const QString& oldPath, const QString& name, const QString& format)
{
    // With "/v/a.mp4", "b" and "mp4" this gives "/v/b.mp4". The format comes without its dot, as
    // LoadFile takes it from the suffix.
    QString path = GetFolderOfPath(oldPath) + QLatin1Char('/') + name;
    if (!format.isEmpty()) path += QLatin1Char('.') + format;
    return path;
}

QString RenameMediaWithAttributes(const QString& oldPath, const QString& newPath)
{
    // The causes a teacher can act on, in the skin's language; never the system's own text.
    if (!QFileInfo(oldPath).isFile()) return Skin("str_msg_file_notexist");
    // Asked before anything is touched, so a file in use is refused with its name and its settings
    // row unchanged.
    if (const std::optional<FileUse> use = FileUseOf(oldPath))
        return FileInUseText(*use, QFileInfo(oldPath).fileName());
    if (QFileInfo::exists(newPath)) return Skin("str_msg_name_exist");
    // Within 240 characters, yet too long for the disk, which counts bytes: a Chinese
    // character takes three.
    if (QFileInfo(newPath).fileName().toUtf8().size() > NAME_MAX) return Skin("str_msg_namebytes");
    // The row must be able to follow before the file moves: the settings are held for both.
    bool renameFailed = false;
    // The first callback does the rename, and the second is the same rename with the paths
    // swapped, which can take the file back. A failed rename is reported apart, through
    // renameFailed, because the returned result speaks for the settings.
    const SettingWrite moved = GetSettings().MoveFileWithAttributes(
        oldPath, newPath, [&] { return RenameMediaFile(oldPath, newPath, nullptr); },
        [&] { RenameMediaFile(newPath, oldPath, nullptr); }, &renameFailed);
    if (!moved) return moved.Error().Text();
    if (renameFailed) return Skin("str_msg_rename_fail");
    return {};
}

bool ATTRI_FIELD_ITEM::Draw(QPainter* dc, int captionLeft, const QFont& font) const
{
    dc->setFont(font);
    dc->setPen(Qt::white);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (!caption.isEmpty()) {
        const QRect r(captionLeft, rect.top, rect.right - 4 - captionLeft, rect.Height());
        dc->drawText(r, flags, dc->fontMetrics().elidedText(caption, Qt::ElideRight, r.width()));
    }
    // A field shows its text either here or in its edit, never in both; the edit paints its own
    // text over the box drawn below.
    if (!edit && !value.isEmpty()) {
        const QRect r(rect.left + 2, rect.top, rect.Width() - 4, rect.Height());
        dc->drawText(r, flags, dc->fontMetrics().elidedText(value, Qt::ElideRight, r.width()));
    }
    if (edit) {
        dc->setPen(platform::ColorRefToQColor(active ? 0xE27F21 : 0xE1D7C8));
        dc->setBrush(Qt::white);
        // The pen's outline adds one pixel to the width and height. In a row 22 high the box
        // covers rows 1 to 19, which leaves three pixels between the boxes of neighbouring rows.
        dc->drawRect(QRect(rect.left, rect.top + 1, rect.Width() - 1, rect.Height() - 4));
    }
    return true;
}

CVideoAttriWnd::CVideoAttriWnd(QWidget* parent) : WindowMessageTarget(parent)
{
    const QString face = GetSkinString(QStringLiteral("font_default"));
    // Without a cached font the member keeps Qt's default font, so painting and measuring still
    // work.
    if (QFont* f = GetCachedFont(CFontDesc(face, -16, 700, 0, 0, 0, 0, 0, 0, 0x86))) m_titleFont = *f;
    if (QFont* f = GetCachedFont(CFontDesc(face, -12, 400, 0, 0, 0, 0, 0, 0, 134))) m_font = *f;
    // Mouse moves must arrive with no button held, or mouseMoveEvent could not change the cursor
    // on hover.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CVideoAttriWnd::Create(QWidget* parent, const QRect& rect)
{
    setParent(parent);
    setGeometry(rect);
    platform::SetControlId(this, 99);
    // The order must match the Field enum. The description itself has no caption, because its
    // caption takes a row of its own, kDescCaption.
    static const char* const captions[kFieldCount] = {"str_name",   "str_fmt",     "str_size",
                                                      "str_date",   "str_author",  "str_subject",
                                                      "str_keyword", "str_des",    nullptr};
    for (int i = 0; i < kFieldCount; ++i)
        if (captions[i]) m_fields[i].caption = GetSkinString(QString::fromLatin1(captions[i])) + QLatin1Char(':');
    struct EditDef {
        int field;
        unsigned id;
        const char* hint;
    };
    const EditDef edits[] = {{kName, IDC_NAME, nullptr},
                             {kAuthor, IDC_AUTHOR, "str_author"},
                             {kSubject, IDC_SUBJECT, "str_subject"},
                             {kKeyword, IDC_KEYWORD, "str_keyword"},
                             {kDesc, IDC_DESC, "str_desinput"}};
    for (const EditDef& d : edits) {
        auto* edit = new CPJEdit(this, d.hint ? GetSkinString(QString::fromLatin1(d.hint)) : QString());
        if (!edit->Create(this, QRect(), d.id, d.field == kDesc)) return false;
        // Lets eventFilter see the Tab key before the edit does.
        edit->installEventFilter(this);
        m_fields[d.field].edit = edit;
    }
    // The edits were created with empty rectangles and get their real places here, before the pane
    // is shown.
    Layout();
    show();
    return true;
}

void CVideoAttriWnd::SetFileList(CListCtrlLocalFile* list)
{
    // The old list must lose the filter first, or its events would still come here. The QPointer
    // turns null when a list is destroyed, so the test covers that case too.
    if (m_list) m_list->viewport()->removeEventFilter(this);
    m_list = list;
    // The list's hover picture belongs to the row under the pointer: it goes when the pointer
    // leaves the list (also for a box that takes the pointer away).
    if (m_list) m_list->viewport()->installEventFilter(this);
}

CListCtrlLocalFile* CVideoAttriWnd::FileList() const { return m_list; }

CVideoAttriWnd* AttributePaneOf(const CListCtrlLocalFile* list)
{
    if (!list || !list->parentWidget()) return nullptr;
    // Searches the direct children of the list's parent, so a pane is found only as a sibling of
    // its list, and only after SetFileList has joined the two.
    for (QObject* child : list->parentWidget()->children())
        if (auto* pane = dynamic_cast<CVideoAttriWnd*>(child); pane && pane->FileList() == list) return pane;
    return nullptr;
}

void CVideoAttriWnd::FollowRename(const QString& oldPath, const QString& newPath)
{
    if (m_list && m_list->FileTip()) m_list->FileTip()->HidePreview();
    // Loads everything again under the new path, so text typed but not yet committed is replaced
    // by the stored values.
    if (!m_path.isEmpty() && m_path == oldPath) LoadFile(newPath);
}

void CVideoAttriWnd::FollowRemoval(const QString& path)
{
    if (m_list && m_list->FileTip()) m_list->FileTip()->HidePreview();
    // A path that still exists was not really removed, and the pane keeps showing it.
    if (m_path.isEmpty() || m_path != path || QFileInfo::exists(path)) return;
    // The focused row is read at this moment, so the list should have dropped the removed row by
    // now. With no list the empty path clears the pane.
    LoadFile(m_list ? m_list->GetItemPath(m_list->GetFocusedRow()) : QString());
}

void CVideoAttriWnd::FollowChange(const QString& path)
{
    if (m_path.isEmpty() || m_path != path) return;
    ReadSizeAndDate();
    update();
}

void CVideoAttriWnd::ReadSizeAndDate()
{
    // An empty path or a missing file counts as 0 bytes and shows "0B", while the date becomes
    // empty.
    m_fields[kSize].value = FormatFileSizeShort(m_path.isEmpty() || !QFileInfo::exists(m_path) ? 0 : GetFileSize64(m_path));
    m_fields[kDate].value = GetFileDateText(m_path);
}

void CVideoAttriWnd::Layout()
{
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;
    const int left = 0, right = w, bottom = h;
    // The fields start after the widest caption, so that no language runs a caption into its field.
    int fieldLeft = 50;
    const QFontMetrics captions(m_font);
    // The 4 is the caption's left edge, the same one paintEvent passes to Draw, and the 6 is the
    // gap behind the text. A widest caption of 60 pixels moves the fields to 70; one of 40 or less
    // leaves them at 50.
    for (int i = 0; i < kDesc; ++i) fieldLeft = std::max(fieldLeft, 4 + captions.horizontalAdvance(m_fields[i].caption) + 6);
    // Rows are 22 pixels high and start below the 24-pixel title. The name takes 28 to 50, the
    // author 116 to 138, and the description's caption 182 to 204, exactly where the description
    // box begins.
    for (int i = 0; i < kDesc; ++i) m_fields[i].rect = RECT{left + fieldLeft, 28 + 22 * i, right - 4, 50 + 22 * i};
    m_fields[kDesc].rect = RECT{left + 4, 204, right - 4, bottom - 2};
    for (int i = 0; i < kFieldCount; ++i) {
        CPJEdit* e = m_fields[i].edit;
        if (!e) continue;
        const RECT& r = m_fields[i].rect;
        // A single-line edit fills its box's inside: a 14-pixel edit cuts the font's descent (an
        // underscore vanishes).
        const RECT er = i == kDesc ? RECT{left + 8, 208, right - 6, bottom - 6} : RECT{r.left + 4, r.top + 2, r.right - 2, r.bottom - 4};
        e->setGeometry(er.ToQRect());
    }
}

void CVideoAttriWnd::resizeEvent(QResizeEvent*)
{
    Layout();
    update();
}

void CVideoAttriWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), platform::ColorRefToQColor(0x222222));
    dc.setFont(m_titleFont);
    dc.setPen(Qt::white);
    const QRect title(4, 0, width() - 4, 24);
    dc.drawText(title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(GetSkinString(QStringLiteral("str_attribute")), Qt::ElideRight,
                                            title.width()));
    // The fields have no area before the first layout, or when the pane is narrower than the
    // caption column; then the title stands alone.
    if (m_fields[kAuthor].rect.IsEmpty()) return;
    for (const ATTRI_FIELD_ITEM& f : m_fields) f.Draw(&dc, 4, m_font);
}

void CVideoAttriWnd::LoadFile(const QString& path)
{
    m_path = path;
    const QFileInfo fi(path);
    const QString suffix = path.isEmpty() ? QString() : fi.suffix();
    // The extension is kept out of the edit, shown as the format and joined on again at a rename:
    // "a.b.mp4" splits into "a.b" and "mp4". A name ending in a dot has an empty suffix, and
    // fileName keeps that dot where completeBaseName would drop it.
    m_fields[kName].edit->setText(path.isEmpty() ? QString() : (suffix.isEmpty() ? fi.fileName() : fi.completeBaseName()));
    m_fields[kFormat].value = suffix;
    ReadSizeAndDate();
    for (int f : {kAuthor, kSubject, kKeyword, kDesc}) {
        const unsigned id = platform::ControlId(m_fields[f].edit);
        m_fields[f].edit->setText(path.isEmpty() ? QString()
                                                 : GetSettings().ReadFileAttribute(path, AttributeOf(id)).Value());
    }
    for (ATTRI_FIELD_ITEM& f : m_fields) f.active = 0;
    update();
}

int CVideoAttriWnd::FieldOfEdit(unsigned id) const
{
    for (int i = 0; i < kFieldCount; ++i)
        if (m_fields[i].edit && platform::ControlId(m_fields[i].edit) == id) return i;
    // OnWindowMessage tests for this before it uses the index, and eventFilter treats it like the
    // name field.
    return -1;
}

platform::LRESULT_T CVideoAttriWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T,
                                                    platform::LPARAM_T lParam)
{
    const int field = FieldOfEdit(unsigned(lParam));
    if (message == WM_PJEDIT_BEGIN && field >= 0) {
        m_fields[field].active = 1;
        update();
    } else if (message == WM_PJEDIT_END && field >= 0) {
        // The field stays marked active here; the commit clears the mark once the text is
        // accepted.
        OnEditCommit(unsigned(lParam));
    } else if (message == WM_PJEDIT_KEY) {
        update();
    }
    return 0;
}

void CVideoAttriWnd::OnEditCommit(unsigned id)
{
    // The box of a refusal takes the focus from the field, which ends its edit once more: one
    // refusal, one box.
    if (m_path.isEmpty() || m_committing) return;
    // Set back on every way out, including the early returns, so a refusal does not block the next
    // commit.
    const QScopedValueRollback<bool> committing(m_committing, true);
    // The name is no stored attribute, and AttributeOf would take its id for the author, so it
    // must leave here.
    if (id == IDC_NAME) {
        CommitName();
        return;
    }
    const int field = FieldOfEdit(id);
    const SettingWrite stored = GetSettings().WriteFileAttribute(m_path, AttributeOf(id), m_fields[field].edit->text());
    if (!stored) {
        // Not stored: the field stays open on the text, as a refused name does.
        FileListShell().ShowMessage(window(), stored.Error().Text(), MB_ICONHAND);
        FocusEdit(field);
        return;
    }
    m_fields[field].active = 0;
    update();
}

void CVideoAttriWnd::CommitName()
{
    ATTRI_FIELD_ITEM& f = m_fields[kName];
    // Trimmed before the check, so a name of nothing but spaces is refused as empty.
    const QString name = f.edit->text().trimmed();
    const QString message = CheckFileName(name);
    if (!message.isEmpty()) {
        // Centred on the main window: centred on this narrow pane it would stand over the name
        // field and take the keys typed into it.
        FileListShell().ShowMessage(window(), message, MB_ICONHAND);
        FocusEdit(kName);
        return;
    }
    const QString newPath = MakeRenamedPath(m_path, name, m_fields[kFormat].value);
    // An unchanged name must stop here: the file itself already stands at newPath, and the rename
    // would be refused because the name exists.
    if (newPath == m_path) {
        f.active = 0;
        update();
        return;
    }
    const QString error = RenameMediaWithAttributes(m_path, newPath);
    if (!error.isEmpty()) {
        FileListShell().ShowMessage(window(), error, MB_ICONHAND);
        FocusEdit(kName);
        return;
    }
    // The list finds its row by the old path, so it is told before m_path takes the new one.
    if (m_list) m_list->RenameItemPath(m_path, newPath);
    m_path = newPath;
    f.edit->setText(name);
    f.active = 0;
    update();
}

void CVideoAttriWnd::FocusEdit(int field)
{
    CPJEdit* e = m_fields[field].edit;
    if (!e) return;
    // A hidden pane does not take the keyboard, but the text is still selected for when it
    // appears.
    if (isVisible()) e->setFocus(Qt::TabFocusReason);
    e->SelectAll();
}

bool CVideoAttriWnd::eventFilter(QObject* watched, QEvent* e)
{
    if (m_list && watched == m_list->viewport()) {
        if (e->type() == QEvent::Leave && m_list->FileTip()) m_list->FileTip()->HidePreview();
        // The event is only watched, and the list still has to receive it.
        return false;
    }
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Tab) {
        const int from = FieldOfEdit(platform::ControlId(watched));
        // Tab runs from author to subject, keyword and description, and stays on the description;
        // from the name it goes to the author. Shift+Tab arrives as Key_Backtab and is not caught
        // here.
        const int to = from == kAuthor ? kSubject : from == kSubject ? kKeyword : from == kKeyword ? kDesc
                       : from == kDesc ? kDesc : kAuthor;
        FocusEdit(to);
        // Swallows the key, or the edit or Qt's own focus order would act on it as well.
        return true;
    }
    return WindowMessageTarget::eventFilter(watched, e);
}

void CVideoAttriWnd::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    bool overField = false;
    for (int f : {kAuthor, kSubject, kKeyword, kDesc}) overField = overField || m_fields[f].rect.ToQRect().contains(p);
    setCursor(overField ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void CVideoAttriWnd::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    // Clicks inside an edit go to the edit; this catches those on the box's rim around it. The
    // name is left out, here and in the hover cursor.
    for (int f : {kAuthor, kSubject, kKeyword, kDesc})
        if (m_fields[f].rect.ToQRect().contains(p)) {
            FocusEdit(f);
            return;
        }
    QWidget::mousePressEvent(e);
}
