// The voice popup: the microphone choice, the level meter against the test sound server's sine
// source, the voice option and the volumes.
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../support/ConfigDbFile.h"
#include "MicLevel.h"
#include "PanelsTestUtil.h"
#include "PjWndTip.h"
#include "PopupsTestUtil.h"
#include "Settings.h"
#include "VoiceParaTip.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The stored text as the file holds it.
QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }
// A text stored as it is, an empty or odd one too.
void Store(const char* key, const QString& v) { ASSERT_TRUE(testsupport::ConfigDbFile().SetValue(key, v)); }

// The rows pin the order of the rules: an index inside the list wins even when the name sits
// elsewhere, then the first entry with the stored name, then the last entry containing the
// upper-case USB text, then entry 0. An empty list gives -1.
TEST(VoiceParaTip, MicrophoneChoiceTable) {
    const QStringList three = {QStringLiteral("Built-in"), QStringLiteral("USB PnP Audio Device"), QStringLiteral("Cam USB PnP Audio")};
    const QStringList twins = {QStringLiteral("Mic"), QStringLiteral("Other"), QStringLiteral("Mic")};
    const struct {
        const char* what;
        QStringList names;
        QString name;
        int index;
        int chosen;
    } cases[] = {
        {"nothing stored: the last USB one", three, QString(), -1, 2},
        {"name and index both match", twins, QStringLiteral("Mic"), 2, 2},
        {"the first match of the name", twins, QStringLiteral("Mic"), -1, 0},
        {"the index alone", twins, QStringLiteral("Gone"), 1, 1},
        {"index first, a later name match does not win", twins, QStringLiteral("Other"), 0, 0},
        {"index beyond the list, no name: USB", three, QStringLiteral("Gone"), 7, 2},
        {"letter case counts for USB", {QStringLiteral("a"), QStringLiteral("usb pnp audio")}, QString(), -1, 0},
        {"no devices", {}, QStringLiteral("Mic"), 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseMicrophone(c.names, c.name, c.index), c.chosen) << c.what;
}

// The transform against the plain sum of its definition.
TEST(VoiceParaTip, TransformMatchesTheDefinition) {
    // The fixed seed gives the same samples on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-1000, 1000);
    // Size 1 is the degenerate transform, where the output is the input itself; the others are
    // powers of two, the only lengths FftReal accepts.
    for (unsigned n : {1u, 2u, 8u, 64u}) {
        std::vector<double> in(n), re(n), im(n);
        for (double& v : in) v = d(rng);
        FftReal(n, in.data(), re.data(), im.data());
        for (unsigned k = 0; k < n; ++k) {
            std::complex<double> sum;
            // The product is evaluated from the left in double, so k * t is never multiplied as
            // unsigned and cannot wrap.
            for (unsigned t = 0; t < n; ++t) sum += in[t] * std::polar(1.0, -2 * M_PI * k * t / n);
            // Its twiddles turn the other way round; the meter only reads the power.
            EXPECT_NEAR(re[k], sum.real(), 1e-6) << n << " " << k;
            EXPECT_NEAR(im[k], -sum.imag(), 1e-6) << n << " " << k;
        }
    }
    double a[4] = {}, b[4] = {}, c[4] = {};
    // Turns a refusal into its text; an empty string means nothing was thrown. Another exception
    // type is not caught here and fails the test.
    const auto message = [&](unsigned n, const double* in) {
        try {
            FftReal(n, in, b, c);
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(message(0, a), "Number of samples must be power of 2");
    EXPECT_EQ(message(3, a), "Number of samples must be power of 2");
    // The length is valid here, so the null input alone causes the refusal, with a text different
    // from the length's.
    EXPECT_EQ(message(4, nullptr), "Invalid argument");
    EXPECT_THROW(PowerSpectrum(2, a, nullptr, c), std::invalid_argument);
    // Zero length is accepted here, whereas FftReal refuses it.
    EXPECT_NO_THROW(PowerSpectrum(0, a, b, c));
    const double r[2] = {3, -1}, i[2] = {4, 2};
    double p[2] = {};
    // The power is the squared magnitude, unscaled and without a root: 3*3 + 4*4 = 25 and 1 + 2*2
    // = 5.
    PowerSpectrum(2, r, i, p);
    EXPECT_EQ(p[0], 25);
    EXPECT_EQ(p[1], 5);
}

// Packs samples as 16-bit little-endian bytes, low byte first: -2 becomes FE FF. Values beyond 16
// bits are not clamped; their upper bits are dropped.
std::vector<std::uint8_t> Pcm(const std::vector<int>& samples) {
    std::vector<std::uint8_t> out;
    for (int s : samples) {
        out.push_back(std::uint8_t(s & 0xFF));
        out.push_back(std::uint8_t((s >> 8) & 0xFF));
    }
    return out;
}

TEST(VoiceParaTip, LevelOfABuffer) {
    int level = -1;
    // A quiet tone: its level from the plain transform.
    std::vector<int> tone(256);
    // Ten and a half periods fall between two bins, so the tone leaks across the spectrum instead
    // of leaving bins near zero, whose logarithm would run towards minus infinity.
    for (int i = 0; i < 256; ++i) tone[i] = int(std::lround(3000 * std::sin(2 * M_PI * 10.5 * i / 256) + (i % 3)));
    double sum = 0;
    // The input is real, so the upper half of the spectrum mirrors the lower one and 128 of the
    // 256 bins are enough.
    for (int k = 0; k < 128; ++k) {
        std::complex<double> x;
        for (int t = 0; t < 256; ++t) x += double(tone[t]) * std::polar(1.0, -2 * M_PI * k * t / 256);
        sum += 10 * std::log10(std::abs(x));
    }
    // Doubling 10 * log10 of a magnitude gives 20 * log10, so this is the mean level in decibels
    // over the 128 bins, cut to a whole number.
    const int expected = int(2 * sum / 128);
    // Strictly between the limits, so a result that was merely clamped to one of them cannot pass
    // for the computed level.
    ASSERT_GT(expected, MIC_LEVEL_MIN);
    ASSERT_LT(expected, MIC_LEVEL_MAX);
    // The length is in bytes: 256 samples of two bytes each.
    ASSERT_TRUE(MicLevelOf(Pcm(tone).data(), 512, &level));
    EXPECT_EQ(level, expected);

    std::vector<int> loud(2048);
    std::mt19937 rng(3);
    // The remainder runs from 0 to 65534, so the samples span -32767 to 32767 and fit 16 bits.
    for (int& s : loud) s = int(rng() % 65535) - 32767;
    const struct {
        const char* what;
        std::vector<std::uint8_t> pcm;
        bool posted;
        int level;
    } cases[] = {
        {"silence", Pcm(std::vector<int>(1024, 0)), true, MIC_LEVEL_MIN},
        {"one sample", Pcm({1234}), true, MIC_LEVEL_MIN},
        {"three samples", Pcm({1, 2, 3}), false, 0},
        {"no sample", {}, false, 0},
        {"full-scale noise", Pcm(loud), true, MIC_LEVEL_MAX},
    };
    for (const auto& c : cases) {
        // Reset for each row, so that a level left by the previous buffer cannot satisfy the
        // check.
        level = -1;
        EXPECT_EQ(MicLevelOf(c.pcm.data(), int(c.pcm.size()), &level), c.posted) << c.what;
        if (c.posted) EXPECT_EQ(level, c.level) << c.what;
    }
}

// A voice popup in a shown host, as the bottom bar holds it.
struct VoiceFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the sound server, declared first, outlives the
    // popup, the host and the bar.
    PrivateSoundServer server;
    QWidget bar;
    CPjWndTip host;
    std::unique_ptr<CVoiceParaTip> tip;

    void SetUp() override {
        ASSERT_TRUE(server.Ok());
        bar.setGeometry(0, 900, 1600, 66);
        bar.show();
        ASSERT_TRUE(host.Create(&bar));
    }
    void TearDown() override { tip.reset(); }
    // Kept apart from SetUp so that a test can store settings before the popup is built. Called
    // again, it builds the new popup before the assignment destroys the old one.
    void Make() {
        tip = std::make_unique<CVoiceParaTip>(g_panelsSkin);
        ASSERT_TRUE(tip->CreateTip(QRect(0, 0, 900, 40), &host, 10220));
        host.AddTip(tip.get());
    }
    void Show() { ASSERT_TRUE(host.ShowTip(800, 10220, QRect(2, 860, 1596, 44))); }
    QStringList Listed() const {
        QStringList out;
        for (int i = 0; i < tip->MicCombo()->count(); ++i) out << tip->MicCombo()->itemText(i);
        return out;
    }
};

// Descriptions of the server's sources that are not monitors, in its order.
QStringList ServerMicrophones() {
    QStringList out;
    QString name;
    for (const QString& line : Pactl({QStringLiteral("list"), QStringLiteral("sources")}).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        // The name comes before the description in each source's block, so it is remembered here
        // and tells a monitor apart when the description line arrives.
        if (t.startsWith(QLatin1String("Name: "))) name = t.mid(6);
        if (t.startsWith(QLatin1String("Description: ")) && !name.endsWith(QLatin1String(".monitor"))) out << t.mid(13);
    }
    return out;
}

TEST_F(VoiceFixture, ListsTheServersMicrophonesUpToTen) {
    Store("DEF_AUDIO_NAME", QString());
    Store("DEF_AUDIO_IDX", QString());
    Make();
    EXPECT_EQ(tip->MicCombo()->count(), 0);  // filled when shown
    Show();
    const QStringList before = ServerMicrophones();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(Listed(), before);
    EXPECT_EQ(tip->MicCombo()->currentIndex(), 0);
    // Showing the popup writes the choice back, both name and index, though nothing was stored
    // before.
    EXPECT_EQ(Stored("DEF_AUDIO_NAME"), before[0]);
    EXPECT_EQ(Stored("DEF_AUDIO_IDX"), QStringLiteral("0"));

    // Eleven more: the list holds ten, and the USB one among them is chosen.
    for (int i = 0; i < 11; ++i) {
        const QString desc = i == 3 ? QStringLiteral("USB PnP Audio Device") : QStringLiteral("Extra %1").arg(i);
        ASSERT_TRUE(PactlRun({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                              QStringLiteral("master=own_sine"), QStringLiteral("source_name=extra%1").arg(i),
                              QStringLiteral("source_properties=\"device.description='%1'\"").arg(desc)}));
    }
    // The first showing stored index 0, which would win over the USB rule, so both keys are
    // emptied again.
    Store("DEF_AUDIO_NAME", QString());
    Store("DEF_AUDIO_IDX", QString());
    host.HideTip();
    Show();
    const QStringList after = ServerMicrophones();
    EXPECT_EQ(Listed(), after.mid(0, 10));
    EXPECT_EQ(tip->MicCombo()->currentText(), QStringLiteral("USB PnP Audio Device"));
}

TEST_F(VoiceFixture, LevelMeterFollowsTheToneAndFallsWhenMuted) {
    Store("DEF_AUDIO_NAME", QString());
    Store("DEF_AUDIO_IDX", QString());
    Make();
    Show();
    ASSERT_TRUE(tip->Listening());
    // The level arrives while events are processed, so it is waited for; the margin of 5 keeps a
    // value barely off the floor from counting as the tone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->LevelMeter()->value() > MIC_LEVEL_MIN + 5; }, 5000))
        << tip->LevelMeter()->value();
    ASSERT_TRUE(PactlRun({QStringLiteral("set-source-mute"), QStringLiteral("own_sine"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tip->LevelMeter()->value() == MIC_LEVEL_MIN; }, 5000))
        << tip->LevelMeter()->value();

    // Hidden, it stops listening; shown again, it listens on the device it chose.
    host.HideTip();
    EXPECT_FALSE(tip->Listening());
    Show();
    EXPECT_TRUE(tip->Listening());
    // A device the engine cannot open leaves no test behind to stop later.
    tip->MicCombo()->addItem(QStringLiteral("not there"));
    tip->MicCombo()->setCurrentIndex(tip->MicCombo()->count() - 1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is sent by hand.
    emit tip->MicCombo()->activated(tip->MicCombo()->count() - 1);
    EXPECT_FALSE(tip->Listening());
}

TEST_F(VoiceFixture, StoredVoiceOptionSurvivesAStart) {
    // The option n pushes anchor 8 + n, so "2" pushes 10. An empty or out-of-range text falls back
    // to 0 and is stored as such.
    const struct {
        const char* stored;
        int pushed;
        const char* after;
    } cases[] = {{"2", 10, "2"}, {"1", 9, "1"}, {"", 8, "0"}, {"7", 8, "0"}};
    for (const auto& c : cases) {
        Store("VOICE_INDEX", QString::fromLatin1(c.stored));
        Make();
        EXPECT_EQ(Stored("VOICE_INDEX"), QLatin1String(c.after)) << c.stored;
        for (int a = 8; a <= 10; ++a)
            EXPECT_EQ(bool(tip->ToolBar()->Anchor(a)->state & ZB_ANCHOR_STATE_PUSHED), a == c.pushed) << c.stored << " " << a;
    }
    // The last row left option 0 with anchor 8 pushed, so this press is a real change: it must
    // store 9 - 8 = 1 and release the old anchor.
    platform::SendNotify(tip.get(), tip->ToolBar(), 9);
    EXPECT_EQ(Stored("VOICE_INDEX"), QStringLiteral("1"));
    EXPECT_TRUE(tip->ToolBar()->Anchor(9)->state & ZB_ANCHOR_STATE_PUSHED);
    EXPECT_FALSE(tip->ToolBar()->Anchor(8)->state & ZB_ANCHOR_STATE_PUSHED);
}

TEST_F(VoiceFixture, VolumesOpenAboveTheirButtonsAndKeepTheHostOpen) {
    Make();
    Show();
    // The microphone volume reaches every microphone and the setting.
    platform::SendWindowMessage(tip.get(), WM_VOLUME_CHANGE, 10001, 37);
    EXPECT_EQ(Stored("RECORD_VOLUME"), QStringLiteral("37"));
    EXPECT_EQ(PactlPercent(Pactl({QStringLiteral("get-source-volume"), QStringLiteral("own_sine")})), 37);

    // A fixed point far outside the windows replaces the real pointer, so the hide checks do not
    // depend on where it rests.
    CAutoHidePopup::SetCursorSource([] { return QPoint(5000, 5000); });
    // The popup may hide at this point, which shows that the later refusal comes from the open
    // volume slider.
    EXPECT_TRUE(tip->CanHide());
    platform::SendNotify(tip.get(), tip->ToolBar(), CVoiceParaTip::kMicVolume);
    ASSERT_TRUE(tip->MicVolumeTip().isVisible());
    EXPECT_EQ(tip->MicVolumeTip().Value(), 37);
    RECT r{};
    tip->ToolBar()->GetAnchorRect(CVoiceParaTip::kMicVolume, &r);
    const QPoint barTop = tip->ToolBar()->mapToGlobal(QPoint(0, 0));
    // The slider is 42 wide, centred on the button by its half of 21, and ends one pixel above the
    // tool bar: with the bar's top at 862 it covers rows 693 to 860.
    EXPECT_EQ(tip->MicVolumeTip().geometry(), QRect(barTop.x() + r.left + r.Width() / 2 - 21, barTop.y() - 1 - 168, 42, 168));
    EXPECT_FALSE(tip->CanHide());
    // Runs one hide check directly, without waiting for the timer; the host must stay because its
    // popup refuses to hide.
    host.OnTimer(AUTO_HIDE_TIMER);
    EXPECT_TRUE(host.isVisible());

    // Closed first, so that the refusal checked below can come only from the system volume slider.
    tip->MicVolumeTip().hide();
    Store("SYSTEM_VOLUME", QString());
    platform::SendNotify(tip.get(), tip->ToolBar(), CVoiceParaTip::kSystemVolume);
    ASSERT_TRUE(tip->SystemVolumeTip().isVisible());
    EXPECT_TRUE(tip->SystemVolumeTip().m_bUseSetting);
    EXPECT_EQ(Stored("SYSTEM_VOLUME"), QStringLiteral("0"));
    EXPECT_FALSE(tip->CanHide());
    tip->SystemVolumeTip().hide();
    // The cursor source is set on the class, not on this fixture, so it would otherwise carry over
    // into later tests.
    CAutoHidePopup::SetCursorSource(nullptr);
}

}  // namespace

TEST_F(VoiceFixture, TheMicrophoneListIsAnEditableDropDownThatAddsNothing) {
    Make();
    Show();
    QComboBox* mics = tip->MicCombo();
    ASSERT_TRUE(mics->isEditable());
    const QStringList listed = Listed();
    ASSERT_FALSE(listed.isEmpty());
    const QString stored = Stored("DEF_AUDIO_NAME");
    mics->lineEdit()->setText(QStringLiteral("typed name"));
    // By default an editable QComboBox inserts the typed text as a new entry on Return, so this
    // key press is what would add one.
    QTest::keyClick(mics->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(Listed(), listed) << "Enter inserts no entry";
    EXPECT_EQ(Stored("DEF_AUDIO_NAME"), stored) << "a typed text chooses no device";
}
