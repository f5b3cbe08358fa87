#include "VirtualTip.h"

#include "platform/qt/WindowNotify.h"

CVirtualTip::CVirtualTip(const QString& name) { setObjectName(name); }

bool CVirtualTip::CreateTip(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    platform::SetControlId(this, id);
    setGeometry(rect);
    show();
    return OnCreateTip();
}
