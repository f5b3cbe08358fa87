#pragma once
// CDlgVideoConvert: re-encodes one video into one of the output formats, at 25 or 30 frames per
// second or at the source's rate, into a folder of the user's choice. The dialog stays open.
#include "EditExportDialog.h"

class QComboBox;
class QLineEdit;

class CDlgVideoConvert : public CEditExportDialog {
public:
    enum { RATE_25, RATE_30, RATE_SOURCE };
    // The skin's caption anchors, then the two notifications that have no anchor.
    enum : int { ANCHOR_SELECT_VIDEO = 7, ANCHOR_SELECT_FOLDER, NOTIFY_APPLY, NOTIFY_CLOSE };

    CDlgVideoConvert(ZBSkinLoader* loader, QWidget* parent, const QString& sourcePath);
    ~CDlgVideoConvert() override;

    bool OnInitDialog() override;
    void OnOK() override;

    QLineEdit* SourceEdit() const { return m_source; }
    QLineEdit* FolderEdit() const { return m_folder; }
    QComboBox* FormatList() const { return m_format; }
    QComboBox* RateList() const { return m_rate; }
    const QString& OutputPath() const { return m_outputPath; }

    bool DrawBackground(QPainter& dc, const RECT* rc) override;

protected:
    void OnAnchor(int id) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    void Refuse(const char* key, QWidget* focus);

    QString m_sourcePath;
    QLineEdit* m_source = nullptr;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_format = nullptr;
    QComboBox* m_rate = nullptr;
    QString m_outputPath;
};
