// The skin document read ahead on another thread while the display connects: the start-up takes
// it only for the document it was read for.
#include <filesystem>
#include <fstream>
#include <future>

#include "ProgramTestUtil.h"
#include "ZBSkinLoader.h"

using apptest::TestApp;

namespace {

class SkinDocumentTest : public apptest::ProgramTest {};

std::future<std::unique_ptr<ZBXMLElement>> ReadBuiltInAhead() {
    return std::async(std::launch::async, [] {
        return ZBSkinLoader::ReadDocument(ZBSkinLoader::BuiltInResources(), CKorvanMorlaApp::SkinResourceId());
    });
}

}  // namespace

TEST_F(SkinDocumentTest, ReadAheadDocumentServesOnlyTheBuiltInSkin) {
    {
        // Another skin folder: its own document counts, not the built-in one read ahead.
        const std::filesystem::path dir = root_ / "other-skin";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / (std::to_string(CKorvanMorlaApp::SkinResourceId()) + ".xml"), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ZBSkin><Public><Strings>"
               "<String Name=\"str_title\" Value=\"Lesson Studio\"/></Strings></Public></ZBSkin>\n";
        TestApp app;
        app.SetSkinInstance(QString::fromStdString(dir.string()));
        app.SetSkinDocument(ReadBuiltInAhead());
        // How far a start gets on so small a skin is not the point here: which skin it read is.
        app.InitInstance();
        ASSERT_NE(app.SkinLoader(), nullptr);
        EXPECT_EQ(app.SkinLoader()->GetString(QStringLiteral("str_title")), QStringLiteral("Lesson Studio"));
        app.ExitInstance(app.ExitCode());
    }
    {
        // The built-in skin: the document read on the other thread fills the same tables as one
        // read on this thread.
        ZBSkinLoader direct;
        ASSERT_TRUE(direct.Load(ZBSkinLoader::BuiltInResources(), CKorvanMorlaApp::SkinResourceId()));
        ZBSkinLoader ahead;
        ASSERT_TRUE(ahead.Load(ZBSkinLoader::BuiltInResources(), CKorvanMorlaApp::SkinResourceId(),
                               ReadBuiltInAhead().get()));
        EXPECT_FALSE(direct.Strings().empty());
        EXPECT_EQ(ahead.Strings(), direct.Strings());
        EXPECT_EQ(ahead.Colors(), direct.Colors());
        EXPECT_EQ(ahead.Images().size(), direct.Images().size());
        // No document at all is a failed load, as a missing file is.
        ZBSkinLoader none;
        EXPECT_FALSE(none.Load(ZBSkinLoader::BuiltInResources(), CKorvanMorlaApp::SkinResourceId(), nullptr));
    }
}
