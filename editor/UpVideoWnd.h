#pragma once
// CUpVideoWnd: the upload page of the video-edit area: Back, a title band and Upload.
#include <QWidget>

#include <functional>

#include "ZBToolBar.h"
#include "platform/qt/WindowMessage.h"

class ZBSkinLoader;

class CUpVideoWnd : public platform::WindowMessageTarget<QWidget> {
public:
    static constexpr unsigned IDC_LEFT_BAR = 1001;
    static constexpr unsigned IDC_RIGHT_BAR = 1002;
    // Anchors: the left bar's back button; the right bar's upload and exit buttons.
    enum : int { ANCHOR_BACK = 7, ANCHOR_UPLOAD = 7, ANCHOR_EXIT = 8 };

    CUpVideoWnd(ZBSkinLoader* loader, QWidget* parent = nullptr);

    bool Create(const QRect& rc, QWidget* parent, unsigned id);
    // Back: what the video-edit area does to show its library again.
    void SetBackHandler(std::function<void()> back) { m_back = std::move(back); }
    // Upload: the chooser, shared with the library page's Upload command.
    void SetUploadHandler(std::function<void()> upload) { m_upload = std::move(upload); }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    ZBToolBar* RightBar() { return &m_right; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ZBSkinLoader* m_loader;
    ZBToolBar m_left;
    ZBToolBar m_right;
    std::function<void()> m_back;
    std::function<void()> m_upload;
};
