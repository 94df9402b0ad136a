// Golden images: a few widgets rendered without a display in both idioms, compared with images
// approved once and kept in tests/gui/golden/. Run with ZOMA_GOLDEN_RECORD=1 to write them again
// (then look at every one before committing it); a normal run fails on a missing golden and on a
// difference beyond the tolerance, and leaves the image it got beside the golden's name in the
// temporary folder.

#include "GuiTestSupport.h"

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/Displays.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/Slider.h"

#include <cstdlib>
#include <functional>

namespace zoma::gui::test {
namespace {

namespace p = zoma::params;

const std::filesystem::path kGoldenDir = std::filesystem::path(__FILE__).parent_path() / "golden";

// A pixel differs when one channel moves by more than this (font rasterisers round edges apart).
constexpr int kChannelTolerance = 40;
// At most this share of the pixels may differ, and the mean channel difference stays below 1.5.
constexpr double kDifferingShare = 0.005, kMeanTolerance = 1.5;

bool recording() {
    const char* v = std::getenv("ZOMA_GOLDEN_RECORD");
    return v != nullptr && std::string(v) == "1";
}

struct Comparison {
    double differingShare = 1.0, mean = 255.0;
};

Comparison compare(const juce::Image& a, const juce::Image& b) {
    Comparison c;
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) return c;
    long differing = 0;
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            const juce::Colour p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            const int d[4] = {std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                              std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha())};
            sum += d[0] + d[1] + d[2] + d[3];
            differing += std::max({d[0], d[1], d[2], d[3]}) > kChannelTolerance;
        }
    const double n = static_cast<double>(a.getWidth()) * a.getHeight();
    c.differingShare = static_cast<double>(differing) / n;
    c.mean = sum / (4.0 * n);
    return c;
}

// Share of pixels that stand out from the background: a blank render is no image to approve.
double inkShare(const juce::Image& image, juce::Colour background) {
    long inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const juce::Colour p = image.getPixelAt(x, y);
            inked += std::abs(p.getRed() - background.getRed()) +
                         std::abs(p.getGreen() - background.getGreen()) +
                         std::abs(p.getBlue() - background.getBlue()) >
                     24;
        }
    return static_cast<double>(inked) / (static_cast<double>(image.getWidth()) * image.getHeight());
}

