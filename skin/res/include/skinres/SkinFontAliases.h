#pragma once
// The built-in skins name their faces as the documents give them ("Arial", and the Chinese face
// of the Chinese document). InstallSkinFontAliases adds the skin's fontconfig aliases to the
// process's font configuration, so those names resolve to installed fonts. It runs by itself
// when the application object is constructed; a program that resolves fonts without one calls it
// first. Later calls do nothing. Returns whether the aliases are in place.
bool InstallSkinFontAliases();

// The alias file as installed (for a system-wide install or for inspection).
const char* SkinFontAliasConfig();
