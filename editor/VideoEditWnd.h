#pragma once
// CVideoEditWnd: the video-edit screen of the main window. It holds the library, the advanced
// editor and the upload page and shows one at a time, each filling the screen.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "MainEditWnd.h"
#include "UpVideoWnd.h"

class CVideoEditWnd;

// The advanced editor as the video-edit page holds it: the page and how it takes the library's
// selected files.
struct AdvancedEditPage {
    QWidget* page = nullptr;
    std::function<void(const std::vector<QString>& paths)> open;
};

class CVideoEditWnd : public QWidget {
public:
    static constexpr unsigned IDC_MAIN_EDIT = 11001;
    static constexpr unsigned IDC_UPLOAD = 11002;
    static constexpr unsigned IDC_ADVANCED_EDIT = 11003;

    explicit CVideoEditWnd(ZBSkinLoader* loader);
    bool Create(const QRect& rc, QWidget* parent, unsigned id);

    // The library's commands; Upload opens the chooser unless the host gives its own.
    void SetLibraryCommands(LibraryCommands commands);
    // The advanced editor's page, made by the timeline editor.
    void SetAdvancedEditPage(QWidget* page);
    // Who builds the advanced editor page of every video-edit page made afterwards.
    static void SetAdvancedEditFactory(std::function<AdvancedEditPage(CVideoEditWnd*, ZBSkinLoader*)> factory);
    // The library's Back: the main workspace again.
    void GoToMainPage();
    void ShowLibrary();
    void ShowUpload();
    void ShowAdvancedEdit();
    void RunUploadChooser();

    CMainEditWnd* Library() { return &m_library; }
    CUpVideoWnd* Upload() { return &m_upload; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    CMainEditWnd m_library;
    CUpVideoWnd m_upload;
    QPointer<QWidget> m_advanced;
    std::function<void(const std::vector<QString>&)> m_openAdvanced;
    std::function<void()> m_back;
};
