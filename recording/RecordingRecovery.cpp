#include "RecordingRecovery.h"

#include <system_error>

#include "ScreenRecorder.h"

CRecordingRecovery::~CRecordingRecovery() { Stop(); }

void CRecordingRecovery::Start(const QString& folder) {
    Stop();
    m_stop = false;
    try {
        m_thread = std::thread([this, folder] { FinishInterruptedRecordings(folder, &m_stop); });
    } catch (const std::system_error&) {
        // No thread to be had: the files are finished before the start goes on, as they must be
        // some time.
        FinishInterruptedRecordings(folder, &m_stop);
    }
}

void CRecordingRecovery::Wait() {
    if (m_thread.joinable()) m_thread.join();
}

void CRecordingRecovery::Stop() {
    m_stop = true;
    Wait();
}
