#pragma once
// CDialogKeyFilter: Enter (and, when asked, Escape) does nothing anywhere in a dialog: not in the
// dialog itself and not in a control of it that has the focus, such as a button that a click left
// focused, which would otherwise take Enter as a click. Windows of their own (a message box, an
// open drop-down list, a file chooser) keep their keys.
#include <QObject>

class QWidget;

class CDialogKeyFilter : public QObject {
public:
    // Filters for `dialog`, which owns the filter.
    CDialogKeyFilter(QWidget* dialog, bool escapeToo);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_dialog;
    bool m_escapeToo;
};
