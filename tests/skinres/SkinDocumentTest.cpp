// The two built-in skin documents: well-formed for the skin dialect, the public tables the program
// relies on, and the two languages in step with each other and with the code.

#include "SkinDocReader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <map>

namespace {

// The raw bytes are kept beside the tree because the byte order mark, the prolog and the entities
// can no longer be seen once the XML reader has resolved them.
struct Doc {
    QByteArray bytes;
    std::unique_ptr<SkinNode> root;
};

// Parses a document on first use and keeps it until the process ends. References into a std::map
// survive later insertions, so callers may hold on to the result and to node pointers inside it.
const Doc& Document(int id)
{
    static std::map<int, Doc> docs;
    auto it = docs.find(id);
    if (it == docs.end()) {
        Doc d;
        d.bytes = ReadResource(QString(":/skinres/%1.xml").arg(id));
        QString error;
        d.root = ParseSkinDocument(d.bytes, &error);
        // A failed parse is cached too, so this is reported just once, in whichever test asks
        // first. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(d.root) << id << ": " << error.toStdString();
        it = docs.emplace(id, std::move(d)).first;
    }
    return it->second;
}
const SkinNode& Root(int id)
{
    // Stands in for a document that failed to parse: lookups then find nothing and the tests fail
    // on counts instead of dereferencing null.
    static SkinNode empty;
    const Doc& d = Document(id);
    return d.root ? *d.root : empty;
}

// Strings in document order, as (key, text) pairs.
std::vector<std::pair<QString, QString>> StringItems(int id)
{
    // Keeps repeated keys, unlike StringTable; comparing the two sizes shows how many items were
    // overridden.
    std::vector<std::pair<QString, QString>> out;
    for (const SkinNode* s : Root(id).Items("strings", "string"))
        out.emplace_back(s->Attr("Name"), s->Attr("Value"));
    return out;
}
// The table as the loader builds it: a later item replaces an earlier one.
QHash<QString, QString> StringTable(int id)
{
    QHash<QString, QString> t;
    for (const auto& [k, v] : StringItems(id))
        t.insert(k, v);
    return t;
}

// The numbers are also the resource names, as in :/skinres/129.xml.
const int kChinese = 129, kEnglish = 332;
const int kBoth[] = {kChinese, kEnglish};

} // namespace

TEST(SkinDocument, BothAreWellFormedForTheDialect)
{
    for (int id : kBoth) {
        SCOPED_TRACE(id);
        const QByteArray& b = Document(id).bytes;
        ASSERT_FALSE(b.isEmpty());
        // UTF-8 with mark, so the reader never guesses; then the exact prolog opener the dialect skips.
        EXPECT_TRUE(b.startsWith("\xEF\xBB\xBF<?xml version=\"")) << b.left(40).toStdString();
        // Constructs the dialect does not know: CDATA, processing instructions after the prolog,
        // hexadecimal character references.
        EXPECT_FALSE(b.contains("<![CDATA["));
        // The one allowed "<?" is the prolog itself.
        EXPECT_EQ(b.count("<?"), 1);
        EXPECT_FALSE(b.contains("&#x"));
        // Only the entities the dialect decodes.
        const QRegularExpression entity("&([A-Za-z#0-9]+);");
        // The pattern takes in '#', so a decimal reference such as &#65; is captured as "#65" and
        // fails as well; the documents keep to the five names. A bare '&' does not match here, but
        // the strict reader already rejects it.
        for (auto it = entity.globalMatch(QString::fromUtf8(b)); it.hasNext();) {
            const QString e = it.next().captured(1);
            EXPECT_TRUE(QStringList({"amp", "lt", "gt", "quot", "apos"}).contains(e)) << e.toStdString();
        }
        // Size limits of the skin-file reader.
        EXPECT_GE(b.size(), 5);
        // 0x400000 is 4194304 bytes, 4 MiB, and that size itself is still allowed.
        EXPECT_LE(b.size(), 0x400000);

        const SkinNode& root = Root(id);
        // Lower case because ParseSkinDocument folds element names, however the document writes
        // them.
        EXPECT_EQ(root.name, "zbskin");
        EXPECT_EQ(root.All("public").size(), 2u);
        EXPECT_EQ(root.All("windowskin").size(), 2u);  // as the program's documents have them
    }
}

