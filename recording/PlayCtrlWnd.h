#pragma once
// CPlayCtrlWnd: the window a camera picture's player draws into. It is a platform video target:
// the engine presents BGRA pictures at its client size from its draw thread, the widget copies
// them under a lock and repaints through the event loop. It is an ordinary child of its host,
// so the host's drawing overlay lies over it in the same backing store.
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include "Tarquo.h"

class CCameraPicture;

class CPlayCtrlWnd : public QWidget {
public:
    enum { kId = 2002 };
    CPlayCtrlWnd(QWidget* host, CCameraPicture* owner);
    ~CPlayCtrlWnd() override;

    TarquoWindow Handle() const { return m_handle; }
    void SetTargetHost(QWidget* host) { m_targetHost = host; }
    QWidget* TargetHost() const { return m_targetHost; }
    CCameraPicture* Owner() const { return m_owner; }
    // Makes the target host the owner's host and moves the picture into it.
    void AttachToHost();
    // The last picture presented (a copy); null before the first.
    QImage LastFrame() const;
    // A new run begins: the picture kept from the one before turns black until its first.
    void BlankFrame();
    int FramesPresented() const { return m_frames.load(); }
    // Engine side, any thread. The owner stops its player before this window goes.
    static bool ClientSizeProc(void* user, int* width, int* height);
    static void PresentProc(void* user, const std::uint8_t* bgra, int width, int height, int stride);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    enum class Button { Move, Down, Up };
    void Forward(QMouseEvent* e, Button what);

    mutable std::mutex m_mutex;
    QImage m_frame;
    QImage m_spare;  // the draw thread's next picture; touched by it alone
    std::atomic<int> m_width{1}, m_height{1};
    TarquoWindow m_handle = 0;
    QPointer<QWidget> m_targetHost;
    CCameraPicture* m_owner;
    std::atomic<int> m_frames{0};
};
