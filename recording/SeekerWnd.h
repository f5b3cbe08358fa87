#pragma once
// CSeekerWnd: the recording frame. A click-through top-level that counts down, then blinks
// corner marks around the recorded area and shows a bar with the elapsed time and size. Its
// shape holds only the marks, the bar and the countdown digit, none of which lie inside the
// recorded area once the recording runs.
#include <QFont>
#include <QPainterPath>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>

class ScreenRecorder;

// Where the frame and its bar go, in screen coordinates; bar empty when there is no room.
struct SeekerLayout {
    QRect window;
    QRect bar;
    bool inflated;
};
SeekerLayout CalcSeekerLayout(const QRect& area, const QRect& screen, QSize barSize);
// The marks: eight 2 x 30 bars at the corners of `rect`.
QRegion CornerMarks(const QRect& rect);
// "12.5 MB" and the like.
QString FormatByteSize(uint64_t bytes);

class CSeekerWnd : public QWidget {
public:
    CSeekerWnd();
    ~CSeekerWnd() override;

    bool Open(const QRect& area, bool corners);
    void Close();
    void AddRecordedBytes(unsigned bytes) { m_recordedBytes.fetch_add(bytes, std::memory_order_relaxed); }
    uint64_t RecordedBytes() const { return m_recordedBytes.load(std::memory_order_relaxed); }

    // One 500-ms step; public so that tests drive it with their own clock.
    void OnTick();
    int Countdown() const { return m_nCountdown; }
    int ElapsedSeconds() const { return m_nElapsed; }
    QString BarText() const;
    // A word for the teacher beside the time in the bar (empty: none), shown at once and kept
    // until the frame closes; the bar grows to take it.
    void SetNote(const QString& note);
    const QString& Note() const { return m_note; }
    // The bar in screen coordinates; empty when there is no room for it outside the area.
    QRect BarOnScreen() const { return m_barRect.isEmpty() ? QRect() : m_barRect.translated(geometry().topLeft()); }
    const QRegion& Shape() const { return m_region; }
    const QRect& Area() const { return m_area; }

    ScreenRecorder* m_pRecorder = nullptr;
    QString m_strStopKey = QStringLiteral("CTRL+F9");
    // Starts the engine at the end of the countdown; non-zero is a failure.
    std::function<int()> m_start;
    std::function<void()> m_onFailed;
    std::function<int64_t()> m_clock;  // seconds
    std::function<bool()> m_paused;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    // Places the frame and its bar around m_area, the bar sized for the time and the note.
    void Layout();
    void UpdateRegion();
    // The countdown digit on show (3, 2, 1, 0), -1 for none; its outline in client coordinates.
    int ShownDigit() const;
    QPainterPath DigitPath() const;

    QRect m_area;
    QRect m_barRect;  // client coordinates
    QString m_note;
    bool m_bCorners = true;
    bool m_bInflated = false;
    bool m_bHighlight = true;
    bool m_bBlink = false;
    int m_nCountdown = -2;
    int m_nElapsed = 0;
    int64_t m_lastTick = 0;
    std::atomic<uint64_t> m_recordedBytes{0};
    QRegion m_region;
    QTimer m_timer;
    QFont m_digitFont;
};
