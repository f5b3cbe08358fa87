/*
 * Lays a popup out as one tool bar with ordinary widgets showing through holes in its mask.
 * CreateTip calls the derived class's OnCreateTip, which makes the bar and registers the widgets,
 * and then FitToTexts spreads bar anchors and widgets sideways from their remembered first places.
 * Each fit ends in resizeEvent, which centres the widgets vertically and cuts the holes anew.
 * Clicks come back from the bar as WM_NOTIFY and are passed to OnAnchor.
 */
#include "VirtualTip.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

CVirtualTip::CVirtualTip(const QString& name, ZBSkinLoader* loader) : m_loader(loader) { setObjectName(name); }

// setParent hides a widget, so show has to follow it. A show event can therefore arrive before
// OnCreateTip has made any control, and overrides of showEvent must cope with null members.
bool CVirtualTip::CreateTip(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    platform::SetControlId(this, id);
    setGeometry(rect);
    show();
    if (!OnCreateTip()) return false;
    FitToTexts();
    return true;
}

// m_toolBar is set only once loading and creation have both succeeded, so a non-null pointer means
// a usable bar.
bool CVirtualTip::CreateToolBar(const QString& skin) {
    auto* bar = new ZBToolBar(this);
    if (!m_loader || !bar->LoadSkin(m_loader, skin) || !bar->Create(this, PARA_TIP_TOOLBAR, QRect())) {
        delete bar;
        return false;
    }
    m_toolBar = bar;
    return true;
}

QComboBox* CVirtualTip::CreateCombo(const QRect& rect, unsigned id) {
    auto* combo = new QComboBox(this);
    platform::SetControlId(combo, id);
    combo->setGeometry(rect);
    std::shared_ptr<QFont> font;
    if (m_loader && m_loader->GetFont(QStringLiteral("common_txt"), &font) && font) combo->setFont(*font);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    combo->show();
    AddCutOut(combo);
    // New entries may need more room; the fit waits for the list to settle.
    const auto refit = [this] { QMetaObject::invokeMethod(this, &CVirtualTip::FitToTexts, Qt::QueuedConnection); };
    // The signals belong to the model the box has now; a model set later would not trigger a
    // refit. Each queued call is dropped by Qt if the popup is destroyed first.
    connect(combo->model(), &QAbstractItemModel::rowsInserted, this, refit);
    connect(combo->model(), &QAbstractItemModel::modelReset, this, refit);
    return combo;
}

// Set the control's geometry before calling this: it is recorded as the place every fit starts
// from. Both vectors are pushed together because FitToTexts pairs them by index.
void CVirtualTip::AddCutOut(QWidget* control) {
    m_cutOuts.push_back(control);
    m_cutOutPlaces.push_back(control->geometry());
    control->raise();
}

void CVirtualTip::FitToTexts() {
    if (!m_toolBar) return;
    // The first fit with a bar records the unstretched layout; measuring from already moved
    // anchors would add the growth again on each run.
    if (m_placedWidth < 0) {
        m_placedWidth = width();
        for (const auto& [id, anchor] : m_toolBar->anchors) m_anchorPlaces.emplace_back(id, anchor->rect);
    }
    constexpr int kLabelGap = 2;       // between a label's text and what follows it
    constexpr int kComboMaxWidth = 260;  // a longer entry is cut rather than push the bar off screen
    struct Item {
        int left, width, need;
        _ZB_ANCHOR* anchor;
        QWidget* control;
    };
    std::vector<Item> items;
    const QFontMetrics labelFont(m_toolBar->anchorFontDefault ? *m_toolBar->anchorFontDefault : font());
    for (const auto& [id, place] : m_anchorPlaces) {
        _ZB_ANCHOR* a = m_toolBar->Anchor(id);
        if (!a) continue;
        const int need = a->style == ZB_ANCHOR_STYLE_LABEL && !a->text.isEmpty()
                             ? labelFont.horizontalAdvance(a->text) + kLabelGap
                             : 0;
        items.push_back({place.left, place.Width(), need, a, nullptr});
    }
    for (size_t i = 0; i < m_cutOuts.size(); ++i) {
        const QRect& place = m_cutOutPlaces[i];
        const auto* combo = qobject_cast<const QComboBox*>(m_cutOuts[i]);
        const int need = combo ? std::min(combo->sizeHint().width(), kComboMaxWidth) : 0;
        items.push_back({place.left() - 1, place.width(), need, nullptr, m_cutOuts[i]});  // cut-outs sit inside the margin
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.left < b.left; });
    // Growth is summed from left to right. A label at 10, 40 wide but needing 52, gives shift 12;
    // a combo placed at x 64, 80 wide but needing 100, then moves to 76 and raises shift to 32,
    // which the popup gains in width.
    int shift = 0;
    for (const Item& it : items) {
        const int w = std::max(it.width, it.need);
        if (it.anchor) {
            it.anchor->rect.left = it.left + shift;
            it.anchor->rect.right = it.anchor->rect.left + w;
            it.anchor->hotspot = it.anchor->rect;
        } else if (auto* combo = qobject_cast<QComboBox*>(it.control)) {
            // Fixed: the box's own fit to its entries, which Qt runs later on a timer, would
            // otherwise narrow it again, so that the popup looked different by when it opened.
            combo->setFixedSize(w, combo->sizeHint().height());
            combo->move(it.left + 1 + shift, combo->y());
        } else {
            it.control->setGeometry(it.left + 1 + shift, it.control->y(), w, it.control->height());
        }
        shift += w - it.width;
    }
    if (width() != m_placedWidth + shift) {
        // Shown already: its host follows the new width.
        resize(m_placedWidth + shift, height());
    } else {
        // An unchanged width brings no resize event, yet boxes may have a new height, so centring
        // and mask are redone directly.
        resizeEvent(nullptr);
    }
    m_toolBar->update();
}

