#pragma once
// The recording device as the watcher sees it: four calls, made only from the poll thread.
// On Linux the buttons arrive as key events of the device's input node (evdev), and the
// recording light is the node's LED, which the kernel passes on to the device as a HID output
// report.
#include <linux/input.h>

#include <string>

// USB product id of the recording device; any vendor, as the camera lists match it.
constexpr unsigned RECORD_DEVICE_PRODUCT_ID = 0xc498;
// Keys of the device's buttons and the event numbers they stand for.
constexpr int RECORD_DEVICE_START_KEY = KEY_RECORD;   // event 1: start the main program
constexpr int RECORD_DEVICE_CAMERA_KEY = KEY_CAMERA;  // event 4: toggle the head camera
// The LED that shows whether a recording runs.
constexpr int RECORD_DEVICE_LIGHT_LED = LED_MISC;

class CRecordDevice {
public:
    virtual ~CRecordDevice() = default;
    // Greater than 0 when the device is open (and stays open until it goes away).
    virtual int Open() = 0;
    virtual void Init(int value) = 0;
    // 1 start button, 4 head-camera button, 0 nothing (or any other value).
    virtual int ReadEvent() = 0;
    // 1 recording, 0 not recording.
    virtual void SetRecordState(int state) = 0;
    // False once the open device went away; Open may then find it again.
    virtual bool IsOpen() const = 0;
};

// The device's input node: $SENTREL_DEVICE when set (a file or FIFO of input_event records
// standing in for the node), else the event node under sysfsRoot whose USB identity matches.
class CEvdevRecordDevice : public CRecordDevice {
public:
    explicit CEvdevRecordDevice(std::string sysfsRoot = "/sys");
    ~CEvdevRecordDevice() override;
    CEvdevRecordDevice(const CEvdevRecordDevice&) = delete;
    CEvdevRecordDevice& operator=(const CEvdevRecordDevice&) = delete;

    int Open() override;
    void Init(int value) override;
    int ReadEvent() override;
    void SetRecordState(int state) override;
    bool IsOpen() const override { return fd_ >= 0; }
    // Whether the open node has the recording light.
    bool HasLight() const { return hasLight_; }

private:
    void CloseNode();

    std::string sysfsRoot_;
    int fd_ = -1;
    bool hasLight_ = false;
    bool reportedNoLight_ = false;
};

// "/dev/input/eventN" of the first USB input device with that product id (sysfs attributes
// class/input/eventN/device/id/{bustype,product}); empty when none is plugged in.
std::string FindRecordDeviceNode(const std::string& sysfsRoot, unsigned productId);

// Writes the light's LED event and a report sync to an input node; false when the write fails.
bool WriteRecordLight(int fd, int state);
