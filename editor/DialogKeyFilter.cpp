#include "DialogKeyFilter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

CDialogKeyFilter::CDialogKeyFilter(QWidget* dialog, bool escapeToo)
    : QObject(dialog), m_dialog(dialog), m_escapeToo(escapeToo)
{
    // A key goes to the focused control first: only a filter on the application sees it before.
    qApp->installEventFilter(this);
}

bool CDialogKeyFilter::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && !(m_escapeToo && key == Qt::Key_Escape))
        return false;
    // isAncestorOf stops at windows: the boxes and pop-ups over the dialog are not its own.
    auto* w = static_cast<QWidget*>(watched);
    return w == m_dialog || m_dialog->isAncestorOf(w);
}
