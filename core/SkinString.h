#pragma once
// Texts of the program's skin by key.
#include <QString>

#include <memory>

class QFont;

class ZBSkinLoader;

// The skin loader whose Strings table GetSkinString reads: the application sets it once its
// loader exists and clears it before the loader goes. Not owned.
void SetSkinStringLoader(const ZBSkinLoader* loader);

// The skin string of the key; the default (or an empty text) when the key is missing; an empty
// text while no skin loader is set.
QString GetSkinString(const QString& key, const QString& defaultText = QString());

// The skin font of the name from the same loader; null while none is set or without that font.
std::shared_ptr<QFont> GetSkinFont(const QString& name);
