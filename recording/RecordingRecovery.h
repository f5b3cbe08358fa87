#pragma once
// CRecordingRecovery: finishes the recordings a killed copy of the program left in a folder
// (FinishInterruptedRecordings) on a thread of its own, so that the start never waits for them:
// where no file lock works, the engine watches each such file for seconds before it takes it
// for one without a writer. A recording under way is left alone either way (the engine tells it
// by its lock or by its moving times). A stop ends the file under way between two of its packets,
// leaving it as it was, and leaves the others to the next start.
#include <QString>

#include <atomic>
#include <functional>
#include <thread>

class CRecordingRecovery {
public:
    CRecordingRecovery() = default;
    ~CRecordingRecovery();
    CRecordingRecovery(const CRecordingRecovery&) = delete;
    CRecordingRecovery& operator=(const CRecordingRecovery&) = delete;

    // Starts on the folder and returns; a run still under way is stopped first. `repaired`
    // hears of each file rewritten, on the run's thread.
    void Start(const QString& folder, std::function<void(const QString& path)> repaired = {});
    // Waits until every file of the run has been looked at.
    void Wait();
    // Ends the run, the file under way left as it was, and waits for that.
    void Stop();

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
