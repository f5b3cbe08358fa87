#pragma once
// The built-in English skin for the recording tests that draw skinned windows or read texts.
#include "ZBSkinLoader.h"

inline ZBSkinLoader& RecordingSkin() {
    static ZBSkinLoader* loader = [] {
        auto* l = new ZBSkinLoader;
        l->Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
        return l;
    }();
    return *loader;
}
