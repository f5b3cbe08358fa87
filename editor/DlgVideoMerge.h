#pragma once
// CDlgVideoMerge: joins the checked videos of its list, in list order, into one new file of a
// chosen format and size. Rows can be added, moved and removed. The dialog stays open.
#include "EditExportDialog.h"
#include "ListCtrlCombineVideo.h"

class QComboBox;
class QLineEdit;

// The output size of a resolution entry; false for "same as the first video".
bool MergeResolutionSize(int entry, int* width, int* height);

class CDlgVideoMerge : public CEditExportDialog {
public:
    static constexpr int kResolutionSameAsFirst = 5;
    // The skin's caption anchors, then the two notifications that have no anchor.
    enum : int { ANCHOR_UP = 7, ANCHOR_DOWN, ANCHOR_DELETE, ANCHOR_ADD_VIDEO, ANCHOR_BROWSE, NOTIFY_APPLY, NOTIFY_CLOSE };

    CDlgVideoMerge(ZBSkinLoader* loader, QWidget* parent, const std::vector<QString>& paths);
    ~CDlgVideoMerge() override;

    bool OnInitDialog() override;
    void OnOK() override;
    void MoveUp();
    void MoveDown();
    void DeleteChecked();
    void AddVideos(const QStringList& paths);

    CListCtrlCombineVideo* List() { return &m_list; }
    QLineEdit* FolderEdit() const { return m_folder; }
    QComboBox* FormatList() const { return m_format; }
    QComboBox* ResolutionList() const { return m_resolution; }
    const QString& OutputPath() const { return m_outputPath; }

    bool DrawBackground(QPainter& dc, const RECT* rc) override;

protected:
    void OnAnchor(int id) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();

    std::vector<QString> m_paths;
    CListCtrlCombineVideo m_list;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_resolution = nullptr;
    QString m_outputPath;
};
