#pragma once
// The clipboard states a paste meets in a text box: nothing to paste (no owner on the display, as
// when nothing was copied since login or the program that copied has closed), a line of text, a
// picture alone, and a megabyte of text.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>

namespace testsupport {

enum class Clip { Empty, Text, Image, Megabyte };

inline const char* ClipName(Clip c)
{
    switch (c) {
    case Clip::Empty: return "empty clipboard";
    case Clip::Text: return "text";
    case Clip::Image: return "picture";
    case Clip::Megabyte: return "1 MB of text";
    }
    return "?";
}

inline const QString& PastedLine()
{
    static const QString line = QStringLiteral("pasted line");
    return line;
}

// 1 MB in one line: no break for a single-line box to cut at.
inline const QString& MegabyteText()
{
    static const QString text = QStringLiteral("0123456789abcdef").repeated(1 << 16);
    return text;
}

// Puts the clipboard in state `c`; false when the display does not show that state.
inline bool PutClip(Clip c)
{
    QClipboard* clip = QGuiApplication::clipboard();
    switch (c) {
    case Clip::Empty:
        // On X, no owner at all: the display answers with data that holds no format. Offscreen
        // there is no display to ask: the same formatless data is put there.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            clip->clear();
        else
            clip->setMimeData(new QMimeData);
        return clip->mimeData() && clip->mimeData()->formats().isEmpty();
    case Clip::Text:
        clip->setText(PastedLine());
        break;
    case Clip::Image: {
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        auto* data = new QMimeData;
        data->setImageData(picture);
        clip->setMimeData(data);
        return clip->mimeData() && clip->mimeData()->hasImage() && !clip->mimeData()->hasText();
    }
    case Clip::Megabyte:
        clip->setText(MegabyteText());
        break;
    }
    return clip->mimeData() && clip->mimeData()->hasText();
}

constexpr Clip kAllClips[] = {Clip::Empty, Clip::Text, Clip::Image, Clip::Megabyte};

// The text a paste from state `c` offers a text box.
inline QString ClipText(Clip c)
{
    return c == Clip::Text ? PastedLine() : c == Clip::Megabyte ? MegabyteText() : QString();
}

// A box holding `before` with the caret at its end, the clipboard in state `c`, Ctrl+V: the box's
// text after, or the clipboard state that could not be made.
inline QString CtrlVInto(QPlainTextEdit* box, const QString& before, Clip c)
{
    if (!PutClip(c)) return QStringLiteral("<no ") + QLatin1String(ClipName(c)) + QLatin1Char('>');
    box->setPlainText(before);
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    return box->toPlainText();
}

}  // namespace testsupport
