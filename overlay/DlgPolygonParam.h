#pragma once
// The small modal dialog that asks for the number of sides of a regular polygon.
#include <QString>

#include "ZBDialogFrame.h"

class QLineEdit;
class ZBButton;
class ZBSkinLoader;

class CDlgPolygonParam : public ZBDialogFrame {
public:
    enum : unsigned { IDC_SIDES = 1004, IDC_LABEL = 1005, IDC_RANGE = 1006 };

    CDlgPolygonParam(ZBSkinLoader* skinLoader, QWidget* parent = nullptr);
    ~CDlgPolygonParam() override;

    // The value shown when the dialog opens; also what Sides() answers until an OK is accepted.
    void SetSides(int sides);
    // The accepted number of sides: a refused OK or a cancel leaves the value given to SetSides.
    int Sides() const { return m_sides; }
    QLineEdit* Edit() const { return m_edit; }

    bool OnInitDialog() override;
    // Takes the edit's value when it lies in 3..100 and closes with IDOK; otherwise warns and stays.
    void OnOK();

protected:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    // The range warning; a message box of the skin.
    virtual void ShowRangeWarning();

private:
    ZBSkinLoader* m_dlgLoader;
    int m_sides = kDefaultSides;
    QLineEdit* m_edit = nullptr;
    std::unique_ptr<ZBButton> m_ok;

    static constexpr int kDefaultSides = 3;
};

// Runs the dialog offering `offered` sides and answers the number it holds when it closes,
// however it closes.
int AskPolygonSides(ZBSkinLoader* skinLoader, QWidget* parent, int offered);
