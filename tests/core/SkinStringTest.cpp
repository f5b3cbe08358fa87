/*
 * Looks up skin texts before a loader is registered, while one loaded from a small XML skin is,
 * and after it is taken away again.
 */
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SkinString.h"
#include "ZBSkinLoader.h"

TEST(SkinString, TextsOfTheRegisteredLoader) {
    // Qt picks its platform plugin while the application object is built, so this comes first;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char arg0[] = "core_tests";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);

    // Without a loader even the given fallback is not returned, unlike a missing key further down.
    EXPECT_TRUE(GetSkinString(QStringLiteral("str_title"), QStringLiteral("fallback")).isEmpty());  // no loader yet

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("129.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A UTF-8 byte order mark leads the file, and the escaped title bytes are the two characters
    // 录课.
    file.write("\xEF\xBB\xBF<ZBSkin><Public><Strings>"
               "<String Name=\"str_title\" Value=\"\xE5\xBD\x95\xE8\xAF\xBE\"/>"
               "<String Name=\"str_msg_record_short\" Value=\"Too short\"/>"
               "</Strings></Public></ZBSkin>");
    // Closing flushes the buffered text, so the loader reads the whole file.
    file.close();
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(dir.path(), 129));
    SetSkinStringLoader(&loader);
    EXPECT_EQ(GetSkinString(QStringLiteral("str_title")), QString::fromUtf8("录课"));
    EXPECT_EQ(GetSkinString(QStringLiteral("str_msg_record_short"), QStringLiteral("x")), QStringLiteral("Too short"));
    EXPECT_EQ(GetSkinString(QStringLiteral("str_missing"), QStringLiteral("fallback")), QStringLiteral("fallback"));
    EXPECT_TRUE(GetSkinString(QStringLiteral("str_missing")).isEmpty());
    EXPECT_TRUE(GetSkinString(QStringLiteral("STR_TITLE")).isEmpty());  // keys match exactly
    // The loader is a local, so its address is withdrawn before it goes out of scope.
    SetSkinStringLoader(nullptr);
    EXPECT_TRUE(GetSkinString(QStringLiteral("str_title")).isEmpty());
}
