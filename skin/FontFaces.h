#pragma once
// Font faces as the skins and the user see them: the faces the skins and stored settings name
// (often Windows faces such as "宋体" or "Arial") resolve to installed families, and the lists the
// user picks from show each family once under its own name.
#include <QString>
#include <QStringList>

// The installed family the font configuration gives for `face`, with the skin's aliases in
// place. A face with Chinese characters in its name asks for a font that covers Chinese.
// Empty when nothing matches.
QString MapFontFace(const QString& face);

// The installed families, sorted, each once, without the foundry tags that tell apart
// families of the same name.
QStringList FontFamilyList();

// The row of `families` that shows `face`: the face itself when listed, else its mapped family;
// -1 when neither is listed.
int FontFamilyIndex(const QStringList& families, const QString& face);
