// The pen's pressure from XInput 2 device events and device classes, built byte for byte as the
// server sends them.
#include <gtest/gtest.h>

#include <xcb/xinput.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/qt/X11PenPressure.h"

namespace {

using platform::X11PenPressure;

constexpr std::uint32_t kPressureLabel = 301, kAbsX = 302, kAbsY = 303, kTiltX = 304;

xcb_input_fp3232_t Fixed(double v)
{
    const double whole = std::floor(v);
    return {std::int32_t(whole), std::uint32_t((v - whole) * 4294967296.0)};
}

// Appends the bytes of `value` to a buffer of 32-bit words (the wire's unit).
template <typename T>
void Append(std::vector<std::uint32_t>& words, const T& value)
{
    static_assert(sizeof(T) % 4 == 0);
    const size_t at = words.size();
    words.resize(at + sizeof(T) / 4);
    std::memcpy(&words[at], &value, sizeof(T));
}

struct ValuatorSpec {
    std::uint16_t number;
    std::uint32_t label;
    double min, max;
};

// A device entry of a query-device answer: a three-button class, then the valuators.
std::vector<std::uint32_t> Device(const std::vector<ValuatorSpec>& valuators)
{
    std::vector<std::uint32_t> w;
    const char name[] = "pen";
    xcb_input_xi_device_info_t info{};
    info.deviceid = 9;
    info.type = XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER;
    info.num_classes = std::uint16_t(1 + valuators.size());
    info.name_len = sizeof name - 1;
    info.enabled = 1;
    Append(w, info);
    std::uint32_t nameWord = 0;
    std::memcpy(&nameWord, name, sizeof name - 1);
    w.push_back(nameWord);
    // Button class: header, one word of state, three label atoms.
    w.push_back(XCB_INPUT_DEVICE_CLASS_TYPE_BUTTON | (6u << 16));
    w.push_back(9u | (3u << 16));
    w.push_back(0);
    w.insert(w.end(), {1, 2, 3});
    for (const ValuatorSpec& v : valuators) {
        xcb_input_valuator_class_t c{};
        c.type = XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR;
        c.len = sizeof c / 4;
        c.sourceid = 9;
        c.number = v.number;
        c.label = v.label;
        c.min = Fixed(v.min);
        c.max = Fixed(v.max);
        c.mode = XCB_INPUT_VALUATOR_MODE_ABSOLUTE;
        Append(w, c);
    }
    return w;
}

const xcb_input_xi_device_info_t* Info(const std::vector<std::uint32_t>& words)
{
    return reinterpret_cast<const xcb_input_xi_device_info_t*>(words.data());
}

// A motion event whose valuator mask has `bits` set, with `values` in the mask's order.
std::vector<std::uint32_t> Motion(const std::vector<int>& bits, const std::vector<double>& values, int maskWords = 1)
{
    xcb_input_motion_event_t e{};
    e.response_type = XCB_GE_GENERIC;
    e.event_type = XCB_INPUT_MOTION;
    e.deviceid = 2;
    e.sourceid = 9;
    e.buttons_len = 1;
    e.valuators_len = std::uint16_t(maskWords);
    std::vector<std::uint32_t> w;
    Append(w, e);
    w.push_back(0);  // buttons held
    std::vector<std::uint32_t> mask(size_t(maskWords), 0);
    for (const int b : bits) mask[size_t(b / 32)] |= 1u << (b % 32);
    w.insert(w.end(), mask.begin(), mask.end());
    for (const double v : values) Append(w, Fixed(v));
    return w;
}

std::optional<double> Decode(const std::vector<std::uint32_t>& event, const X11PenPressure::Valuator& v)
{
    return X11PenPressure::Decode(reinterpret_cast<const xcb_input_button_press_event_t*>(event.data()), v);
}

TEST(X11PenPressure, FindsThePressureValuatorByItsLabel)
{
    const auto pen = Device({{0, kAbsX, 0, 44704}, {1, kAbsY, 0, 27940}, {2, kPressureLabel, 0, 2047}, {3, kTiltX, -64, 63}});
    const auto found = X11PenPressure::FindValuator(Info(pen), kPressureLabel);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, 2);
    EXPECT_EQ(found->min, 0.0);
    EXPECT_EQ(found->max, 2047.0);

    // A mouse has no pressure; a pressure valuator without a range is of no use.
    EXPECT_FALSE(X11PenPressure::FindValuator(Info(Device({{0, kAbsX, 0, 100}, {1, kAbsY, 0, 100}})), kPressureLabel));
    EXPECT_FALSE(X11PenPressure::FindValuator(Info(Device({{0, kPressureLabel, 5, 5}})), kPressureLabel));
    // Valuators without a label do not pass for pressure when the atom is unknown.
    EXPECT_FALSE(X11PenPressure::FindValuator(Info(Device({{0, 0, 0, 100}})), 0));
}

TEST(X11PenPressure, DecodesThePressureFromTheEventsValuators)
{
    struct Case {
        const char* what;
        X11PenPressure::Valuator valuator;
        std::vector<int> bits;
        std::vector<double> values;
        int maskWords;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"after x and y", {2, 0, 2047}, {0, 1, 2}, {100, 200, 1023.5}, 1, 0.5},
        {"x left out of the mask", {2, 0, 2047}, {1, 2, 3}, {200, 2047, 10}, 1, 1.0},
        {"no pressure in the mask", {2, 0, 2047}, {0, 1, 3}, {100, 200, 1500}, 1, std::nullopt},
        {"a range of its own", {2, 100, 1124}, {0, 1, 2}, {1, 2, 868}, 1, 0.75},
        {"a range below zero", {0, -1, 1}, {0, 1}, {-0.5, 3}, 1, 0.25},
        {"above the range", {2, 0, 1023}, {2}, {5000}, 1, 1.0},
        {"below the range", {2, 0, 1023}, {2}, {-3}, 1, 0.0},
        {"in the mask's second word", {33, 0, 65535}, {0, 1, 33}, {7, 8, 16383.75}, 2, 0.25},
        {"beyond the mask", {40, 0, 65535}, {0, 1}, {7, 8}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> got = Decode(Motion(c.bits, c.values, c.maskWords), c.valuator);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got) EXPECT_NEAR(*got, *c.expected, 1e-9) << c.what;
    }
}

}  // namespace
