#pragma once
// CVirtualTip: a parameter popup of the bottom bar, a child of the popup host (CPjWndTip) that
// the host shows in its band above the bar. The popups are a skinned tool bar (control id
// 10001) over the whole popup with combo boxes and meters showing through gaps in it.
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"

class QComboBox;
class ZBSkinLoader;
class ZBToolBar;

constexpr unsigned PARA_TIP_TOOLBAR = 10001;

class CVirtualTip : public platform::WindowMessageTarget<QWidget> {
public:
    // name: the window's name, the popup's class name.
    CVirtualTip(const QString& name, ZBSkinLoader* loader = nullptr);

    // True when the host may hide the popup now.
    virtual bool CanHide() const { return true; }
    // Makes the popup a shown child of parent with control id `id` at rect, then builds its
    // controls; false when they cannot be made (the window stays).
    bool CreateTip(const QRect& rect, QWidget* parent, unsigned id);

    // The bar's clicks reach OnAnchor.
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    ZBToolBar* ToolBar() const { return m_toolBar; }
    bool AnchorVisible(int anchor) const;

    // Widens each label of the bar to its text and each combo box to its longest entry, moving
    // what stands to their right along; the popup grows by as much. Runs again whenever a combo
    // box's entries change.
    void FitToTexts();

protected:
    virtual bool OnCreateTip() { return true; }

    // The bar with the skin's anchors, covering the popup less a 1-pixel black margin.
    bool CreateToolBar(const QString& skin);
    // A combo box of list entries in the skin's "common_txt" font, showing through the bar.
    QComboBox* CreateCombo(const QRect& rect, unsigned id);
    // A control that shows through the bar: centred on its height and cut out of it.
    void AddCutOut(QWidget* control);
    // Shows one anchor and hides the other (the two looks of a switch).
    void SwapAnchors(int shown, int hidden);
    // The anchor's centre and the bar's top less one pixel, on the screen: where the small
    // popups of an anchor open.
    QPoint AnchorPopupPoint(int anchor) const;
    // Runs when the bar reports a click on an anchor.
    virtual void OnAnchor(int anchor) { (void)anchor; }
    // Hands the bar's WM_NOTIFY to OnAnchor; false for messages that are the popup's own.
    bool HandleBarNotify(std::uint32_t message, platform::LPARAM_T lParam);

    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    ZBSkinLoader* m_loader;
    ZBToolBar* m_toolBar = nullptr;

private:
    std::vector<QWidget*> m_cutOuts;
    // The skin's places, from which every fit starts again.
    std::vector<QRect> m_cutOutPlaces;
    std::vector<std::pair<int, RECT>> m_anchorPlaces;
    int m_placedWidth = -1;
};
