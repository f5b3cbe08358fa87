#pragma once
// CDlgAddVideoHead: puts a still picture before (title) and/or after (tail) one video, each shown
// for a number of seconds, and exports the result as a new file. The dialog stays open.
#include <QImage>

#include "EditExportDialog.h"
#include "HeadTailSource.h"

class QLineEdit;

class CDlgAddVideoHead : public CEditExportDialog {
public:
    static constexpr double kMaxSeconds = 120.0;
    // The skin's caption anchors, then the two notifications that have no anchor.
    enum : int {
        ANCHOR_HEAD_BROWSE = 7,
        ANCHOR_HEAD_RESET,
        ANCHOR_TAIL_BROWSE,
        ANCHOR_TAIL_RESET,
        NOTIFY_APPLY,
        NOTIFY_CLOSE,
    };
    // Where the duration label and edit of the title (true) or the tail lie.
    static QRect SecondsLabelRect(bool title);
    static QRect SecondsEditRect(bool title);

    CDlgAddVideoHead(ZBSkinLoader* loader, QWidget* parent, const QString& videoPath);
    ~CDlgAddVideoHead() override;

    bool OnInitDialog() override;
    void OnOK() override;

    // The picture of the title (true) or the tail; false when it was not taken.
    bool ChoosePicture(bool title, const QString& path);
    void RemovePicture(bool title);
    void SetSeconds(bool title, const QString& text);
    const CHeadTailSource& Sources() const { return m_sources; }
    const QString& OutputPath() const { return m_outputPath; }

    bool DrawBackground(QPainter& dc, const RECT* rc) override;

protected:
    void OnAnchor(int id) override;
    // Yes to a picture whose size differs from the video's.
    virtual bool AskSizeDifferent();

private:
    struct End {
        QString path;
        QImage picture;
        QLineEdit* seconds = nullptr;
    };
    void Browse(bool title);
    // The item of one end, or null for no item; false when the duration is refused.
    bool ReadEnd(End& end, const char* tooLongKey, int flag, std::unique_ptr<HEAD_TAIL_ITEM>* item);

    QString m_videoPath;
    int m_width = 0, m_height = 0, m_duration = 0;
    End m_title, m_tail;
    CHeadTailSource m_sources;
    QString m_outputPath;
};
