#include "WBMenuBar.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "DrawStyle.h"
#include "FontFaces.h"
#include "ZBSkinLoader.h"

void CToolPopupCombo::showPopup() {
    if (onDropped) onDropped(true);
    // Whole names in the list: it drops as wide as the widest entry, nothing cut in the middle.
    QAbstractItemView* list = view();
    list->setTextElideMode(Qt::ElideNone);
    const QFontMetrics fm(list->font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    list->setMinimumWidth(widest + 24 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    QComboBox::showPopup();
}

void CToolPopupCombo::hidePopup() {
    QComboBox::hidePopup();
    if (onDropped) onDropped(false);
}

int CToolPopupCombo::FieldWidthFor(const QString& text) const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The line edit keeps 2 px each side of its text, and a pixel for its cursor.
    return width() - field.width() + fontMetrics().horizontalAdvance(text) + 5;
}

CWBMenuBar::CWBMenuBar(ZBSkinLoader* loader, int kind, IToolPopupOwner* owner) : m_kind(kind), m_owner(owner) {
    LoadSkin(loader, QString::fromLatin1(ToolPopupSkin(kind)));
}

CWBMenuBar::~CWBMenuBar() {
    // The lists report to this bar while they close.
    delete m_face.data();
    delete m_size.data();
}

bool CWBMenuBar::CreatePopup() {
    if (!IsLoaded() || !m_owner) return false;
    if (!Create(m_owner->PopupOwnerWindow(), 0, QRect(QPoint(), ToolPopupSize(m_kind)))) return false;
    m_closer = new CToolPopupCloser(this, m_owner);
    return true;
}

void CWBMenuBar::CreateFontLists(DrawStyle& style) {
    if (m_face) return;
    std::shared_ptr<QFont> font;
    if (loader) loader->GetFont(QStringLiteral("common_txt"), &font);
    auto place = [&](CToolPopupCombo* combo, int labelAnchor, unsigned id) {
        combo->setGeometry(ListRect(labelAnchor));
        platform::SetControlId(combo, id);
        if (font) combo->setFont(*font);
        combo->onDropped = [this](bool dropped) { m_closer->SetListDropped(dropped); };
        combo->show();
    };
    m_face = new CToolPopupCombo(this);
    m_face->setEditable(true);
    const QStringList families = FontFamilyList();
    m_face->addItems(families);
    int index = FontFamilyIndex(families, style.font.faceName);
    m_face->setCurrentIndex(index >= 0 ? index : 0);
    if (!m_face->currentText().isEmpty()) style.font.faceName = m_face->currentText().left(DrawFont::kFaceMax);
    place(m_face, ANCHOR_FONT_LABEL, IDC_FONT_FACE);
    m_faceSlot = m_face->geometry();
    if (const _ZB_ANCHOR* label = Anchor(ANCHOR_FONT_LABEL))
        m_faceLabelEnd = label->rect.left + m_face->fontMetrics().horizontalAdvance(label->text);
    FitFaceField();
    QObject::connect(m_face, &QComboBox::editTextChanged, this, [this] { FitFaceField(); });
    // A chosen name too long even for the popup's width is shown from its start.
    m_face->lineEdit()->setCursorPosition(0);
    QObject::connect(m_face, &QComboBox::currentIndexChanged, this, [this] { m_face->lineEdit()->setCursorPosition(0); });

    m_size = new CToolPopupCombo(this);
    m_size->setEditable(true);
    m_size->addItems(FontSizeEntries());
    index = m_size->findText(QString::number(style.fontPointSize), Qt::MatchStartsWith);
    m_size->setCurrentIndex(index);
    place(m_size, ANCHOR_SIZE_LABEL, IDC_FONT_SIZE);

    QObject::connect(m_face, &QComboBox::activated, this, [this](int i) {
        m_owner->OnToolPopupFontFace(m_face->itemText(i));
        setFocus();
    });
    QObject::connect(m_size, &QComboBox::activated, this, [this](int i) {
        m_owner->OnToolPopupFontSize(m_size->itemText(i));
        setFocus();
    });
}

void CWBMenuBar::FitFaceField() {
    QRect field = m_faceSlot;
    const int need = m_face->FieldWidthFor(m_face->currentText());
    if (need > field.width()) {
        // Inside the popup's border with a pixel to spare, over the label when it must: then
        // over all of it, as a label cut in two reads as a fault.
        field.setRight(std::max(field.right(), width() - 3));
        field.setLeft(field.right() + 1 - need);
        if (field.left() < m_faceLabelEnd + 2) field.setLeft(2);
    }
    m_face->setGeometry(field);
}

QRect CWBMenuBar::ListRect(int labelAnchor) {
    RECT label{};
    GetAnchorRect(labelAnchor, &label);
    return QRect(label.right + 2, label.top - 2, width() - label.right - 8, label.Height() + 4);
}

void CWBMenuBar::OnReflectedNotify(const platform::NotifyHeader* header) {
    const _ZB_ANCHOR* a = Anchor(header->code);
    if (!a || a->style == ZB_ANCHOR_STYLE_LABEL) return;
    // The bar toggles a push-down button after it has reported the click.
    const bool pushed = a->style == ZB_ANCHOR_STYLE_PUSHDOWN ? !(a->state & ZB_ANCHOR_STATE_PUSHED) : false;
    m_owner->OnToolPopupChoice(m_kind, header->code, pushed);
}
