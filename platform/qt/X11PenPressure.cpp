/*
 * Reads pen pressure out of XInput 2 pointer events for one X connection. The constructor resolves
 * the axis label, Of looks up the source device's pressure axis in m_devices, querying the server
 * on a miss, and Decode picks that axis's value from the event and scales it. A missing label,
 * reply or axis ends as an empty result.
 */
#include "platform/qt/X11PenPressure.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// The fraction counts in units of 1/2^32 and is added even to a negative integral: -2 with frac
// 0x80000000 is -1.5.
double FromFixed(const xcb_input_fp3232_t& v) { return double(v.integral) + double(v.frac) / 4294967296.0; }

}  // namespace

std::optional<X11PenPressure::Valuator> X11PenPressure::FindValuator(const xcb_input_xi_device_info_t* device,
                                                                     std::uint32_t pressureLabel)
{
    // A label of none would match an axis that has no label, so it must not reach the comparison.
    if (!device || pressureLabel == XCB_ATOM_NONE) return std::nullopt;
    for (auto it = xcb_input_xi_device_info_classes_iterator(device); it.rem; xcb_input_device_class_next(&it)) {
        if (it.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) continue;
        const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(it.data);
        if (v->label != pressureLabel) continue;
        const Valuator found{v->number, FromFixed(v->min), FromFixed(v->max)};
        // Decode divides by this range.
        if (found.max <= found.min) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

std::optional<double> X11PenPressure::Decode(const xcb_input_button_press_event_t* event, const Valuator& valuator)
{
    const int words = xcb_input_button_press_valuator_mask_length(event);
    // The mask comes in 32-bit words; this bound keeps isSet inside it.
    if (valuator.number >= words * 32) return std::nullopt;
    const std::uint32_t* mask = xcb_input_button_press_valuator_mask(event);
    auto isSet = [mask](int bit) { return (mask[bit / 32] >> (bit % 32)) & 1u; };
    if (!isSet(valuator.number)) return std::nullopt;
    // The values follow the mask's set bits in order.
    int index = 0;
    // With bits 0, 1 and 3 set, valuator 3 has index 2, the third value sent.
    for (int bit = 0; bit < valuator.number; ++bit) index += int(isSet(bit));
    if (index >= xcb_input_button_press_axisvalues_length(event)) return std::nullopt;
    const double value = FromFixed(xcb_input_button_press_axisvalues(event)[index]);
    return std::clamp((value - valuator.min) / (valuator.max - valuator.min), 0.0, 1.0);
}

X11PenPressure::X11PenPressure(xcb_connection_t* connection) : m_connection(connection)
{
    static const char name[] = "Abs Pressure";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    if (atom) m_label = atom->atom;
}

std::optional<double> X11PenPressure::Of(const xcb_input_button_press_event_t* event)
{
    auto found = m_devices.find(event->sourceid);
    if (found == m_devices.end()) {
        std::optional<Valuator> valuator;
        std::unique_ptr<xcb_input_xi_query_device_reply_t, decltype(&std::free)> reply(
            xcb_input_xi_query_device_reply(m_connection, xcb_input_xi_query_device(m_connection, event->sourceid), nullptr),
            &std::free);
        if (reply) {
            for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem; xcb_input_xi_device_info_next(&it))
                if (it.data->deviceid == event->sourceid) valuator = FindValuator(it.data, m_label);
        }
        // An empty result is stored too, so a mouse costs one blocking query rather than one per
        // event, until Forget or ForgetAll.
        found = m_devices.emplace(event->sourceid, valuator).first;
    }
    if (!found->second) return std::nullopt;
    return Decode(event, *found->second);
}

}  // namespace platform
