// The upload chooser's address dialog: which addresses it takes, what it stores and opens.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>
#include <QTest>

#include "../support/ConfigDbFile.h"
#include "../support/SettingsBusyHolder.h"
#include "AnchorGeometry.h"
#include "DlgLogin.h"
#include "DlgUrl.h"
#include "EditorTestEnv.h"
#include "Settings.h"
#include "SkinMessageBox.h"
#include "UpVideoWnd.h"
#include "platform/qt/WindowNotify.h"

namespace {

// Checks which upload addresses are accepted and that only an address that could be stored gets
// opened. This subclass records the addresses and error texts instead of showing them, and buttons
// are pressed by sending command messages. The outcome is read from the dialog's result, the two
// lists and the value in the settings file. That stored address outlives a dialog, so the tests
// relying on it write their starting value first. A holder object makes the settings busy for the
// length of its block, which is how failing reads and writes are produced. The remaining tests
// cover the chooser, the upload page and the real error box.
class RecordingUrlDialog : public CDlgUrl {
public:
    RecordingUrlDialog() : CDlgUrl(editortest::Skin()) {}
    std::vector<QUrl> opened;
    std::vector<QString> errors;

protected:
    void OpenUrl(const QUrl& url) override { opened.push_back(url); }
    void ShowError(const QString& text) override { errors.push_back(text); }
};

// The stored address as the file holds it.
QString Stored() { return testsupport::ConfigDbFile().Value("SEC_URL_SELF"); }

// The id goes in the low word and a notification code of 0 in the high word, as for a button
// click. Id 1 is OK and 2 is Cancel.
void Press(QObject* dlg, int id) { platform::SendWindowMessage(dlg, platform::WM_COMMAND, platform::MakeWParam(id, 0)); }

}  // namespace

TEST(UploadTest, AddressTable) {
    struct Case {
        const char* text;
        const char* url;  // null: refused
    } cases[] = {
        {"http://example.com/up", "http://example.com/up"},
        {"  https://example.com:8443/a?b=c  ", "https://example.com:8443/a?b=c"},
        {"HTTPS://Example.com", "https://example.com"},
        {"", "about:blank"},
        {"about:blank", "about:blank"},
        {"file:///etc/passwd", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"xterm -e sh", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.com/", nullptr},
        {"http://", nullptr},
        {"about:config", nullptr},
    };
    for (const Case& c : cases) {
        QUrl url;
        const bool ok = ParseUploadUrl(QString::fromUtf8(c.text), &url);
        EXPECT_EQ(ok, c.url != nullptr) << c.text;
        // The second condition matters when a case that should be refused is accepted: its url is
        // null, and EXPECT_EQ above does not stop the loop.
        if (ok && c.url) {
            EXPECT_EQ(url.toString(), QString::fromUtf8(c.url)) << c.text;
        }
    }
}

// The three blocks depend on their order: each starts from the address the one before left in the
// settings.
TEST(UploadTest, OkStoresAndOpensOnceCancelAndRefusalsStoreNothing) {
    ASSERT_TRUE(GetSettings().Write(setting::UploadAddress, QString()));
    {
        RecordingUrlDialog dlg;
        dlg.show();
        EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("about:blank")) << "empty setting";
        // The whole text is selected, so typing replaces it at once.
        EXPECT_EQ(dlg.Edit()->selectedText(), QStringLiteral("about:blank"));
        dlg.Edit()->setText(QStringLiteral("https://uploads.example.org/me"));
        Press(&dlg, 1);
        EXPECT_EQ(dlg.result(), 1);
        ASSERT_EQ(dlg.opened.size(), 1u);
        EXPECT_EQ(dlg.opened[0], QUrl(QStringLiteral("https://uploads.example.org/me")));
        EXPECT_EQ(Stored(), QStringLiteral("https://uploads.example.org/me"));
    }
    {
        RecordingUrlDialog dlg;
        dlg.show();
        EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("https://uploads.example.org/me")) << "the last address";
        dlg.Edit()->setText(QStringLiteral("/bin/sh"));
        Press(&dlg, 1);
        EXPECT_TRUE(dlg.isVisible()) << "a refused address keeps the dialog open";
        EXPECT_EQ(dlg.errors.size(), 1u);
        EXPECT_TRUE(dlg.opened.empty());
        // A valid address on purpose: only Cancel can be the reason that it is neither opened nor
        // stored.
        dlg.Edit()->setText(QStringLiteral("http://other.example.org"));
        Press(&dlg, 2);
        EXPECT_EQ(dlg.result(), 2);
        EXPECT_TRUE(dlg.opened.empty());
        EXPECT_EQ(Stored(), QStringLiteral("https://uploads.example.org/me"));
    }
    {
        // An empty address confirmed shows "about:blank" the next time.
        RecordingUrlDialog dlg;
        dlg.show();
        dlg.Edit()->clear();
        Press(&dlg, 1);
        // The empty text is stored as it is; "about:blank" is put in only when a dialog shows it.
        EXPECT_EQ(Stored(), QString());
        RecordingUrlDialog next;
        next.show();
        EXPECT_EQ(next.Edit()->text(), QStringLiteral("about:blank"));
        // Closes the second dialog without storing anything.
        next.reject();
    }
}

