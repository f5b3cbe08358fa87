#pragma once
// CDlgVidAttr: edits one library video: its file name (renaming the file on OK) and its four
// attributes. OK checks the texts, renames when the name changed and writes only what changed;
// the item then shows the new texts. exec() gives 1 after OK, 2 for Cancel.
#include <array>
#include <memory>

#include "Settings.h"
#include "ListCtrlLocalFile.h"  // complete before VideoAttriWnd.h, whose setter needs it
#include "VideoAttriWnd.h"
#include "ZBButton.h"
#include "ZBDialogFrame.h"

class CListCtrlLocalFile;
struct VIDEO_LIST_ITEM;

// Empty when the text can be an author (or a subject), else the skin text that says why.
QString CheckAuthorText(const QString& text);
QString CheckSubjectText(const QString& text);

class CDlgVidAttr : public ZBDialogFrame {
public:
    enum Field { NAME, AUTHOR, SUBJECT, KEYWORD, DESCRIPTION, FIELD_COUNT };
    static constexpr unsigned kEditIds[FIELD_COUNT] = {10005, 10001, 10002, 10003, 10004};

    // leftList: the recorded-video list whose row follows a rename (may be null).
    CDlgVidAttr(ZBSkinLoader* loader, QWidget* parent, VIDEO_LIST_ITEM* item, CListCtrlLocalFile* leftList = nullptr);
    ~CDlgVidAttr() override;

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    void OnOK();
    CPJEdit* Edit(Field f) const { return m_fields[f].edit; }
    const ATTRI_FIELD_ITEM& FieldItem(Field f) const { return m_fields[f]; }

    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    virtual void ShowError(const QString& text);
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    void Load();
    void Refuse(const QString& message, Field focus);
    // Writes one attribute when it changed; the item takes the new text.
    // False, with the field refused, when the value could not be stored.
    bool StoreAttribute(Field f, FileAttribute which, QString* itemValue);

    VIDEO_LIST_ITEM* m_item;
    CListCtrlLocalFile* m_leftList;
    std::array<ATTRI_FIELD_ITEM, FIELD_COUNT> m_fields;
    std::unique_ptr<ZBButton> m_ok;
    std::unique_ptr<ZBButton> m_cancel;
};
