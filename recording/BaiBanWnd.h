#pragma once
// CBaiBanWnd: the whiteboard view of the centre window. It holds two boards, shows one of them,
// keeps the cameras of the hidden board paused and hands pen mode and drawing style to both.
#include <QPointer>
#include <QWidget>

#include "WBContainer.h"

struct DrawStyle;

class CBaiBanWnd : public QWidget {
public:
    enum : int { IDC_BOARD_1 = 1, IDC_BOARD_2 = 2 };

    CBaiBanWnd();
    ~CBaiBanWnd() override;

    // The application's camera picture, the view it goes back to and the style every tool uses;
    // set before Create.
    void SetCameraHosts(CCameraPicture* mainPicture, QWidget* deviceView);
    void SetDrawStyle(DrawStyle* style) { m_style = style; }
    bool Create(const QRect& rect, QWidget* parent, int id);

    // 1 chooses board 1, any other value board 2.
    void SelectBoard(int board);
    void SetPenMode(int penMode);
    void ClearActivePane();
    void ApplyDrawStyle();

    CWBContainer* CurrentContainer() const { return m_current; }
    CWBContainer& Board(int board) { return board == 1 ? m_board1 : m_board2; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    CWBContainer m_board1;
    CWBContainer m_board2;
    CWBContainer* m_current = nullptr;
    DrawStyle* m_style = nullptr;
    CCameraPicture* m_mainPicture = nullptr;
};
