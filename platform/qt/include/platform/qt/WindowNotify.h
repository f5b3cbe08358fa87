#pragma once
// The one way skinned controls tell their owners what happened, over the window messages of
// WindowMessage.h: a WM_NOTIFY sent to the owner with wParam = the control id and lParam = a
// NotifyHeader (or a record that begins with one) whose code is the anchor id or the control's
// own notification code and whose idFrom is the control id. Buttons answer with WM_COMMAND
// (MakeWParam(id, BN_CLICKED)), scroll bars with WM_HSCROLL / WM_VSCROLL, caption buttons with
// WM_SYSCOMMAND to their own window. Control ids live in the widget property "ctrlId".
#include <QObject>

#include <cstdint>
#include <type_traits>

#include "platform/qt/WindowMessage.h"

namespace platform {

// Message ids keep the values the program has always used for them.
enum : std::uint32_t {
    WM_NOTIFY = 0x004E,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
    WM_VSCROLL = 0x0115,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_MOUSEHOVER = 0x02A1,
    WM_MOUSELEAVE = 0x02A3,
    WM_SETCURSOR = 0x0020,
};

// Button notification in the high word of WM_COMMAND's wParam.
constexpr std::uint32_t BN_CLICKED = 0;

// System commands of the caption buttons.
enum : std::uint32_t {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_MOUSEMENU = 0xF090,
    SC_RESTORE = 0xF120,
    SC_CONTEXTHELP = 0xF180,
};

struct NotifyHeader {
    QObject* hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;
    int code = 0;
};

constexpr std::uint32_t MakeLong(int low, int high) {
    return (std::uint32_t(low) & 0xFFFFu) | ((std::uint32_t(high) & 0xFFFFu) << 16);
}
constexpr WPARAM_T MakeWParam(int low, int high) { return WPARAM_T(MakeLong(low, high)); }
constexpr int LowWord(std::uintptr_t v) { return int(v & 0xFFFFu); }
constexpr int HighWord(std::uintptr_t v) { return int((v >> 16) & 0xFFFFu); }
// Signed 16-bit halves, as mouse positions are packed.
constexpr int SignedLowWord(std::uintptr_t v) { return int(std::int16_t(v & 0xFFFFu)); }
constexpr int SignedHighWord(std::uintptr_t v) { return int(std::int16_t((v >> 16) & 0xFFFFu)); }

// The control id a widget carries (0 when none).
unsigned ControlId(const QObject* control);
void SetControlId(QObject* control, unsigned id);

// Sends WM_NOTIFY {from, ControlId(from), code} to `to`; the receiver's result, 0 when there is
// no receiver or it does not handle window messages.
LRESULT_T SendNotify(QObject* to, QObject* from, int code);
// What a WM_NOTIFY carries: the header, and the whole record with its type.
struct NotifyParcel {
    const NotifyHeader* header = nullptr;
    MessageObject record;
};

// Sends a record the caller filled: a NotifyHeader, a record derived from one, or a record whose
// `hdr` is its header.
template <class Record>
LRESULT_T SendNotifyRecord(QObject* to, const Record* record) {
    if (!to || !record) return 0;
    const NotifyHeader* header;
    if constexpr (std::is_base_of_v<NotifyHeader, Record>)
        header = record;
    else
        header = &record->hdr;
    const NotifyParcel parcel{header, MessageObject{&typeid(Record), record}};
    return SendObjectMessage(to, WM_NOTIFY, WPARAM_T(header->idFrom), &parcel);
}

// The record a WM_NOTIFY carries: its header, or the whole record when it was sent as that type;
// an empty record (code 0, from no control) otherwise.
template <class Record = NotifyHeader>
const Record& NotifyRecordOf(LPARAM_T lParam) {
    static const Record none{};
    const NotifyParcel* parcel = ParamObject<NotifyParcel>(lParam);
    if (!parcel) return none;
    if constexpr (std::is_same_v<Record, NotifyHeader>) {
        return *parcel->header;
    } else {
        const MessageObject& r = parcel->record;
        return r.type && *r.type == typeid(Record) ? *static_cast<const Record*>(r.object) : none;
    }
}

}  // namespace platform
