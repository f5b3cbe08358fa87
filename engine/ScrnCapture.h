#pragma once
// The screen recorder behind task type 1.
class CScrnCapture {
public:
    CScrnCapture() = default;
    ~CScrnCapture() = default;
    CScrnCapture(const CScrnCapture&) = delete;
    CScrnCapture& operator=(const CScrnCapture&) = delete;
};
