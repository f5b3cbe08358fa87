#pragma once
// CPasteGuard: every text box of the program built on Qt's text edits derives from it.
// - A paste or drop with nothing to paste does nothing: on X11 an empty clipboard (nothing copied
//   since the display started, or the program that copied has closed) hands over mime data without
//   a single format, and Qt's own text control reads past the end of that empty list.
// - A paste or drop keeps only what fits the box's 32767 characters, the default limit of the edit
//   controls these boxes stand for: Qt lays out a long paragraph in time that grows with the square
//   of its length, and a megabyte held the program for minutes.
// The boxes take plain text only, so a cut paste goes on as text alone.
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

constexpr qsizetype kPasteTextLimit = 32767;

// Whether a paste or drop source offers anything at all.
inline bool HasPasteData(const QMimeData* source) { return source && !source->formats().isEmpty(); }

template <class Edit>
class CPasteGuard : public Edit {
public:
    using Edit::Edit;

protected:
    // Also keeps the context menu's Paste greyed out while there is nothing to paste.
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return HasPasteData(source) && Edit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        if (!HasPasteData(source)) return;
        const QString text = source->hasText() ? source->text() : QString();
        const qsizetype room = PasteRoom();
        if (text.size() <= room) {
            Edit::insertFromMimeData(source);
            return;
        }
        QMimeData fitting;
        fitting.setText(text.left(room));
        Edit::insertFromMimeData(&fitting);
    }

private:
    // Characters a paste may add: the limit less the text that stays beside the selection.
    qsizetype PasteRoom() const
    {
        const QTextCursor c = Edit::textCursor();
        const qsizetype kept = Edit::document()->characterCount() - 1 - (c.selectionEnd() - c.selectionStart());
        return std::max<qsizetype>(0, kPasteTextLimit - kept);
    }
};
