#pragma once
// CVirtualTip: a parameter popup of the bottom bar, a child of the popup host (CPjWndTip) that
// the host shows in its band above the bar.
#include <QString>
#include <QWidget>

#include "platform/qt/WindowMessage.h"

class CVirtualTip : public platform::WindowMessageTarget<QWidget> {
public:
    // name: the window's name, the popup's class name.
    explicit CVirtualTip(const QString& name);

    // True when the host may hide the popup now.
    virtual bool CanHide() const { return true; }
    // Makes the popup a shown child of parent with control id `id` at rect, then builds its
    // controls; false when they cannot be made (the window stays).
    bool CreateTip(const QRect& rect, QWidget* parent, unsigned id);

    platform::LRESULT_T OnWindowMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T) override { return 0; }

protected:
    virtual bool OnCreateTip() { return true; }
};
