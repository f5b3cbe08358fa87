/*
 * Paints a colour swatch with a drop-down mark and lets the user pick another colour from a popup
 * grid. A left click leads to ShowPalette, which builds the popup on first use and afterwards only
 * places and shows it. A swatch click goes through ChooseColor, which hides the popup, stores the
 * colour and then sends the owner WM_COMMAND, so the owner can already read the new colour with
 * GetColor. SetColor on its own changes the colour without any notice.
 */
#include "ColorButton.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr int kSwatch = 18;

// Blacks and greys, then the bright, mid and dark rows of the usual hues.
const std::vector<COLORREF>& PaletteColours() {
    // A COLORREF keeps red in its lowest byte, so 0x0000FF is red and 0xFF0000 is blue. The 35
    // entries stand here in rows of seven, but the default five columns show them as seven rows of
    // five.
    static const std::vector<COLORREF> colours = {
        0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xE0F0FF, 0xC0FFFF,
        0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF,
        0x000080, 0x004080, 0x008080, 0x008000, 0x808000, 0x800000, 0x800080,
        0x8080FF, 0x80C0FF, 0x80FFFF, 0x80FF80, 0xFFFF80, 0xFF8080, 0xFF80FF,
        0x000040, 0x002040, 0x004040, 0x004000, 0x404000, 0x400000, 0x400040,
    };
    return colours;
}

}  // namespace

CColorButton::CColorButton(QWidget* parent) : QWidget(parent) {}

CColorButton::~CColorButton() {
    // The popup is also a child of the button. Deleting it here takes it off the child list, so
    // QWidget's destructor does not meet it again.
    if (m_palette) delete m_palette.data();
}

bool CColorButton::Create(QWidget* parent, unsigned id, const QRect& rect, QObject* owner) {
    if (!parent) return false;
    setParent(parent);
    platform::SetControlId(this, id);
    // Kept as a plain pointer: the owner must still exist whenever a swatch is chosen.
    m_owner = owner ? owner : parent;
    setGeometry(rect);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    show();
    return true;
}

void CColorButton::SetColor(COLORREF colour) {
    m_colour = colour;
    update();
}

void CColorButton::ShowPalette() {
    if (!m_palette) {
        m_palette = new QWidget(this, Qt::Popup);
        auto* grid = new QGridLayout(m_palette);
        grid->setContentsMargins(4, 4, 4, 4);
        grid->setSpacing(2);
        const auto& colours = PaletteColours();
        for (int i = 0; i < int(colours.size()); ++i) {
            auto* swatch = new QToolButton(m_palette);
            swatch->setFixedSize(kSwatch, kSwatch);
            swatch->setProperty("colour", uint(colours[size_t(i)]));
            swatch->setStyleSheet(QStringLiteral("background:%1;border:1px solid #555;")
                                      .arg(platform::ColorRefToQColor(colours[size_t(i)]).name()));
            connect(swatch, &QToolButton::clicked, this, [this, c = colours[size_t(i)]] { ChooseColor(c); });
            // The column count is read only while the popup is built, so SetColumnsNumber has to
            // come before the first ShowPalette. With 5 columns entry 7 lands in row 1, column 2.
            grid->addWidget(swatch, i / m_columns, i % m_columns);
        }
    }
    // Sized before it is shown, because the placing below needs its height.
    m_palette->adjustSize();
    // Under the button, or above it where the screen ends first (the bar lies at the bottom).
    QPoint at = mapToGlobal(QPoint(0, height()));
    const QScreen* screen = this->screen();
    if (screen && at.y() + m_palette->height() > screen->geometry().bottom())
        at = mapToGlobal(QPoint(0, -m_palette->height()));
    m_palette->move(at);
    m_palette->show();
}

void CColorButton::ChooseColor(COLORREF colour) {
    if (m_palette) m_palette->hide();
    SetColor(colour);
    if (m_owner)
        platform::SendObjectMessage(m_owner, platform::WM_COMMAND,
                                    platform::MakeWParam(int(platform::ControlId(this)), platform::BN_CLICKED),
                                    static_cast<const QObject*>(this));
}

void CColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(58, 58, 58));
    // The wider right margin leaves room for the mark: in a button 40 wide the swatch ends at x 25
    // and the mark spans 30 to 36.
    const QRect swatch = rect().adjusted(4, 4, -14, -4);
    p.fillRect(swatch, platform::ColorRefToQColor(m_colour));
    p.setPen(QColor(120, 120, 120));
    p.drawRect(swatch.adjusted(0, 0, -1, -1));
    // The drop-down mark.
    const int x = rect().right() - 9, y = rect().center().y() - 1;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 232, 232));
    p.drawPolygon(QPolygon({QPoint(x, y), QPoint(x + 6, y), QPoint(x + 3, y + 3)}));
}

void CColorButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) ShowPalette();
}
