/*
 * Builds mouse and key events and sends them to a widget synchronously, so their effects can be
 * checked on the next line. The mouse helpers all go through one function that fills in the global
 * position, and a click is a press followed by a release at the same point. Points are relative to
 * the widget passed in, so list tests pass the viewport for the mouse and the list itself for
 * keys.
 */
#pragma once
// Mouse and key events delivered straight to a list, as the window system would.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace lists_test {

// The buttons argument is the state after the event: a press includes its own button, a release no
// longer does.
inline void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
                  Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent ev(type, p, w->mapToGlobal(p), button, buttons, mods);
    QApplication::sendEvent(w, &ev);
}
inline void Press(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
}
inline void Release(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
}
// A move has no button of its own, but the left one must be among those held, or the widget would
// see a plain hover instead of a drag.
inline void DragTo(QWidget* w, QPoint p) { Mouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
inline void Click(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Press(w, p, mods);
    Release(w, p, mods);
}
// Sends only the press. The text has to be given for keys that type something, because an edit
// inserts the event's text and not its key code.
inline void Key(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent ev(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &ev);
}

}  // namespace lists_test
