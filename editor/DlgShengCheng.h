#pragma once
// CDlgShengCheng: the timeline editor's generate dialog. Folder, format, output size and frame
// rate; OK writes the whole timeline through the export runner and closes on success.
#include "EditExportDialog.h"

class QComboBox;
class QLineEdit;

// The output size of a resolution entry: the five fixed sizes, or the first material's size with
// each side rounded to 16 (entry 5); 0 x 0 for any other entry.
void GenerateOutputSize(int entry, int firstWidth, int firstHeight, int* width, int* height);

class CDlgShengCheng : public CEditExportDialog {
public:
    enum { RESOLUTION_FIRST = 5 };
    enum { RATE_25, RATE_30, RATE_TIMELINE };
    // The skin's one caption anchor besides Close.
    enum : int { ANCHOR_SELECT_FOLDER = 7 };

    CDlgShengCheng(ZBSkinLoader* loader, QWidget* parent, int firstWidth, int firstHeight);
    ~CDlgShengCheng() override;

    bool OnInitDialog() override;
    void OnOK() override;
    bool DrawBackground(QPainter& dc, const RECT* rc) override;

    // The timeline's sources for the export runner (a copy taken when OK is pressed).
    void SetSourceAdder(CDlgExportProgress::SourceAdder adder) { m_adder = std::move(adder); }

    QLineEdit* FolderEdit() const { return m_folder; }
    QComboBox* FormatList() const { return m_format; }
    QComboBox* ResolutionList() const { return m_resolution; }
    QComboBox* RateList() const { return m_rate; }
    const QString& OutputPath() const { return m_outputPath; }

protected:
    void OnAnchor(int id) override;

private:
    void Refuse(const char* key, QWidget* focus);

    int m_firstWidth;
    int m_firstHeight;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_resolution = nullptr;
    QComboBox* m_rate = nullptr;
    QString m_outputPath;
    CDlgExportProgress::SourceAdder m_adder;
};