TEST(SkinDocument, PublicTableCountsAreThoseOfTheProgram)
{
    for (int id : kBoth) {
        SCOPED_TRACE(id);
        const SkinNode& root = Root(id);
        // Counts the items of a section over both Public elements and fails on an empty or
        // repeated name. Names are compared with their case, unlike element names.
        auto distinct = [&](const char* section, const char* item) {
            QSet<QString> names;
            for (const SkinNode* n : root.Items(section, item)) {
                EXPECT_FALSE(n->Attr("Name").isEmpty()) << section;
                EXPECT_FALSE(names.contains(n->Attr("Name"))) << "repeated " << n->Attr("Name").toStdString();
                names.insert(n->Attr("Name"));
            }
            return names.size();
        };
        EXPECT_EQ(distinct("colors", "color"), 13);
        EXPECT_EQ(distinct("fonts", "font"), 11);
        EXPECT_EQ(distinct("icons", "icon"), 1);
        EXPECT_EQ(distinct("images", "image"), 74);
        // These sections may be missing or empty, but must not hold a single item.
        EXPECT_TRUE(root.Items("sizes", "size").empty());
        EXPECT_TRUE(root.Items("rects", "rect").empty());
        EXPECT_TRUE(root.Items("menus", "menu").empty());
    }
    // 247 English items minus two overridden ones leave 245 keys. The Chinese document repeats
    // none, so both its counts are 246.
    EXPECT_EQ(StringTable(kEnglish).size(), 245);
    EXPECT_EQ(StringItems(kEnglish).size(), 247u);  // two keys repeated
    EXPECT_EQ(StringTable(kChinese).size(), 246);
    EXPECT_EQ(StringItems(kChinese).size(), 246u);
}