// While another connection keeps the settings busy, OK stores nothing and opens nothing: one box,
// the dialog stays on the address typed. Once free, the same OK stores and opens it.
TEST(UploadTest, AnAddressThatCannotBeStoredIsNotOpened) {
    ASSERT_TRUE(GetSettings().Write(setting::UploadAddress, QStringLiteral("http://old.example.org")));
    RecordingUrlDialog dlg;
    dlg.show();
    dlg.Edit()->setText(QStringLiteral("https://new.example.org"));
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        // Without the lock the write would go through and the checks below would fail for the
        // wrong reason.
        ASSERT_TRUE(holder.Held());
        Press(&dlg, 1);
        EXPECT_EQ(dlg.errors, std::vector<QString>{testsupport::SettingsBusyText()});
        EXPECT_TRUE(dlg.opened.empty());
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.Edit()->text(), QStringLiteral("https://new.example.org"));
    }
    // Read after the block has ended, when the holder has released the settings.
    EXPECT_EQ(Stored(), QStringLiteral("http://old.example.org"));
    Press(&dlg, 1);
    EXPECT_EQ(dlg.result(), 1);
    // Still the one error from the busy attempt; the second OK added none.
    EXPECT_EQ(dlg.errors.size(), 1u);
    EXPECT_EQ(dlg.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://new.example.org"))});
    EXPECT_EQ(Stored(), QStringLiteral("https://new.example.org"));
}

// The stored address cannot be read when the dialog opens: the teacher is told, the field offers
// nothing, and OK on it stores nothing even though the store takes writes again by then. What
// the teacher types is stored.
TEST(UploadTest, AnAddressThatCouldNotBeReadIsNeitherOfferedNorStored) {
    ASSERT_TRUE(GetSettings().Write(setting::UploadAddress, QStringLiteral("http://kept.example.org")));
    RecordingUrlDialog dlg;
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        // The dialog was built while the settings were still free, yet it meets the lock: the
        // address is read on showing, not in the constructor.
        dlg.show();
        // The error may come after show() has returned, so the event loop has to run until it is
        // recorded, for 3 s at most.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg.errors.empty(); }, 3000)) << "told once the dialog is up";
        EXPECT_EQ(dlg.errors, std::vector<QString>{testsupport::SettingsBusyText()});
        // Empty, not "about:blank": that default is for a setting that was read and found empty.
        EXPECT_EQ(dlg.Edit()->text(), QString());
    }
    // An empty field is normally accepted and stored. Here it is refused, because storing it would
    // wipe an address the user was never shown.
    Press(&dlg, 1);
    EXPECT_TRUE(dlg.isVisible());
    // One error from the failed read and one from this OK.
    EXPECT_EQ(dlg.errors.size(), 2u);
    EXPECT_TRUE(dlg.opened.empty());
    EXPECT_EQ(Stored(), QStringLiteral("http://kept.example.org"));

    // Real key presses instead of setText, since QLineEdit tells the two apart: only typing counts
    // as an edit by the user.
    QTest::keyClicks(dlg.Edit(), QStringLiteral("https://typed.example.org"));
    Press(&dlg, 1);
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_EQ(dlg.opened, std::vector<QUrl>{QUrl(QStringLiteral("https://typed.example.org"))});
    EXPECT_EQ(Stored(), QStringLiteral("https://typed.example.org"));
}

TEST(UploadTest, ChooserAndUploadPageButtons) {
    // Both ways out of the chooser are only recorded, so the test starts no browser and no nested
    // dialog.
    struct Chooser : CDlgLogin {
        Chooser() : CDlgLogin(editortest::Skin(), nullptr) {}
        std::vector<QUrl> opened;
        int custom = 0;
        void OpenUrl(const QUrl& url) override { opened.push_back(url); }
        void RunCustomUrlDialog() override { ++custom; }
    } chooser;
    chooser.show();
    // The custom button is sent twice to show that the chooser still answers after its first use.
    for (int code : {CDlgLogin::ANCHOR_SITE, CDlgLogin::ANCHOR_CUSTOM, CDlgLogin::ANCHOR_CUSTOM})
        platform::SendNotify(&chooser, chooser.StyleBar(), code);
    EXPECT_EQ(chooser.opened, std::vector<QUrl>{CDlgLogin::SiteUrl()});
    EXPECT_EQ(chooser.custom, 2);
    EXPECT_TRUE(chooser.isVisible()) << "the chooser stays open";

    CUpVideoWnd page(editortest::Skin());
    int backs = 0, uploads = 0;
    page.SetBackHandler([&] { ++backs; });
    page.SetUploadHandler([&] { ++uploads; });
    page.resize(800, 600);
    platform::SendNotify(&page, page.RightBar(), 7);
    platform::SendNotify(&page, page.RightBar(), 8);
    // Anchor 7 ran the upload handler once; anchor 8 ran neither handler.
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(backs, 0);
    // The page itself is not shown, so visibility is read from the anchors' state flags.
    EXPECT_TRUE(page.RightBar()->Anchor(7)->state & ZB_ANCHOR_STATE_VISIBLE);
    EXPECT_FALSE(page.RightBar()->Anchor(8)->state & ZB_ANCHOR_STATE_VISIBLE);
}

