#include "RecordingRecovery.h"

#include <system_error>

#include "ScreenRecorder.h"

CRecordingRecovery::~CRecordingRecovery() { Stop(); }

void CRecordingRecovery::Start(const QString& folder, std::function<void(const QString& path)> repaired) {
    Stop();
    m_stop = false;
    try {
        m_thread = std::thread([this, folder, repaired] { FinishInterruptedRecordings(folder, &m_stop, repaired); });
    } catch (const std::system_error&) {
        // No thread to be had: the files are finished before the start goes on, as they must be
        // some time.
        FinishInterruptedRecordings(folder, &m_stop, repaired);
    }
}

void CRecordingRecovery::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

void CRecordingRecovery::Stop() {
    m_stop = true;
    Wait();
}
