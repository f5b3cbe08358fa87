#pragma once
// The pressure of a pen on X11 read from XInput 2 device events: the valuator whose label is
// "Abs Pressure" on the event's source device, scaled by that valuator's range to 0..1. Devices
// are asked for their classes once and again when they change.
#include <cstdint>
#include <optional>
#include <unordered_map>

struct xcb_connection_t;
struct xcb_input_xi_device_info_t;
struct xcb_input_button_press_event_t;

namespace platform {

class X11PenPressure {
public:
    struct Valuator {
        std::uint16_t number = 0;
        double min = 0, max = 0;
    };

    // The pressure valuator among a device's classes; none for a device without one (a mouse) or
    // with an empty range.
    static std::optional<Valuator> FindValuator(const xcb_input_xi_device_info_t* device, std::uint32_t pressureLabel);
    // The pressure 0..1 a button or motion event carries for `valuator`; none when its valuator
    // mask leaves the pressure out (unchanged since the last event).
    static std::optional<double> Decode(const xcb_input_button_press_event_t* event, const Valuator& valuator);

    explicit X11PenPressure(xcb_connection_t* connection);

    // The pressure of an event from its source device.
    std::optional<double> Of(const xcb_input_button_press_event_t* event);
    // A device changed its classes, or devices came or went: ask again.
    void Forget(std::uint16_t deviceId) { m_devices.erase(deviceId); }
    void ForgetAll() { m_devices.clear(); }

private:
    xcb_connection_t* m_connection;
    std::uint32_t m_label = 0;  // the atom "Abs Pressure"
    std::unordered_map<std::uint16_t, std::optional<Valuator>> m_devices;
};

}  // namespace platform
