#pragma once
// The built-in English skin for the recording tests that draw skinned windows or read texts.
#include <QCoreApplication>

#include "ZBSkinLoader.h"

inline ZBSkinLoader& RecordingSkin() {
    static ZBSkinLoader* loader = [] {
        auto* l = new ZBSkinLoader;
        l->Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
        // Freed with the application: that ends the decodes of pictures no test drew.
        qAddPostRoutine([] {
            delete loader;
            loader = nullptr;
        });
        return l;
    }();
    return *loader;
}
