#pragma once
// CWBMenuBar2: the transparency popup of a tool box, a skinned slider 0..100 % with its label
// and value; a click or a drag hands the alpha to the owner at once.
#include <QLabel>
#include <QPointer>

#include "ToolPopup.h"
#include "ZBProgressBar.h"

class ZBSkinLoader;

class CWBMenuBar2 : public ZBProgressBar, public IToolPopupReflect {
public:
    enum : unsigned { IDC_VALUE = 1 };

    CWBMenuBar2(ZBSkinLoader* loader, IToolPopupOwner* owner);

    bool CreatePopup();
    CToolPopupCloser* Closer() const override { return m_closer; }
    // Puts the slider at the percentage of `alpha` (0..255) without applying it.
    void ShowAlpha(int alpha);
    int Percent() const;
    QString ValueText() const { return m_value ? m_value->text() : QString(); }

    void OnReflectedNotify(const platform::NotifyHeader* header) override;

private:
    void ShowPercent(int percent);

    IToolPopupOwner* m_owner;
    CToolPopupCloser* m_closer = nullptr;
    QPointer<QLabel> m_label;
    QPointer<QLabel> m_value;
};
