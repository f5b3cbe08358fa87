#pragma once
// The skinned frame over any top-level widget class (the main frame uses it over
// QMainWindow): a frameless window whose caption, caption buttons, borders and background the
// skin draws, whose skin decides its size, and whose anchors report clicks to the window itself.
#include <QEvent>
#include <QWidget>

#include "ZBFrameWindow.h"
#include "platform/qt/WindowMessage.h"

template <class Base>
class ZBWndFrameT : public platform::WindowMessageTarget<Base>, public ZBFrameWindow {
public:
    ZBWndFrameT(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent = nullptr)
        : platform::WindowMessageTarget<Base>(parent), ZBFrameWindow(false)
    {
        this->setMouseTracking(true);
        // Without its skin part the window is a plain frame window with the system's caption; a
        // window given no name yet (the dialogs) loads its skin later and stays frameless.
        this->setWindowFlag(Qt::FramelessWindowHint, name.isEmpty() || (LoadSkin(skinLoader, name) && IsLoaded()));
    }

    QWidget* FrameWidget() override { return this; }

    // Creates the window at the skin's size: the requested size only counts when the skin
    // has no background picture.
    virtual bool Create(const QString& title, const QRect& rc)
    {
        this->setWindowTitle(title);
        if (!IsLoaded()) {
            this->setGeometry(rc);
            return true;
        }
        SIZE size;
        CalcFrameLayout(&size, rc.width(), rc.height());
        this->setGeometry(rc.x(), rc.y(), size.cx, size.cy);
        this->setAttribute(Qt::WA_TranslucentBackground, transparencyType == 2);
        UpdateWindowRegion();
        SetTransparency(transparencyValue);
        UpdateToolTips();
        ApplyFrameGeometry();
        return true;
    }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override
    {
        platform::LRESULT_T result = 0;
        HandleFrameMessage(message, wParam, lParam, &result);
        return result;
    }

protected:
    bool event(QEvent* e) override
    {
        if (HandleFrameEvent(e))
            return true;
        return platform::WindowMessageTarget<Base>::event(e);
    }
};
