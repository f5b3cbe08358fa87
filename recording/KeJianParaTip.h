#pragma once
// CKeJianParaTip: the strip under the courseware view, a sibling of the centre window, with the
// previous/next page buttons (shown while a document's pages are shown) and the close button.
#include <QPointer>
#include <QWidget>

#include "platform/qt/WindowMessage.h"

class COfficeContainer;
class ZBSkinLoader;
class ZBToolBar;

class CKeJianParaTip : public platform::WindowMessageTarget<QWidget> {
public:
    enum : int { IDC_OFFICE_TIP = 1006, IDC_PAGE_BAR = 10001, IDC_CLOSE_BAR = 10002 };
    // Anchors: "prev" and "next" of the page bar, "closeex" of the close bar.
    enum : int { PAGE_PREV = 7, PAGE_NEXT = 8, CLOSE = 7 };

    explicit CKeJianParaTip(QWidget* parent = nullptr);
    // The tip going away closes the document.
    ~CKeJianParaTip() override;

    void SetSkinLoader(ZBSkinLoader* loader) { m_loader = loader; }
    bool Create(const QRect& rect, QWidget* parent, int id);
    void SetContainer(COfficeContainer* container) { m_container = container; }
    void ShowPageBar(bool show);
    ZBToolBar* PageBar() const { return m_pageBar; }
    ZBToolBar* CloseBar() const { return m_closeBar; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    ZBSkinLoader* m_loader = nullptr;
    ZBToolBar* m_pageBar = nullptr;
    ZBToolBar* m_closeBar = nullptr;
    QPointer<COfficeContainer> m_container;
};
