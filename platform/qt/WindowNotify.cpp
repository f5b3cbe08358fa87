/*
 * Keeps a control's numeric id in a property of the QObject, 0 when none was set, and sends
 * notifications that carry the sender and its id. The header is a local of SendNotify, so its
 * address is good only until that call returns.
 */
#include "platform/qt/WindowNotify.h"

#include <QVariant>

namespace platform {

namespace {
constexpr const char* kControlIdProperty = "ctrlId";
}

unsigned ControlId(const QObject* control) {
    if (!control) return 0;
    const QVariant v = control->property(kControlIdProperty);
    return v.isValid() ? v.toUInt() : 0;
}

void SetControlId(QObject* control, unsigned id) {
    if (control) control->setProperty(kControlIdProperty, id);
}

LRESULT_T SendNotify(QObject* to, QObject* from, int code) {
    NotifyHeader header;
    header.hwndFrom = from;
    header.idFrom = ControlId(from);
    header.code = code;
    return SendNotifyRecord(to, &header);
}

}  // namespace platform
