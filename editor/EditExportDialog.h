#pragma once
// The base of the library's edit dialogs (watermark, title and tail, convert, merge): the shared
// background, OK and Cancel, message boxes and the run of the export dialog.
#include <functional>
#include <initializer_list>
#include <memory>

#include "DlgExportProgress.h"
#include "ZBButton.h"
#include "ZBDialogFrame.h"

class QComboBox;
class QLineEdit;

class CEditExportDialog : public ZBDialogFrame {
public:
    // The client size of the edit dialogs' shared template (500 x 300 dialog units) in pixels,
    // with the export dialog's conversion (6 x 13 pixel base units); the skin's caption adds to it.
    static constexpr int kTemplateWidth = 750;
    static constexpr int kTemplateHeight = 488;

    CEditExportDialog(ZBSkinLoader* loader, QWidget* parent, const char* skinName, const char* titleKey);
    ~CEditExportDialog() override;

    int DoModal() { return exec(); }
    bool OnInitDialog() override;
    virtual void OnOK() = 0;

    bool DrawBackground(QPainter& dc, const RECT* rc) override;
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    // Whether a push-down caption anchor is down.
    bool IsAnchorPushed(int id) const;

protected:
    void SetAnchorPushed(int id, bool pushed);
    // A click on one of the skin's caption anchors (its id, 7 on).
    virtual void OnAnchor(int /*id*/) {}
    // The export runner of one job; the tests give one without its boxes.
    virtual std::unique_ptr<CDlgExportProgress> NewExportRunner();
    virtual void ShowMessage(const QString& text);
    void ShowSkinMessage(const char* key) { ShowMessage(GetSkinText(key)); }
    // The error box (with its icon) of load and export failures.
    virtual void ShowErrorBox(const QString& text);
    void ShowSkinError(const char* key) { ShowErrorBox(GetSkinText(key)); }
    static QString GetSkinText(const char* key);
    // Shows the controls made while the dialog opens (children created under a shown window stay
    // hidden); ones hidden on purpose stay hidden.
    void ShowNewChildren();
    // The output folder edit (borderless, the default output folder), and the format list ("avi",
    // "mp4", "flv", "wmv"; avi chosen), of the convert, merge and generate dialogs.
    QLineEdit* NewOutputFolderEdit();
    // Widens a list to show its longest entry whole.
    static void FitComboWidth(QComboBox* list);
    // The folder browser of their folder anchors: the chosen folder goes into the edit.
    void BrowseFolderInto(QLineEdit* edit);
    QComboBox* NewFormatList();
    // The font list of the text dialogs (watermark, subtitle): the installed families, on the one
    // *face names (any case; else the first), which *face then takes. Another family chosen later
    // goes to *face and runs onChange.
    QComboBox* NewFontFaceList(QString* face, std::function<void()> onChange);
    // Their size list's entries and the one it starts on ("24").
    static constexpr int kTextSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
    static constexpr int kDefaultTextSizeEntry = 10;
    // Enter does nothing in the title/tail, convert, merge and generate dialogs, Escape nothing
    // in the last three: not even on a focused OK.
    void SwallowEnter(bool escapeToo);
    // The labels' font: the skin's default face at this pixel height.
    static QFont LabelFont(int pixelHeight = 12);
    // Gives edits and lists the skin's text font ("common_txt"); without it they keep theirs.
    void UseSkinTextFont(std::initializer_list<QWidget*> controls) const;

    std::unique_ptr<ZBButton> m_ok;
    std::unique_ptr<ZBButton> m_cancel;

private:
    const char* m_titleKey;
};