bool CVirtualTip::AnchorVisible(int anchor) const {
    const _ZB_ANCHOR* a = m_toolBar ? m_toolBar->Anchor(anchor) : nullptr;
    return a && (a->state & ZB_ANCHOR_STATE_VISIBLE);
}

void CVirtualTip::SwapAnchors(int shown, int hidden) {
    if (!m_toolBar) return;
    if (m_toolBar->Anchor(shown)) m_toolBar->SetAnchorState(shown, nullptr, ZB_ANCHOR_STATE_VISIBLE, 0);
    if (m_toolBar->Anchor(hidden)) m_toolBar->SetAnchorState(hidden, nullptr, 0, ZB_ANCHOR_STATE_VISIBLE);
    m_toolBar->update();
}

// Needs an existing bar. With the bar's top left at (200, 700) on the screen and an anchor from
// 100 to 140, the result is (320, 699).
QPoint CVirtualTip::AnchorPopupPoint(int anchor) const {
    RECT r{};
    m_toolBar->GetAnchorRect(anchor, &r);
    const QPoint barTop = m_toolBar->mapToGlobal(QPoint(0, 0));
    return QPoint(barTop.x() + r.left + r.Width() / 2, barTop.y() - 1);
}

// lParam is read as a notify record only after the message is known to be WM_NOTIFY. The record's
// code is the anchor id.
bool CVirtualTip::HandleBarNotify(std::uint32_t message, platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY) return false;
    const auto* h = &platform::NotifyRecordOf(lParam);
    if (!h || h->idFrom != PARA_TIP_TOOLBAR) return false;
    OnAnchor(h->code);
    return true;
}

platform::LRESULT_T CVirtualTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam) {
    HandleBarNotify(message, lParam);
    return 0;
}

void CVirtualTip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!m_toolBar || rect().isEmpty()) return;
    m_toolBar->setGeometry(rect().adjusted(1, 1, -1, -1));
    const int middle = m_toolBar->y() + m_toolBar->height() / 2;
    QRegion shown(m_toolBar->rect());
    // Each control is moved before its hole is cut, since the hole follows its final geometry. A
    // control at (64, 4) sized 80 by 32 is at (63, 3) in the bar, and its hole starts at (61, 1),
    // leaving two extra pixels on the left and top only.
    for (QWidget* c : m_cutOuts) {
        c->move(c->x(), middle - c->height() / 2);
        shown -= QRect(c->geometry().translated(-m_toolBar->pos())).adjusted(-2, -2, 0, 0);
    }
    m_toolBar->setMask(shown);
}

void CVirtualTip::paintEvent(QPaintEvent*) {
    // Only the margin around the bar is the popup's own.
    QPainter dc(this);
    // The bar's geometry ignores its mask, so the holes are not painted black here. Without a bar
    // the whole popup is black.
    QRegion margin(rect());
    if (m_toolBar) margin -= m_toolBar->geometry();
    dc.setClipRegion(margin);
    dc.fillRect(rect(), Qt::black);
}
