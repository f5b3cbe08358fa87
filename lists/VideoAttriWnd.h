#pragma once
// CVideoAttriWnd: the attribute pane under the recorded-video list. It shows the focused file's
// name, format, size and date and its four free-text attributes, edited in place; an edit is
// committed when its field loses the focus, and committing the name renames the file.
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "PJEdit.h"
#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"

class CListCtrlLocalFile;

// One labelled field of the pane (and of the attribute dialog).
struct ATTRI_FIELD_ITEM {
    CPJEdit* edit = nullptr;  // owned by the Qt parent
    RECT rect;
    int active = 0;
    QString caption;
    QString value;

    bool Draw(QPainter* dc, int captionLeft, const QFont& font) const;
};

// An empty text when the name can be a file name, else the message why not.
QString CheckFileName(const QString& name);
// The same check answering the message's skin key ("str_msg_nameempty", "str_msg_namelong",
// "str_msg_namechar").
QString CheckFileNameKey(const QString& name);
// "512B", "1.5K", "2K", "1.5M", "1G".
QString FormatFileSizeShort(qint64 bytes);
// The file's last-write date, local time, "YYYY-MM-DD"; empty when it is missing.
QString GetFileDateText(const QString& path);
// The path without its last component.
QString GetFolderOfPath(const QString& path);
// folder/name plus the extension with its dot; no dot for a file without an extension.
QString MakeRenamedPath(const QString& oldPath, const QString& name, const QString& format);
// Renames a media file and moves its attribute row: both or neither. On failure the skin's text
// that says why.
QString RenameMediaWithAttributes(const QString& oldPath, const QString& newPath);

class CVideoAttriWnd;
// The pane that shows the focused file of list (null when none does).
CVideoAttriWnd* AttributePaneOf(const CListCtrlLocalFile* list);

class CVideoAttriWnd : public platform::WindowMessageTarget<QWidget> {
public:
    enum Field { kName, kFormat, kSize, kDate, kAuthor, kSubject, kKeyword, kDescCaption, kDesc, kFieldCount };
    enum : unsigned { IDC_AUTHOR = 10001, IDC_SUBJECT = 10002, IDC_KEYWORD = 10003, IDC_DESC = 10004, IDC_NAME = 10005 };

    explicit CVideoAttriWnd(QWidget* parent = nullptr);

    bool Create(QWidget* parent, const QRect& rect);
    void LoadFile(const QString& path);
    // The list whose row follows a rename. Out of line: the header knows the list by name only.
    void SetFileList(CListCtrlLocalFile* list);
    CListCtrlLocalFile* FileList() const;
    // Another window renamed or deleted files: the pane shows what is on disk now.
    void FollowRename(const QString& oldPath, const QString& newPath);
    void FollowRemoval(const QString& path);
    // The shown file was rewritten in place: its size and date are read again; the fields
    // being edited keep what was typed.
    void FollowChange(const QString& path);

    QString CurrentPath() const { return m_path; }
    const ATTRI_FIELD_ITEM& FieldItem(int i) const { return m_fields[i]; }
    CPJEdit* Edit(int field) const { return m_fields[field].edit; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool m_committing = false;  // a field's commit (and its box) is under way
    void Layout();
    void ReadSizeAndDate();
    int FieldOfEdit(unsigned id) const;
    void OnEditCommit(unsigned id);
    void CommitName();
    void FocusEdit(int field);

    ATTRI_FIELD_ITEM m_fields[kFieldCount];
    QString m_path;
    QFont m_titleFont;
    QFont m_font;
    QPointer<CListCtrlLocalFile> m_list;
};
