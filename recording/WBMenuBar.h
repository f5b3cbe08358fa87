#pragma once
// CWBMenuBar: a tool popup that is a skinned tool bar with a list of choices (pen kinds, line
// kinds, text options, shapes, line widths, teaching aids). Its clicks go to its owner as
// choices; the text popup also carries the font face and size lists.
#include <QComboBox>
#include <QPointer>

#include <functional>

#include "ToolPopup.h"
#include "ZBToolBar.h"

class ZBSkinLoader;
struct DrawStyle;

// A combo box that tells whether its list is dropped down.
class CToolPopupCombo : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void(bool dropped)> onDropped;
    void showPopup() override;
    void hidePopup() override;
    // The field's width that shows text whole, at the field's present height.
    int FieldWidthFor(const QString& text) const;
};

class CWBMenuBar : public ZBToolBar, public IToolPopupReflect {
public:
    enum : unsigned { IDC_FONT_FACE = 2400, IDC_FONT_SIZE = 2401 };
    enum : int {
        ANCHOR_FONT_LABEL = 9,
        ANCHOR_SIZE_LABEL = 10,
        ANCHOR_STYLE_LABEL = 11,
        ANCHOR_BOLD = 12,
        ANCHOR_ITALIC = 13,
        ANCHOR_UNDERLINE = 14
    };

    // Loads the popup's skin; the window comes with Create.
    CWBMenuBar(ZBSkinLoader* loader, int kind, IToolPopupOwner* owner);
    ~CWBMenuBar() override;

    // The popup window, owned by the owner's panel, at its size; hidden until shown.
    bool CreatePopup();
    int Kind() const { return m_kind; }
    CToolPopupCloser* Closer() const override { return m_closer; }

    // Text popup: the face list (every installed family, the style's face chosen, else the
    // first, copied back into the style) and the size list beside their labels.
    void CreateFontLists(DrawStyle& style);
    CToolPopupCombo* FaceList() const { return m_face; }
    CToolPopupCombo* SizeList() const { return m_size; }

    void OnReflectedNotify(const platform::NotifyHeader* header) override;

protected:
    // Where the list of a label goes, on the list's creation: beside the label, to the bar's edge.
    virtual QRect ListRect(int labelAnchor);

private:
    // The face field beside its label, widened towards the popup's left edge when the chosen
    // name needs more room; never wider than the popup, and the label stays whole or goes whole.
    void FitFaceField();

    int m_kind;
    IToolPopupOwner* m_owner;
    CToolPopupCloser* m_closer = nullptr;
    QPointer<CToolPopupCombo> m_face;
    QRect m_faceSlot;
    int m_faceLabelEnd = 0;  // where the font label's text ends
    QPointer<CToolPopupCombo> m_size;
};