bool writePng(const juce::Image& image, const std::filesystem::path& path) {
    juce::File file(path.string());
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

class GoldenTest : public GuiTest {
protected:
    // The widget on the editor's background, at twice its size, as on a high-density screen.
    juce::Image render(View& widget) {
        const juce::Colour back = RootView::backColor().colour();
        const auto bounds = widget.getLocalBounds();
        juce::Image image(juce::Image::ARGB, bounds.getWidth() * 2, bounds.getHeight() * 2, true,
                          juce::SoftwareImageType());
        juce::Graphics g(image);
        g.fillAll(back);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        widget.paintEntireComponent(g, true);
        return image;
    }

    void checkGolden(const std::string& name, const juce::Image& got) {
        const auto path = kGoldenDir / (name + ".png");
        ASSERT_GT(inkShare(got, RootView::backColor().colour()), 0.02) << name << " rendered blank";
        if (recording()) {
            std::filesystem::create_directories(kGoldenDir);
            ASSERT_TRUE(writePng(got, path)) << "cannot write " << path;
            std::printf("recorded %s\n", path.c_str());
            return;
        }
        const auto kept = std::filesystem::temp_directory_path() / ("zoma-golden-" + name + ".png");
        ASSERT_TRUE(std::filesystem::exists(path))
            << "missing golden " << path << ": run the suite once with ZOMA_GOLDEN_RECORD=1, check the image "
            << "and commit it";
        const juce::Image golden = juce::ImageFileFormat::loadFrom(juce::File(path.string()));
        ASSERT_TRUE(golden.isValid()) << path << " does not read as an image";
        const Comparison c = compare(golden, got);
        const bool same = c.differingShare <= kDifferingShare && c.mean <= kMeanTolerance;
        if (!same) writePng(got, kept);
        EXPECT_TRUE(same) << name << ": " << c.differingShare * 100.0 << " % of the pixels differ, mean "
                          << c.mean << " (size " << got.getWidth() << "x" << got.getHeight() << " against "
                          << golden.getWidth() << "x" << golden.getHeight() << "); the render is in " << kept;
    }
};

struct Idiomatic {
    const char* tag;
    Idiom idiom;
    float width, height;
};
constexpr Idiomatic kIdioms[] = {{"phone", Idiom::Phone, 844.0f, 390.0f},
                                 {"tablet", Idiom::Tablet, 1024.0f, 768.0f}};

struct WidgetCase {
    const char* name;
    std::function<std::unique_ptr<View>()> make;
    std::function<void(CEngine&, RecordingContainer&)> state;
};

TEST_F(GoldenTest, WidgetsMatchTheirApprovedImagesInBothIdioms) {
    const std::vector<WidgetCase> cases = {
        {"viewknob",
         [] {
             return std::make_unique<ViewKnob>(p::kFilter1Cutoff, juce::Point<float>{60, 40}, 30.0, false);
         },
         [](CEngine& e, RecordingContainer&) { e.setValue(p::kFilter1Cutoff, 0.3f, false); }},
        {"guiknob-bipolar",
         [] {
             return std::make_unique<GUIKnob>(p::kAmpPan, juce::Rectangle<float>{0, 0, 80, 100}, true);
         },
         [](CEngine& e, RecordingContainer&) { e.setValue(p::kAmpPan, 0.8f, false); }},
        {"guislider",
         [] {
             auto s = std::make_unique<GUISlider>(p::kAmpVolume, juce::Rectangle<float>{0, 0, 60, 150});
             s->showLabel = true;
             return s;
         },
         [](CEngine& e, RecordingContainer&) { e.setValue(p::kAmpVolume, 0.75f, false); }},
        {"viewpbutton",
         [] {
             return std::make_unique<ViewPButton>(zoma::fx::kFxDelaySync,
                                                  juce::Rectangle<float>{0, 0, 80, 32});
         },
         [](CEngine& e, RecordingContainer&) { e.setValue(zoma::fx::kFxDelaySync, 1.0f, false); }},
        {"viewbutton-text",
         [] {
             return std::make_unique<ViewButton>(7, juce::Rectangle<float>{0, 0, 80, 32}, "ON", "OFF");
         },
         [](CEngine&, RecordingContainer& up) { up.stateOn = true; }},
        {"viewpowerbutton",
         [] {
             return std::make_unique<ViewPowerButton>(zoma::fx::kFxDelayOn,
                                                      juce::Rectangle<float>{0, 0, 40, 40});
         },
         [](CEngine& e, RecordingContainer&) { e.setValue(zoma::fx::kFxDelayOn, 1.0f, false); }},
        {"levelmeter",
         [] {
             return std::make_unique<LevelMeter>(juce::Rectangle<float>{0, 0, 200, 8}, 14, 15);
         },
         [](CEngine& e, RecordingContainer&) {
             e.peakMasterL = 0.5f; // -6.02 dB
             e.peakMasterR = 0.9f; // -0.9 dB: the right bar turns red
         }},
    };
    RootView::setBackColor({0.12f, 0.16f, 0.22f, 1.0f});
    for (const Idiomatic& idiom : kIdioms) {
        setCurrentIdiom(idiom.idiom);
        RootView::setUiwidth(idiom.width);
        RootView::setUiheight(idiom.height);
        for (const WidgetCase& c : cases) {
            const std::string name = std::string(c.name) + "-" + idiom.tag;
            SCOPED_TRACE(name);
            c.state(*engine, container);
            auto widget = c.make(); // built in the idiom: sizes and text sizes follow it
            container.addSubview(widget.get());
            container.setEngineAllSubviews(engine.get());
            checkGolden(name, render(*widget));
            widget->removeFromSuperview();
        }
    }
}

TEST_F(GoldenTest, ComparisonSeesAChangedValue) {
    // The tolerance must not hide what a golden is for: a knob at another value is a failure.
    RootView::setBackColor({0.12f, 0.16f, 0.22f, 1.0f});
    auto knob = std::make_unique<ViewKnob>(p::kFilter1Cutoff, juce::Point<float>{60, 40}, 30.0, false);
    container.addSubview(knob.get());
    container.setEngineAllSubviews(engine.get());
    engine->setValue(p::kFilter1Cutoff, 0.3f, false);
    const juce::Image a = render(*knob);
    engine->setValue(p::kFilter1Cutoff, 0.36f, false);
    const juce::Image b = render(*knob);
    const Comparison same = compare(a, a), moved = compare(a, b);
    EXPECT_EQ(same.differingShare, 0.0);
    EXPECT_GT(moved.differingShare, kDifferingShare);
    knob->removeFromSuperview();
}

} // namespace
} // namespace zoma::gui::test
