// The parameter popups in both skins: every label shows its whole text and every combo box its
// longest entry, with nothing running into what follows.
#include <QComboBox>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "RecordParaTip.h"
#include "VideoParaTip.h"
#include "VoiceParaTip.h"
#include "ZBToolBar.h"

namespace {

// A rectangle of the popup in the bar's coordinates.
QRect InBar(const CVirtualTip& tip, const QRect& r) { return r.translated(-tip.ToolBar()->pos()); }

// Widths are measured with the bar's own font. The first loop checks the labels and gathers their
// rectangles, the second holds each combo box against all of them. A failed ASSERT leaves only
// this helper, so the calling test goes on with its next popup.
void ExpectTextsFit(CVirtualTip& tip, const char* what) {
    ZBToolBar* bar = tip.ToolBar();
    ASSERT_NE(bar, nullptr) << what;
    ASSERT_TRUE(bar->anchorFontDefault) << what;
    const QFontMetrics fm(*bar->anchorFontDefault);
    std::vector<QRect> taken;
    for (const auto& [id, a] : bar->anchors) {
        // Other anchor styles and labels without text are neither measured nor kept as obstacles
        // for the combo boxes.
        if (a->style != ZB_ANCHOR_STYLE_LABEL || a->text.isEmpty()) continue;
        EXPECT_GE(a->rect.Width(), fm.horizontalAdvance(a->text)) << what << " \"" << a->text.toStdString() << "\"";
        taken.push_back(a->rect.ToQRect());
    }
    for (QComboBox* combo : tip.findChildren<QComboBox*>()) {
        // The width asked of a list is capped at 260: a size hint of 180 needs 180, one of 320
        // needs just 260.
        EXPECT_GE(combo->width(), std::min(combo->sizeHint().width(), 260)) << what << " " << combo->currentText().toStdString();
        // Label rectangles are in the bar's coordinates, so the combo box is moved into them
        // before the two are compared.
        const QRect place = InBar(tip, combo->geometry());
        for (const QRect& label : taken)
            EXPECT_FALSE(label.intersects(place)) << what << " " << combo->currentText().toStdString();
        EXPECT_LE(combo->geometry().right(), tip.width()) << what;
    }
}

}  // namespace

TEST(ParaTipTextFit, LabelsAndListsFitInBothSkins) {
    // Started before the popups, so that they meet this server's devices and not the session's.
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.Ok());
    // Each skin gets a new loader, window and popups. The popups are declared last and so
    // destroyed first, while the loader and window they were given still exist.
    for (const unsigned document : {ZBSkinLoader::kEnglishSkin, ZBSkinLoader::kChineseSkin}) {
        SCOPED_TRACE(document);
        ZBSkinLoader loader;
        ASSERT_TRUE(loader.Load(ZBSkinLoader::BuiltInResources(), document));
        QWidget top;
        top.setGeometry(0, 0, 1400, 200);
        top.show();

        CVideoParaTip video(&loader);
        ASSERT_TRUE(video.CreateTip(QRect(0, 0, 890, 40), &top, 10218));
        // Taken before the lists are filled, as the starting width for the growth check below.
        const int placed = video.width();
        video.MainCombo()->addItems({QStringLiteral("None"), QStringLiteral("Lesson Camera (Main Board)")});
        video.MainCombo()->setCurrentIndex(1);
        video.HeadCombo()->addItems({QStringLiteral("None"), QStringLiteral("Integrated Webcam HD")});
        QTest::qWait(1);  // the fit follows the list's change
        ExpectTextsFit(video, "video");
        EXPECT_GT(video.width(), placed) << "the longer lists widen the popup";

        CRecordParaTip record(&loader);
        ASSERT_TRUE(record.CreateTip(QRect(0, 40, 470, 40), &top, 10217));
        ExpectTextsFit(record, "record");

        CVoiceParaTip voice(&loader);
        ASSERT_TRUE(voice.CreateTip(QRect(0, 80, 900, 40), &top, 10219));
        // Emptied first, so that the entry measured is the one added here, whatever devices were
        // listed.
        voice.MicCombo()->clear();
        voice.MicCombo()->addItem(QStringLiteral("Sine source at 440 Hz"));
        QTest::qWait(1);
        ExpectTextsFit(voice, "voice");
    }
}
