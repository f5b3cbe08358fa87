/*
 * Gives callers texts and fonts from one ZBSkinLoader held in an atomic pointer; each lookup loads
 * the pointer once, so a concurrent clearing cannot turn it null between test and use.
 */
#include "SkinString.h"

#include <atomic>

#include "ZBSkinLoader.h"

namespace {

std::atomic<const ZBSkinLoader*> g_loader{nullptr};

}  // namespace

void SetSkinStringLoader(const ZBSkinLoader* loader) { g_loader.store(loader); }

QString GetSkinString(const QString& key, const QString& defaultText) {
    const ZBSkinLoader* loader = g_loader.load();
    return loader ? loader->GetString(key, defaultText) : QString();
}

std::shared_ptr<QFont> GetSkinFont(const QString& name) {
    std::shared_ptr<QFont> font;
    const ZBSkinLoader* loader = g_loader.load();
    if (!loader || !loader->GetFont(name, &font)) return nullptr;
    return font;
}
