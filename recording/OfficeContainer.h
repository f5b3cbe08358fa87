#pragma once
// COfficeContainer: the centre window's courseware view. A Word, Excel or PowerPoint document is
// converted to PDF by a child LibreOffice (COfficeConverter) and shown page by page, drawn by
// this widget itself under the drawing overlay, so drawing and recording work as over the camera
// picture. While no document is open the open bar offers the kinds; while a conversion runs a
// converting text counts its seconds. No window or process outside our own converter is touched.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "DrawToolSettings.h"
#include "DrawWnd.h"
#include "OfficeConverter.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

class CKeJianParaTip;
class ZBSkinLoader;
class ZBToolBar;
struct DrawStyle;

class COfficeContainer : public platform::WindowMessageTarget<QWidget>, public CDrawWndHost {
public:
    enum : int { IDC_OFFICE = 1003, IDC_OPEN_BAR = 112 };
    // Anchors of the open bar.
    enum : int { OPEN_PPT = 7, OPEN_WORD = 8, OPEN_EXCEL = 9, OPEN_OFFICE = 10 };
    enum : unsigned { TIMER_RENDER = 1, TIMER_CONVERTING = 2 };

    explicit COfficeContainer(QWidget* parent = nullptr);
    ~COfficeContainer() override;

    // The skin of the open bar and the colours (default: the application's).
    void SetSkinLoader(ZBSkinLoader* loader) { m_loader = loader; }
    bool Create(const QRect& rect, QWidget* parent, int id);
    void SetTip(CKeJianParaTip* tip) { m_tip = tip; }
    // The style shared by every view's tools.
    void SetDrawStyle(DrawStyle* style) { m_sharedStyle = style; }
    // Answers the open dialog with a path (empty: cancelled); the default asks the user.
    // The open dialog's filter for an open button's code (empty for other codes), and the folder
    // the dialog starts in.
    static QString DialogFilter(int code);
    QString DialogStartFolder() const;
    void SetFileChooser(std::function<QString(const QString& filter)> chooser) { m_chooseFile = std::move(chooser); }

    // An open button: its file dialog, then the chosen document.
    void OnOpenButton(int code);
    // Shows the document from the cache or starts its conversion; false when it cannot be shown
    // at all (unknown kind, LibreOffice or its part missing), after telling the user.
    bool OpenDocument(const QString& path);
    void CloseDocument();
    void NextPage();
    void PrevPage();
    void ShowOverlay(bool show);
    int RepositionOverlay();
    void ApplyToolSettings();
    void ClearDrawing();

    int DocKind() const { return m_nDocKind; }
    QString DocName() const { return m_strDocName; }
    bool IsConverting() const { return m_converter.IsRunning(); }
    bool HasPages() const { return m_doc != nullptr; }
    int PageIndex() const { return m_nPage; }
    int PageCount() const;
    // The last message shown to the user (empty when none since the last open).
    QString LastMessage() const { return m_lastMessage; }
    // The converting text, empty while no conversion runs.
    QString ConvertingText() const;
    QWidget* OpenBar() const;
    CDrawWnd* DrawWnd() { return &m_drawWnd; }
    DrawToolSettings& ToolSettings() { return m_toolSettings; }
    COfficeConverter& Converter() { return m_converter; }

    // CDrawWndHost
    void RepaintView() override { update(); }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnTimer(unsigned id);
    void OnConverted(COfficeConverter::Result result, const QString& pdf);
    void ShowDocument(std::unique_ptr<IPdfDocument> doc);
    void RenderPage();
    QRect PageRect() const;
    void Tell(const QString& key, const QString& arg = QString());
    void ShowPageBar(bool show);

    ZBSkinLoader* m_loader = nullptr;
    ZBToolBar* m_openBar = nullptr;
    COLORREF m_clrBack = 0x222222;
    int m_nDocKind = OFFICE_DOC_NONE;
    QString m_strDocName;
    QString m_strDocPath;
    CDrawWnd m_drawWnd;
    DrawToolSettings m_toolSettings;
    DrawStyle* m_sharedStyle = nullptr;
    QPointer<CKeJianParaTip> m_tip;
    COfficeConverter m_converter;
    std::unique_ptr<IPdfDocument> m_doc;
    int m_nPage = 0;
    QImage m_pageImage;
    QSizeF m_pageSize;  // of the shown page, in points
    QString m_lastMessage;
    std::function<QString(const QString&)> m_chooseFile;
    platform::WindowTimerSet m_timers;
};