// Each picture of the chooser has its caption below it, whole and clear of the picture.
TEST(UploadTest, ChooserCaptionsStandWholeUnderTheirPictures) {
    CDlgLogin chooser(editortest::Skin(), nullptr);
    chooser.show();
    const ZBToolBar& bar = *chooser.StyleBar();
    EXPECT_EQ(editortest::AnchorTextFaults(bar), std::vector<std::string>{});
    struct Pair { int picture, caption; const char* text; };
    // The captions follow the two pictures as anchors 9 and 10.
    const Pair pairs[] = {{CDlgLogin::ANCHOR_SITE, 9, "Our web site"}, {CDlgLogin::ANCHOR_CUSTOM, 10, "Custom"}};
    for (const Pair& k : pairs) {
        const editortest::AnchorLayout picture = editortest::PlacedAnchor(bar, k.picture);
        const editortest::AnchorLayout caption = editortest::PlacedAnchor(bar, k.caption);
        // An empty rectangle would make the position checks below meaningless.
        ASSERT_FALSE(picture.icon.isEmpty()) << k.text;
        ASSERT_EQ(caption.caption, QString::fromUtf8(k.text));
        EXPECT_GE(caption.text.top(), picture.icon.bottom()) << k.text;
        // Together with the next line: the caption must span the picture's vertical centre line,
        // but need not be centred on it exactly.
        EXPECT_LE(caption.text.left(), picture.icon.center().x()) << k.text;
        EXPECT_GE(caption.text.right(), picture.icon.center().x()) << k.text;
        // The rectangle starts at the origin with the bar's size, so a caption reaching past the
        // bar's edge fails.
        EXPECT_TRUE(QRect(QPoint(), bar.size()).contains(caption.text)) << k.text;
    }
}

// The reason a stored address cannot be read comes once the dialog is up, in a box over the
// dialog; answered, the keyboard is back in the address field.
TEST(UploadTest, TheUnreadAddressBoxStandsOverTheShownDialog) {
    ASSERT_TRUE(GetSettings().Write(setting::UploadAddress, QStringLiteral("http://kept.example.org")));
    // The plain dialog, not the recording one, because the real message box is what is tested.
    CDlgUrl dlg(editortest::Skin());
    QRect box, dialog;
    bool dialogShown = false, keyboardBack = false;
    int boxes = 0;
    QTimer watch;
    // exec() below blocks until the dialog closes, so the box has to be found and answered from a
    // timer running inside its event loop.
    QObject::connect(&watch, &QTimer::timeout, &dlg, [&] {
        auto* up = dynamic_cast<ZBMessageBox*>(QApplication::activeModalWidget());
        // Ticks without a box are not counted. The first tick that finds one handles it and later
        // ones only raise the count, so a final 1 means the box was gone by the next tick and no
        // second one came.
        if (!up || boxes++) return;
        // Positions are noted before done() closes the box.
        box = up->frameGeometry();
        dialog = dlg.frameGeometry();
        dialogShown = dlg.windowHandle() && dlg.windowHandle()->isVisible();
        up->done(IDOK);
        // Deferred so that the box's own event loop can end first; only then can the focus return
        // to the field.
        QTimer::singleShot(0, &dlg, [&] {
            keyboardBack = QTest::qWaitFor([&] { return QApplication::focusWidget() == dlg.Edit(); }, 3000);
            // Ends exec() even if the focus did not come back within 3 s, so that case fails
            // instead of hanging.
            dlg.done(2);
        });
    });
    watch.start(20);
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        dlg.exec();
    }
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(dialogShown) << "the box came before the dialog";
    // Horizontal and vertical distance between the two centres, added together; a few pixels are
    // left for rounding.
    EXPECT_LE((box.center() - dialog.center()).manhattanLength(), 4)
        << box.x() << "," << box.y() << " over " << dialog.x() << "," << dialog.y();
    EXPECT_TRUE(keyboardBack);
}