TEST(SkinDocument, ColoursFontsAndIconAreTheNamedOnes)
{
    struct FontCase { const char* name; int size; bool bold; bool underline; };
    // All eleven fonts are listed. As the count test also requires eleven distinct names, finding
    // each of these leaves no room for another; the same goes for the thirteen colours below.
    const FontCase fonts[] = {
        {"font_songti24_bold", 24, true, false},   {"common_txt", 12, false, false},
        {"common_title", 12, true, false},         {"font_songti12_normal", 12, false, false},
        {"font_songti12_normal_u", 12, false, true}, {"font_songti14_bold", 14, true, false},
        {"font_songti14_normal", 14, false, false}, {"font_songti18_bold", 18, true, false},
        {"font_songti16_bold", 16, true, false},   {"font_songti16_normal", 16, false, false},
        {"baner_title", 12, true, false},
    };
    const char* colours[] = {"main_frame", "main_back", "child_back", "bottom_isack", "list_back",
                             "bottom_istn_back", "bottom_btn_border", "tab_border_nor",
                             "video_edit_btn_back_normal", "video_edit_btn_back_hover", "clr_ok_normal",
                             "clr_ok_horver", "title_text_clr"};
    // Each language uses a single face for all its fonts, and the string font_default must repeat
    // it.
    const std::pair<int, QString> faces[] = {{kChinese, QString::fromUtf8("宋体")}, {kEnglish, "Arial"}};
    for (const auto& [id, face] : faces) {
        SCOPED_TRACE(id);
        const SkinNode& root = Root(id);
        // Holds pointers into the cached tree, which stays alive after this loop.
        QHash<QString, const SkinNode*> byName;
        for (const SkinNode* f : root.Items("fonts", "font"))
            byName.insert(f->Attr("Name"), f);
        for (const FontCase& fc : fonts) {
            const SkinNode* f = byName.value(fc.name);
            // An unknown name gives a null pointer, so the test must stop here before reading
            // attributes.
            ASSERT_TRUE(f) << fc.name;
            EXPECT_EQ(f->Attr("Face"), face) << fc.name;
            EXPECT_EQ(f->Attr("Size").toInt(), fc.size) << fc.name;
            // A missing attribute reads as an empty string and counts as not bold; the underline
            // check works the same way.
            EXPECT_EQ(f->Attr("Weight").compare("Bold", Qt::CaseInsensitive) == 0, fc.bold) << fc.name;
            EXPECT_EQ(f->Attr("Underline").compare("true", Qt::CaseInsensitive) == 0, fc.underline) << fc.name;
        }
        QHash<QString, QString> colourValues;
        for (const SkinNode* c : root.Items("colors", "color"))
            colourValues.insert(c->Attr("Name"), c->Attr("Value"));
        for (const char* c : colours) {
            // A colour that is missing gives an empty string, which splits into one part, so the
            // size check covers absent names too.
            const QStringList rgb = colourValues.value(c).split(',');
            ASSERT_EQ(rgb.size(), 3) << c;
            for (const QString& part : rgb) {
                bool ok = false;
                const int v = part.trimmed().toInt(&ok);
                // toInt returns 0 when it fails, so without ok a part that is no number would pass
                // as a valid 0.
                EXPECT_TRUE(ok && v >= 0 && v <= 255) << c;
            }
        }
        EXPECT_EQ(colourValues.value("main_frame"), "34,34,34");
        EXPECT_EQ(colourValues.value("bottom_btn_border"), "0,161,233");

        const auto icons = root.Items("icons", "icon");
        // Guards the icons[0] reads that follow.
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0]->Attr("Name"), "main_icon");
        EXPECT_EQ(icons[0]->Attr("ResId"), "128");
        EXPECT_EQ(icons[0]->Attr("Size"), "48,48");
        EXPECT_EQ(StringTable(id).value("font_default"), face);
    }
}

TEST(SkinDocument, LanguagesShareEveryNameButTheUserGuide)
{
    // Maps each item name to its attributes, so the order of items within a section does not
    // matter. Attribute names are folded to lower case by the reader, but their values must match
    // exactly.
    auto tableOf = [](int id, const char* section, const char* item) {
        QHash<QString, QHash<QString, QString>> t;
        for (const SkinNode* n : Root(id).Items(section, item)) {
            // A copy, because removing the face from the node itself would change the cached
            // document for later tests.
            QHash<QString, QString> a = n->attrs;
            a.remove("face");  // the only difference outside the strings
            t.insert(n->Attr("Name"), a);
        }
        return t;
    };
    for (auto [section, item] : {std::pair{"colors", "color"}, {"fonts", "font"}, {"icons", "icon"}, {"images", "image"}})
        EXPECT_EQ(tableOf(kChinese, section, item), tableOf(kEnglish, section, item)) << section;

    // Lists class/name pairs in document order, so here, unlike in the tables above, the same
    // skins in another order count as a difference.
    auto skinNames = [](int id) {
        QStringList names;
        for (const SkinNode* ws : Root(id).All("windowskin"))
            for (const SkinNode* s : ws->All("skin"))
                names << s->Attr("Class").toLower() + "/" + s->Attr("Name").toLower();
        return names;
    };
    EXPECT_EQ(skinNames(kChinese), skinNames(kEnglish));

    QSet<QString> zh(StringTable(kChinese).keyBegin(), StringTable(kChinese).keyEnd());
    QSet<QString> en(StringTable(kEnglish).keyBegin(), StringTable(kEnglish).keyEnd());
    EXPECT_EQ(zh - en, QSet<QString>{"str_manaue"});
    EXPECT_TRUE((en - zh).isEmpty());
}

