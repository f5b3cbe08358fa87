#pragma once
// The command channel between copies of a program: a second start (or the other program) writes
// its command line into the receiving program's shared block and wakes its receiver thread,
// which hands the text to CCmdAAAA::OnReceiveCommand. All objects are named per user.
//
// Names per program (prefix = the program's image name in capitals, e.g. "KORVANMORLA"):
//   block  <prefix>_E9189243-82D2-4458-94A8-5946F54CAABD   (file)
//   event  <prefix>_A6641294-C7A6-4336-B13F-C82AC3C7648D   (FIFO; each byte is one wake-up)
// and, shared by both programs, the block lock and the sender lock (LOCK_PROC1..., LOCK_PROC2...).
// Every one of them lies in the runtime folder beside the program's instance lock: copies with
// different runtime folders (two sessions, a test beside a real one) never reach each other.
#include <QObject>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CmdSharedBlock.h"
#include "NamedLock.h"

// Posted to the notify target of a CCmdAAAA when a received line was queued.
constexpr std::uint32_t WM_CMD_QUEUED = 0xA766;

// Results of CCmdSend::Send besides errno values.
constexpr int CMD_SEND_WRITTEN = CMD_BLOCK_SIZE;
constexpr int CMD_SEND_TIMEOUT = 258;  // the previous message was not taken in time

// The running program's image name in capitals.
QString ProgramObjectPrefix();

// Why CCmdSend::Send failed with that result, for standard error.
std::string CmdSendFailureText(int rc);

class CCmdBase {
public:
    explicit CCmdBase(const QString& programPrefix = ProgramObjectPrefix());
    virtual ~CCmdBase();
    CCmdBase(const CCmdBase&) = delete;
    CCmdBase& operator=(const CCmdBase&) = delete;

    // Opens this program's block; 0 or an errno value.
    int OpenBlock();
    bool IsBlockMapped() { return block_.IsMapped(); }
    // Copies the block (4108 bytes) under the block lock; a pending message of another process
    // is cleared after the copy. The bytes copied.
    int ReadBlock(CMD_BLOCK* destination);

    // Starts the receiver thread (the block must be open to receive anything); 0 or an errno
    // value, after which the channel is closed. Only one receiver runs per object.
    int StartReceiver();
    // Opens the block when needed, then StartReceiver.
    int StartListening();
    // Stops the receiver and closes the event and the block. Safe to call twice.
    void Close();

    // True while some process runs a receiver on this program's block.
    bool IsReceiverListening() const;

    const std::string& blockName() const { return blockName_; }
    const std::string& eventName() const { return eventName_; }

protected:
    // Runs on the receiver thread for each message of another process.
    virtual void OnReceiveCommand(const QString& text);

    int OpenEvent();
    void PostEvent();
    // Makes a new event when the receiver's own was removed or replaced.
    void RenewEventIfGone();
    std::string PresencePath() const;

    std::string blockName_;
    std::string eventName_;
    int clearAfterRead_ = 1;
    pid_t ownPid_;
    CCmdSharedBlock block_;
    std::atomic<int> stop_{0};
    std::mutex wakeMutex_;  // guards wake_ against its renewal by the receiver
    int wake_ = -1;         // the event FIFO, open for reading and writing
    CNamedLock blockLock_;
    CNamedLock senderLock_;

private:
    void ReceiverThread();
    bool TakePresence();
    // Zeroes the block when it still holds exactly `seen`; true when it did.
    bool ClearIfUnchanged(const CMD_BLOCK& seen);

    int presenceFd_ = -1;  // shared lock held while this object's receiver runs
    std::thread receiver_;
};

// The receiving end: a queue of received lines, emptied by the program's UI thread.
class CCmdAAAA : public CCmdBase {
public:
    explicit CCmdAAAA(const QString& programPrefix = ProgramObjectPrefix());
    ~CCmdAAAA() override;

    // Where WM_CMD_QUEUED goes after each queued line (a window-message receiver living on the
    // UI thread); none by default. The target must outlive the receiver thread (Close first).
    void SetNotifyTarget(QObject* target) { target_.store(target); }

    // Removes and returns the oldest line; empty when the queue is empty.
    QString PopCommand();

protected:
    // Appends the text to the queue, then posts WM_CMD_QUEUED to the notify target.
    void OnReceiveCommand(const QString& text) override;

private:
    std::mutex queueMutex_;
    std::vector<QString> queue_;  // guarded by queueMutex_, oldest first
    std::atomic<QObject*> target_{nullptr};
};

// The sending end, built on the stack for one send to the program of that prefix.
class CCmdSend : public CCmdBase {
public:
    explicit CCmdSend(const QString& programPrefix = ProgramObjectPrefix()) : CCmdBase(programPrefix) {}

    // CMD_SEND_WRITTEN (4108) when written; CMD_SEND_TIMEOUT when the previous message was
    // still pending after every wait; ESRCH when no receiver listened during the waits;
    // ETIMEDOUT when another process held a lock file past the deadline (3 s); an errno value
    // when the block or the event cannot be opened; 0 when nothing could be written.
    int Send(const QString& commandLine);

    // The waits for a free block with a listening receiver (50 of 100 ms by default).
    void SetWaits(int count, int stepMs) {
        waits_ = count;
        stepMs_ = stepMs;
    }

private:
    int waits_ = 50;
    int stepMs_ = 100;
};