// The comparison is exact: odd spellings, full-width punctuation and leading or doubled blanks all
// count, as in " Preview  failed!". Changing a text in the English document means changing it here
// as well.
TEST(SkinDocument, EnglishTextsAreThoseTheProgramQuotes)
{
    // Texts as the documents write them; the reader later folds runs of blanks.
    const std::pair<const char*, const char*> quoted[] = {
        {"str_msg_starting", "Starting... (%d)"},
        {"str_msg_file_exist", "(%s) alredy exists, cover or Cancel ?"},
        {"str_fmt_rec_stop", "【Time: %02d:%02d:%02d   %s 】"},
        {"str_fmt_cmb", "%s_merge"},
        {"str_fmt_convert", "%s_convert"},
        {"str_fmt_shuiyin", "%s_watermark"},
        {"str_fmt_piantou", "%s_titletail"},
        {"str_fmt_edit_vid", "Video: %s"},
        {"str_fmt_resolution", "Resolution: %d*%d"},
        {"str_msg_record_short", "Video is too short!"},
        {"str_msg_record_fail", "Record failed, Please check you microphone."},
        {"str_msg_namechar", "Should not contain special character  \\/:*?>{}[]"},
        {"str_msg_ok", "OK"}, {"str_msg_cancel", "Cancel"}, {"str_msg_retry", "Retry"},
        {"str_msg_yes", "YES"}, {"str_msg_no", "NO"}, {"str_msg_abort", "Abort"},
        {"str_msg_ignore", "Ignore"}, {"str_msg_continue", "Continue"},
        {"str_exit_confirm", " Exit or Cancel？"},
        {"font_default", "Arial"},
        {"str_hotkey_start", "Start record  CTRL+F7"},
        {"str_msg_output_dir", "Please select output path!"},
        {"str_msg_sel_fmt", "Please select output format!"},
        {"str_msg_recording", "Recording now, please stop!"},
        {"str_msg_play_failed", " Preview  failed!"},
        {"str_msg_selmorlayi", "Please select camera in Video Set"},
        {"str_msg_recordint_videomsg",
         "The video is being recorded. You cannot modify the video display mode. Please stop recording and then modify it！"},
        {"str_msg_recordint_Rmsg", "Video recording, re recording began to take effect next time！"},
        {"str_no_recordsuccess", "Dear，vedio rcording ，please wait！"},
        {"str_msg_video_pic_add", "Please add video or image to layer!"},
        {"str_msg_video_import_error", "Current material is existed！"},
        {"str_msg_whether_del", " Delete or Cancel?"},
        {"str_zimu_wenzi", "Subtitle（Drag to locate）"},
        {"str_msg_zimu_null", "Please input subtitle!"},
        {"str_msg_zimu_line_long", "Subtitles row (Limit 10 lines)!"},
        {"str_msg_zimu_line_tolong", "Subtitles text (Limit 50)！"},
        {"str_notransparent", "Opacity"},
        {"str_effcient_none", "None"},
        {"str_video", "Video"}, {"str_pic", "Image"}, {"str_audio", "Audio"},
        {"str_msk", "Mosaic"}, {"str_drdc", "Fade-In Fade-Out"},
        {"str_open", "Open"}, {"str_delete", "Delete"}, {"str_locate", "Locate"},
        {"str_chgzimu", "Modify Subtitle"}, {"str_title_sc", "Generate"},
        {"str_videoname", "Name"}, {"str_videotime", "Time"}, {"str_resolution", "Resolution"},
        {"str_ziti", "Font"}, {"str_zihao", "Size"}, {"str_yangshi", "Style"}, {"str_yanse", "Color"},
        {"str_video_edit_fanhui", "Back"}, {"str_video_edit_shuiyin", "Watermark"},
        {"str_video_edit_piantou", "Title/Tail"}, {"str_video_edit_hebing", "Merge"},
        {"str_video_edit_zhuanhuan", "Convert"}, {"str_video_edit_shangchuan", "Upload"},
        {"str_video_edit_bianji", "Adv editer"}, {"str_video_edit_wenjianjia", "Locate folder"},
        {"str_video_edit_shanchu", "Delete"},
    };
    // Uses the table, not the item list, so for a repeated key the text that wins is the one
    // compared. A missing key gives an empty text, which matches none of the entries.
    const auto en = StringTable(kEnglish);
    for (const auto& [key, text] : quoted)
        EXPECT_EQ(en.value(key).toStdString(), std::string(text)) << key;
}

TEST(SkinDocument, TranslationsKeepFormatsAndResolveNothing)
{
    // The callers fill the conversions in order: both languages must carry the same ones.
    const QRegularExpression conversion("%[-+ #0]*[0-9]*(?:\\.[0-9]+)?[a-zA-Z%]");
    // "Resolution: %d*%d" gives %d, %d. Flags and widths are part of each entry, so %2d in one
    // language and %02d in the other do not match. A blank is a flag too, so "50% off" would yield
    // "% o".
    auto conversions = [&](const QString& s) {
        QStringList out;
        for (auto it = conversion.globalMatch(s); it.hasNext();)
            out << it.next().captured(0);
        return out;
    };
    // Kept as named tables because the loops below hold iterators and pointers into them.
    const auto zh = StringTable(kChinese), en = StringTable(kEnglish);
    // Goes through the English keys, so a text only the Chinese document has is not visited here.
    // A key missing from the Chinese table reads as empty and fails the second check.
    for (auto it = en.begin(); it != en.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_FALSE(it.value().trimmed().isEmpty());
        EXPECT_FALSE(zh.value(it.key()).trimmed().isEmpty());
        EXPECT_EQ(conversions(it.value()), conversions(zh.value(it.key())));
    }
    // Texts go through printf-style formatting: a lone "%" would be read as a conversion.
    for (const auto* table : {&zh, &en})
        for (auto it = table->begin(); it != table->end(); ++it)
            EXPECT_FALSE(QString(it.value()).remove(conversion).contains('%')) << it.key().toStdString();
    // A text holding "[key]" of an existing string would be rewritten by the reference resolver.
    for (const auto* table : {&zh, &en})
        for (auto it = table->begin(); it != table->end(); ++it)
            for (auto k = table->keyBegin(); k != table->keyEnd(); ++k)
                EXPECT_FALSE(it.value().contains("[" + *k + "]")) << it.key().toStdString();
}

// Works on plain text: a key counts when it stands in quotes as a whole, even inside a comment,
// while one put together at run time is not found.
TEST(SkinDocument, EveryKeyTheCodeLooksUpExists)
{
    // Scans the sources for literal string keys; the documents must hold each of them.
    const QRegularExpression key("\"(str_[A-Za-z0-9_]+)\"");
    const QDir src(KM_SOURCE_DIR);
    // A set, so a key used in many places is checked and reported once for each language.
    QSet<QString> used;
    // Starts from the folders below the source root; files lying directly in the root are not
    // scanned.
    for (const QString& folder : src.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Tests are left out because a key quoted only there says nothing about what the program
        // looks up, and build holds output, not sources.
        if (folder == "tests" || folder == "build" || folder.startsWith('.'))
            continue;
        QDirIterator it(src.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that cannot be opened is passed over without failing the test.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(f.readAll());
            // Group 1 is the key without its quotes, the form in which the tables hold it.
            for (auto m = key.globalMatch(text); m.hasNext();)
                used.insert(m.next().captured(1));
        }
    }
    const auto zh = StringTable(kChinese), en = StringTable(kEnglish);
    for (const QString& k : used) {
        // The Chinese document has to hold every key found, with no exception, while the English
        // one is excused a single key below.
        EXPECT_TRUE(zh.contains(k)) << k.toStdString();
        // The user-guide entry is the one text the English skin leaves to the caller's default.
        if (k != "str_manaue") {
            EXPECT_TRUE(en.contains(k)) << k.toStdString();
        }
    }
}
